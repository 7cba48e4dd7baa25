#include "netsdk/wire/frame_header.h"

#include <cstddef>

#include "netsdk/wire/byte_order.h"

namespace NETSDK {

static_assert(sizeof(DeviceFrameHeader) == kFrameHeaderSize);
static_assert(offsetof(DeviceFrameHeader, frame_type) == 2);
static_assert(offsetof(DeviceFrameHeader, frame_number) == 4);
static_assert(offsetof(DeviceFrameHeader, timestamp_ms) == 8);
static_assert(offsetof(DeviceFrameHeader, seconds) == 12);
static_assert(offsetof(DeviceFrameHeader, codec) == 16);
static_assert(offsetof(DeviceFrameHeader, format) == 18);
static_assert(offsetof(DeviceFrameHeader, size) == 20);
static_assert(offsetof(DeviceFrameHeader, frame_rate) == 22);
static_assert(offsetof(DeviceFrameHeader, payload_length) == 24);

bool ReadFrameHeader(const uint8_t* block, uint64_t length, DeviceFrameHeader* header) {
    if (!block || length < kFrameHeaderSize) {
        return false;
    }
    const uint32_t payload = LoadU32(block + 24);
    if (kFrameHeaderSize + uint64_t{payload} > length) {
        return false;
    }
    header->marker = LoadU16(block);
    header->frame_type = block[2];
    header->reserved3 = block[3];
    header->frame_number = LoadU32(block + 4);
    header->timestamp_ms = LoadU32(block + 8);
    header->seconds = LoadU32(block + 12);
    header->codec = block[16];
    header->reserved17 = block[17];
    header->format.width = LoadU16(block + 18);
    header->size.height = LoadU16(block + 20);
    header->frame_rate = block[22];
    header->reserved23 = block[23];
    header->payload_length = payload;
    return true;
}

}  // namespace NETSDK
