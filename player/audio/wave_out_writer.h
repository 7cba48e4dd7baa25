// WaveOutWriter: PCM blocks to the default audio output, through a ring of 60
// block slots. The device opens paused; the first block written starts it. A
// slot whose block is still queued at the device refuses the next block
// (-2), so at most 60 blocks wait at the device.
//
// Thread-safe: every operation runs under the writer's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/audio/output_device.h"

class WaveOutWriter {
public:
    static constexpr int32_t kHeaderCount = 60;
    static constexpr int kNoDevice = -1;
    static constexpr int kRingFull = -2;

    WaveOutWriter() = default;
    virtual ~WaveOutWriter();
    WaveOutWriter(const WaveOutWriter&) = delete;
    WaveOutWriter& operator=(const WaveOutWriter&) = delete;

    // 0, or -1 when no device opens; an open writer stays as it is.
    int open();
    // Drops what is queued and closes the device.
    void close();
    // Drops what is queued; the device stays open and as paused as it was.
    void reset();
    int restart();
    int pause();
    // Reopens the device (paused) when the format changes.
    void setFormat(uint16_t channels, uint16_t bitsPerSample, int32_t samplesPerSec);
    // 0, -1 without a device or for an empty block, -2 when the ring is full.
    int write(const uint8_t* bytes, int32_t length);
    // 0 to 100; 0 without a device.
    int getVolume();
    // 0 to 100 (larger values count as 100), on both channels.
    void setVolume(int volume);

    bool isOpen();
    bool isPaused();

private:
    bool slotQueued(int32_t slot);
    void closeDevice();

    std::mutex lock_;
    uint16_t channels_ = 1;
    uint16_t bitsPerSample_ = 16;
    int32_t samplesPerSec_ = 8000;
    // Where each slot's block ends in the device's stream of queued bytes.
    uint64_t blockEnds_[kHeaderCount] = {};
    uint64_t queuedBytes_ = 0;
    std::unique_ptr<platform::audio::OutputDevice> device_;
    uint32_t blocksWritten_ = 0;
    bool paused_ = false;
    uint32_t volume_ = platform::audio::OutputDevice::kFullVolume;
};
