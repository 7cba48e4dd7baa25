// KeyFramePrivateInfo: the 28-byte little-endian block that travels with
// video key frames inside MPEG-TS streams, and the little-endian packers.
#pragma once

#include <cstdint>

struct KeyFramePrivateInfo {
    static constexpr int kSize = 28;

    uint64_t timestamp90k = 0;
    uint16_t reserved16 = 0;
    uint32_t frameNumber = 0;
    uint8_t aux2 = 0;
    uint16_t height = 0;
    uint16_t width = 0;
    uint8_t rate = 0;
    uint16_t bitsPerSample = 0;
    uint8_t reserved1 = 0, reserved2 = 0, reserved3 = 0, reserved4 = 0;

    // Writes the record into 28 bytes (byte 27 is left as it was).
    static void pack(const KeyFramePrivateInfo& record, uint8_t* block);
    static void unpack(const uint8_t* block, KeyFramePrivateInfo& record);
};

// The n lowest bytes of value, least significant first.
void writeLittleEndian(uint8_t* buffer, uint64_t value, int n);
// n bytes (at most 4, resp. 8) least significant first; 0 for n <= 0.
uint32_t readLittleEndian(const uint8_t* bytes, int n);
uint64_t readLittleEndian64(const uint8_t* bytes, int n);
