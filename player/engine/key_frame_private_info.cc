/*
 * Converts the key frame record to and from its byte block. Working byte by byte makes the layout
 * independent of the host's byte order, alignment and struct padding, so pack() and unpack() must
 * keep the same offsets.
 */
#include "player/engine/key_frame_private_info.h"

void writeLittleEndian(uint8_t* buffer, uint64_t value, int n) {
    for (int i = 0; i < n; ++i) {
        // The value 0x1234 with n = 2 is stored as 34 12. n must not exceed 8, because shifting a
        // 64-bit value by 64 is undefined.
        buffer[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint64_t readLittleEndian64(const uint8_t* bytes, int n) {
    uint64_t value = 0;
    // Stopping at 8 bytes keeps the shift below 64.
    for (int i = 0; i < n && i < 8; ++i) {
        value |= uint64_t{bytes[i]} << (8 * i);
    }
    return value;
}

uint32_t readLittleEndian(const uint8_t* bytes, int n) {
    return static_cast<uint32_t>(readLittleEndian64(bytes, n < 4 ? n : 4));
}

void KeyFramePrivateInfo::pack(const KeyFramePrivateInfo& r, uint8_t* block) {
    writeLittleEndian(block + 0, r.timestamp90k, 8);
    writeLittleEndian(block + 8, r.reserved16, 2);
    // The 2-byte field before it puts this number at offset 10, which is unaligned for 4 bytes.
    writeLittleEndian(block + 10, r.frameNumber, 4);
    block[14] = r.aux2;
    writeLittleEndian(block + 15, r.height, 2);
    writeLittleEndian(block + 17, r.width, 2);
    block[19] = r.rate;
    writeLittleEndian(block + 20, r.bitsPerSample, 2);
    block[22] = r.reserved1;
    block[23] = r.reserved2;
    block[24] = r.reserved3;
    block[25] = r.reserved4;
    block[26] = 0;
}

// Reads up to byte 25 only, so bytes 26 and 27 have no effect on the record.
void KeyFramePrivateInfo::unpack(const uint8_t* block, KeyFramePrivateInfo& r) {
    r.timestamp90k = readLittleEndian64(block + 0, 8);
    r.reserved16 = static_cast<uint16_t>(readLittleEndian(block + 8, 2));
    r.frameNumber = readLittleEndian(block + 10, 4);
    r.aux2 = block[14];
    r.height = static_cast<uint16_t>(readLittleEndian(block + 15, 2));
    r.width = static_cast<uint16_t>(readLittleEndian(block + 17, 2));
    r.rate = block[19];
    r.bitsPerSample = static_cast<uint16_t>(readLittleEndian(block + 20, 2));
    r.reserved1 = block[22];
    r.reserved2 = block[23];
    r.reserved3 = block[24];
    r.reserved4 = block[25];
}
