/*
 * Converts the media frame header between its 28 bytes and the struct, field by field through the
 * byte-order helpers. Read is the entry for blocks of unproven size and calls Decode once the
 * sizes fit; Decode and Encode trust their caller for the room.
 */
#include "netsdk/wire/frame_header.h"

#include "netsdk/wire/byte_order.h"

namespace device_frame {

using NETSDK::LoadU16;
using NETSDK::LoadU32;
using NETSDK::StoreU16;
using NETSDK::StoreU32;

// The offsets used as plain numbers in Decode and Encode are pinned to the struct here, so a
// changed field stops the build instead of letting the two layouts drift apart.
static_assert(sizeof(DeviceFrameHeader) == kHeaderSize);
static_assert(offsetof(DeviceFrameHeader, frame_type) == 2);
static_assert(offsetof(DeviceFrameHeader, frame_number) == 4);
static_assert(offsetof(DeviceFrameHeader, timestamp_ms) == 8);
static_assert(offsetof(DeviceFrameHeader, seconds) == 12);
static_assert(offsetof(DeviceFrameHeader, codec) == 16);
static_assert(offsetof(DeviceFrameHeader, format) == 18);
static_assert(offsetof(DeviceFrameHeader, size) == 20);
static_assert(offsetof(DeviceFrameHeader, frame_rate) == 22);
static_assert(offsetof(DeviceFrameHeader, payload_length) == 24);

DeviceFrameHeader Decode(const uint8_t* block) {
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

void Encode(const DeviceFrameHeader& header, uint8_t* out) {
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

// True speaks for the sizes only; the marker is decoded but not compared. The first test keeps the
// subtraction in the second from wrapping: a block of 100 bytes may announce up to 72 of payload,
// and 73 is refused. Bytes left over after the payload are accepted.
bool Read(const uint8_t* block, size_t length, DeviceFrameHeader* header) {
    if (block == nullptr || length < kHeaderSize) {
        return false;
    }
    // The payload length comes from the device: it must fit the bytes given.
    if (LoadU32(block + 24) > length - kHeaderSize) {
        return false;
    }
    *header = Decode(block);
    return true;
}

}  // namespace device_frame
