// The 28-byte little-endian header in front of every block of a device
// stream (audio, video or motion data), as OLV_Player_InputDataEx receives
// it, read once into named fields. Bytes 3, 17 and 23 are reserved and
// not read. Thread-safe (no state).
#pragma once

#include <cstdint>

namespace device_frame {

inline constexpr int kHeaderSize = 28;

// Bits 0-6 of byte 2; bit 7 means nothing to any reader.
enum FrameType : uint8_t {
    kAudio = 0,
    kVideoKey = 1,
    kVideo = 3,
    kMotion = 8,
};

// Byte 16.
enum Codec : uint8_t {
    kH264 = 1,
    kMjpeg = 2,
    kG711A = 3,
    kG711U = 4,
    kPcm = 5,
    kH265 = 6,
    kAac = 7,
};

struct DeviceFrameHeader {
    uint16_t marker = 0;
    uint8_t frameType = 0;  // bit 7 masked off
    uint32_t frameNumber = 0;
    uint32_t timestampMs = 0;
    uint32_t seconds = 0;  // wall-clock time, seconds since 1970
    uint8_t codec = 0;
    // Bytes 18 to 22 describe the picture of a video frame...
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t frameRate = 0;
    // ... or the sound of an audio frame.
    uint8_t channels = 0;
    uint8_t bitsPerSample = 0;
    uint16_t sampleRate = 0;
    uint32_t payloadLength = 0;
};

// Reads the header at the start of a block of length bytes. False, leaving
// *header untouched, when the block is shorter than the header or than the
// header and the payload it announces.
bool readDeviceFrameHeader(const uint8_t* block, int length, DeviceFrameHeader* header);

}  // namespace device_frame
