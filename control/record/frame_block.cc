#include "control/record/frame_block.h"

#include "control/record/byte_order.h"

namespace record {

static_assert(sizeof(DeviceFrameHeader) == kFrameHeaderSize);

bool SameVideoFormat(const DeviceFrameHeader& a, const DeviceFrameHeader& b) {
    return a.size.height == b.size.height && a.format.width == b.format.width &&
           a.codec == b.codec && a.frame_rate == b.frame_rate;
}

bool SameAudioFormat(const DeviceFrameHeader& a, const DeviceFrameHeader& b) {
    return a.codec == b.codec && a.format.audio.channels == b.format.audio.channels &&
           a.format.audio.bits_per_sample == b.format.audio.bits_per_sample &&
           a.size.sample_rate == b.size.sample_rate;
}

DeviceFrameHeader DecodeFrameHeader(const uint8_t* block) {
    DeviceFrameHeader header{};
    header.marker = LoadU16(block);
    header.frame_type = block[2];
    header.reserved3 = block[3];
    header.frame_number = LoadU32(block + 4);
    header.timestamp_ms = LoadU32(block + 8);
    header.seconds = LoadU32(block + 12);
    header.codec = block[16];
    header.reserved17 = block[17];
    header.format.width = LoadU16(block + 18);
    header.size.height = LoadU16(block + 20);
    header.frame_rate = block[22];
    header.reserved23 = block[23];
    header.payload_length = LoadU32(block + 24);
    return header;
}

void EncodeFrameHeader(const DeviceFrameHeader& header, uint8_t* out) {
    StoreU16(out, header.marker);
    out[2] = header.frame_type;
    out[3] = header.reserved3;
    StoreU32(out + 4, header.frame_number);
    StoreU32(out + 8, header.timestamp_ms);
    StoreU32(out + 12, header.seconds);
    out[16] = header.codec;
    out[17] = header.reserved17;
    StoreU16(out + 18, header.format.width);
    StoreU16(out + 20, header.size.height);
    out[22] = header.frame_rate;
    out[23] = header.reserved23;
    StoreU32(out + 24, header.payload_length);
}

bool ReadFrameBlock(const uint8_t* block, size_t length, DeviceFrameHeader* header) {
    if (block == nullptr || length < kFrameHeaderSize) {
        return false;
    }
    const DeviceFrameHeader decoded = DecodeFrameHeader(block);
    if (decoded.payload_length > length - kFrameHeaderSize) {
        return false;
    }
    *header = decoded;
    return true;
}

}  // namespace record
