/*
 * Decodes each compressed frame on the feeding thread and gathers the PCM into larger blocks for
 * the wave writer. inputFrame chooses the codec, decodes into decoded_, lets followDecodedFormat
 * adjust the output and ends in gather. stateLock_ covers opened_ and format_, pcmLock_ covers the
 * gathered bytes; close takes them in that order, so code holding pcmLock_ must not take
 * stateLock_. The codec and the last announced values are used without a lock, by the feeding
 * thread.
 */
#include "player/audio/wave_audio_player.h"

#include <cstdio>
#include <cstring>

#include "platform/base/debug_output.h"
#include "player/audio/audio_codec_factory.h"
#include "player/engine/media_frame.h"
#include "player/engine/player_result.h"

namespace {

// An undecodable frame: the audio player's own answer, which frame input
// turns into 0 and the file reading thread ignores.
constexpr int kDecodeFailed = -1;
constexpr int kAac = 110;
constexpr int kHighestRate = 384000;

}  // namespace

WaveAudioPlayer::WaveAudioPlayer()
    : pcm_(new uint8_t[kPcmCapacity]),
      codec_(createAudioCodec(static_cast<uint32_t>(codecCode_))),
      decoded_(new uint8_t[kDecodeCapacity]) {}

WaveAudioPlayer::~WaveAudioPlayer() {
    close();
}

// Takes stateLock_ itself, and std::mutex is not recursive, so a method already holding the lock
// must test opened_ directly, as close does.
bool WaveAudioPlayer::isOpened() {
    std::lock_guard<std::mutex> hold(stateLock_);
    return opened_;
}

void WaveAudioPlayer::setAudioFormat(const AudioFormatInfo* format) {
    if (format) {
        std::lock_guard<std::mutex> hold(stateLock_);
        // Only stored here: writer_ receives it in open, or when followDecodedFormat next finds a
        // change.
        format_ = *format;
    }
}

int WaveAudioPlayer::open() {
    std::lock_guard<std::mutex> hold(stateLock_);
    if (writer_.open() != 0) {
        return OLV_PLAYER_NO_AUDIO_OUT;
    }
    writer_.setFormat(format_.getChannels(), format_.getBitsPerSample(),
                      static_cast<int32_t>(format_.getSamplesPerSec()));
    opened_ = true;
    return 0;
}

void WaveAudioPlayer::close() {
    std::lock_guard<std::mutex> hold(stateLock_);
    // Makes a second close do nothing, including the one from the destructor.
    if (opened_) {
        writer_.close();
        clear();
        opened_ = false;
    }
}

int WaveAudioPlayer::resume() {
    if (isOpened()) {
        writer_.restart();
    }
    return 0;
}

// Empties both stages, the writer's queue and the PCM not yet handed to it, so no old sound
// follows a pause or stop.
void WaveAudioPlayer::discardQueued() {
    if (isOpened()) {
        writer_.reset();
        clear();
    }
}

int WaveAudioPlayer::pause() {
    discardQueued();
    return 0;
}

int WaveAudioPlayer::stop() {
    discardQueued();
    return 0;
}

int WaveAudioPlayer::setVolume(int volume) {
    if (isOpened()) {
        writer_.setVolume(volume);
    }
    return 0;
}

int WaveAudioPlayer::getVolume(int* volume) {
    if (volume && isOpened()) {
        *volume = writer_.getVolume();
    }
    return 0;
}

void WaveAudioPlayer::clear() {
    std::lock_guard<std::mutex> hold(pcmLock_);
    filled_ = 0;
}

bool WaveAudioPlayer::isEmpty() {
    std::lock_guard<std::mutex> hold(pcmLock_);
    return filled_ == 0;
}

bool WaveAudioPlayer::isFull() {
    std::lock_guard<std::mutex> hold(pcmLock_);
    return filled_ >= kPcmCapacity;
}

