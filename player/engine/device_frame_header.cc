/*
 * Decodes the fixed header into named fields, after checking that the block holds both the header
 * and its announced payload. Nothing is written to the result until both checks pass.
 */
#include "player/engine/device_frame_header.h"

#include "player/engine/key_frame_private_info.h"

namespace device_frame {

bool readDeviceFrameHeader(const uint8_t* block, int length, DeviceFrameHeader* header) {
    if (!block || length < kHeaderSize) {
        return false;
    }
    // The payload length comes from the device: it must fit the bytes given.
    const uint32_t payload = readLittleEndian(block + 24, 4);
    // The first check keeps this subtraction from going negative. A 100-byte block admits a
    // payload of at most 72.
    if (payload > static_cast<uint32_t>(length - kHeaderSize)) {
        return false;
    }
    header->marker = static_cast<uint16_t>(readLittleEndian(block, 2));
    header->frameType = block[2] & 0x7f;
    header->frameNumber = readLittleEndian(block + 4, 4);
    header->timestampMs = readLittleEndian(block + 8, 4);
    header->seconds = readLittleEndian(block + 12, 4);
    header->codec = block[16];
    header->width = static_cast<uint16_t>(readLittleEndian(block + 18, 2));
    header->height = static_cast<uint16_t>(readLittleEndian(block + 20, 2));
    header->frameRate = block[22];
    // These reuse the picture's bytes: a width of 1920 also reads as 128 channels and 7 bits, so
    // frameType must decide which set counts.
    header->channels = block[18];
    header->bitsPerSample = block[19];
    header->sampleRate = static_cast<uint16_t>(readLittleEndian(block + 20, 2));
    header->payloadLength = payload;
    return true;
}

}  // namespace device_frame
