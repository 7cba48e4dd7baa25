/*
 * Passes PCM blocks to the platform's default output and counts the bytes queued, so that a block
 * is refused while the slot it would reuse is still waiting. write() compares that slot's end
 * offset with what the device reports as pending, then queues the bytes and starts a paused
 * device. The public operations take lock_; closeDevice() and slotQueued() expect it to be held
 * already.
 */
#include "player/audio/wave_out_writer.h"

#include <algorithm>

#include "platform/audio/backend.h"

namespace {

constexpr uint32_t kVolumeStep = 655;  // 100 steps over the 16-bit range

}  // namespace

WaveOutWriter::~WaveOutWriter() {
    close();
}

int WaveOutWriter::open() {
    std::lock_guard<std::mutex> hold(lock_);
    if (device_) {
        return 0;
    }
    device_ = platform::audio::OpenDefaultOutput(
        {channels_, bitsPerSample_, static_cast<uint32_t>(std::max(samplesPerSec_, 0))});
    if (!device_) {
        return kNoDevice;
    }
    // volume_ outlives the device, so a level set while closed or before a format change is
    // applied here.
    device_->SetVolume(volume_);
    // blocksWritten_ runs on across devices, so the ring may resume at any slot; zeroed ends mark
    // them all free.
    std::fill(std::begin(blockEnds_), std::end(blockEnds_), 0);
    queuedBytes_ = 0;
    paused_ = true;  // devices open paused
    return 0;
}

void WaveOutWriter::closeDevice() {
    if (device_) {
        device_->Reset();
        device_.reset();
    }
    paused_ = false;
}

void WaveOutWriter::close() {
    std::lock_guard<std::mutex> hold(lock_);
    closeDevice();
}

void WaveOutWriter::reset() {
    std::lock_guard<std::mutex> hold(lock_);
    if (device_) {
        device_->Reset();
    }
}

int WaveOutWriter::restart() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!device_) {
        return kNoDevice;
    }
    if (paused_) {
        if (!device_->Resume()) {
            return -1;
        }
        paused_ = false;
    }
    return 0;
}

int WaveOutWriter::pause() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!device_) {
        return kNoDevice;
    }
    if (!paused_) {
        if (!device_->Pause()) {
            return -1;
        }
        paused_ = true;
    }
    return 0;
}

void WaveOutWriter::setFormat(uint16_t channels, uint16_t bitsPerSample, int32_t samplesPerSec) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (channels == channels_ && bitsPerSample == bitsPerSample_ &&
            samplesPerSec == samplesPerSec_) {
            return;
        }
        channels_ = channels;
        bitsPerSample_ = bitsPerSample;
        samplesPerSec_ = samplesPerSec;
        closeDevice();
    }
    // open() takes lock_ itself and std::mutex is not recursive, so the block above must have
    // released it.
    open();
}

// Needs an open device. With 300,060 bytes queued in 60 blocks of 5,001 and 295,059 pending, 5,001
// have played, so slot 0, which ends at 5,001, is free again.
bool WaveOutWriter::slotQueued(int32_t slot) {
    const uint64_t played = queuedBytes_ - std::min(queuedBytes_, device_->PendingBytes());
    return blockEnds_[slot] > played;
}

int WaveOutWriter::write(const uint8_t* bytes, int32_t length) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!device_ || !bytes || length <= 0) {
        return kNoDevice;
    }
    const int32_t slot = static_cast<int32_t>(blocksWritten_ % kHeaderCount);
    if (slotQueued(slot)) {
        return kRingFull;
    }
    if (!device_->Queue(bytes, static_cast<uint32_t>(length))) {
        return kNoDevice;
    }
    queuedBytes_ += static_cast<uint64_t>(length);
    blockEnds_[slot] = queuedBytes_;
    ++blocksWritten_;
    // A block written after pause() restarts the device too; if Resume() fails, paused_ stays set
    // and the next accepted block tries again.
    if (paused_ && device_->Resume()) {
        paused_ = false;
    }
    return 0;
}

int WaveOutWriter::getVolume() {
    std::lock_guard<std::mutex> hold(lock_);
    return device_ ? static_cast<int>((device_->Volume() & 0xFFFFu) / kVolumeStep) : 0;
}

void WaveOutWriter::setVolume(int volume) {
    std::lock_guard<std::mutex> hold(lock_);
    // 50 gives 32,750, put in both 16-bit halves; getVolume() divides the low half by the same
    // step and gets 50 back.
    const uint32_t level = static_cast<uint32_t>(std::clamp(volume, 0, 100)) * kVolumeStep;
    volume_ = level | (level << 16);
    if (device_) {
        device_->SetVolume(volume_);
    }
}

bool WaveOutWriter::isOpen() {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<bool>(device_);
}

bool WaveOutWriter::isPaused() {
    std::lock_guard<std::mutex> hold(lock_);
    return paused_;
}