void WaveAudioPlayer::selectCodec(int codecCode) {
    std::printf("Now EncoderType:%d\n", codecCode);
    codec_.reset();
    codec_ = createAudioCodec(static_cast<uint32_t>(codecCode));
    // Recorded even when no codec was created, so further frames with this code fail at
    // inputFrame's null test instead of trying the creation again.
    codecCode_ = codecCode;
    // -1 means that no frame has been seen, which keeps inputFrame from resetting a codec that is
    // new.
    lastRate_ = -1;
    lastBits_ = -1;
}

int WaveAudioPlayer::inputFrame(const MediaFrame* frame) {
    if (!frame) {
        return OLV_PLAYER_NULL_POINTER;
    }
    if (!isOpened()) {
        return 0;
    }
    if (frame->getCodecType() != codecCode_) {
        selectCodec(frame->getCodecType());
    }
    if (!codec_) {
        return OLV_PLAYER_NULL_POINTER;
    }
    // Only a change in what the stream announces restarts the decoder: an
    // announcement that merely differs from the output format (AAC's header
    // rate or bits) would otherwise restart it on every frame.
    if (lastRate_ >= 0 &&
        (frame->getRate() != lastRate_ || frame->getBitsPerSample() != lastBits_)) {
        // With unchanged bits, announced rates of 8000, 8000 and 16000 restart the codec once, at
        // the third frame.
        codec_->reset();
    }
    // Stored before decoding, so a frame that fails to decode still counts as the last
    // announcement.
    lastRate_ = frame->getRate();
    lastBits_ = frame->getBitsPerSample();
    int32_t decodedLength = kDecodeCapacity;
    // The length is compared before it is narrowed to decode's signed parameter.
    if (!frame->getData() || frame->getDataLength() > INT32_MAX ||
        !codec_->decode(frame->getData(), static_cast<int32_t>(frame->getDataLength()),
                        decoded_.get(), &decodedLength)) {
        return kDecodeFailed;
    }
    followDecodedFormat(*frame);
    return gather(decodedLength);
}

void WaveAudioPlayer::followDecodedFormat(const MediaFrame& frame) {
    std::lock_guard<std::mutex> hold(stateLock_);
    // For AAC the codec reports rate and channels itself; for the others the frame's announced
    // rate counts, while channels and bits stay as set.
    if (codecCode_ == kAac) {
        AudioFormatInfo decoded = format_;
        codec_->getOutputFormat(decoded);
        if (decoded.getSamplesPerSec() == format_.getSamplesPerSec() &&
            decoded.getChannels() == format_.getChannels()) {
            return;
        }
        format_ = decoded;
    } else {
        const int rate = frame.getRate();
        // An absent or implausible rate leaves the format alone, as does one already in use.
        if (rate <= 0 || rate > kHighestRate ||
            static_cast<uint32_t>(rate) == format_.getSamplesPerSec()) {
            return;
        }
        platform::DebugOutput("BitPerSample changed\r\n");
        // The byte rate must follow the sample rate: 16,000 with a block align of 2 gives 32,000.
        format_.setSamplesPerSec(static_cast<uint32_t>(rate))
            .setAvgBytesPerSec(static_cast<uint32_t>(rate) * format_.getBlockAlign());
    }
    // The player may have been closed since inputFrame tested it; the new format then waits for
    // the next open.
    if (opened_) {
        writer_.setFormat(format_.getChannels(), format_.getBitsPerSample(),
                          static_cast<int32_t>(format_.getSamplesPerSec()));
    }
}

int WaveAudioPlayer::gather(int32_t length) {
    std::lock_guard<std::mutex> hold(pcmLock_);
    // PCM is taken whole or not at all, so a refusal leaves the gathered bytes unchanged.
    if (filled_ + length > kPcmCapacity) {
        return OLV_PLAYER_QUEUE_FULL;
    }
    std::memcpy(pcm_.get() + filled_, decoded_.get(), static_cast<size_t>(length));
    filled_ += length;
    // Exactly 5 * kBlockUnit bytes still wait. A shorter remainder stays in pcm_ until more PCM
    // arrives or clear discards it.
    if (filled_ > 5 * kBlockUnit) {
        // A full ring drops the block; the feeder is not told.
        writer_.write(pcm_.get(), filled_);
        filled_ = 0;
    }
    return 0;
}
