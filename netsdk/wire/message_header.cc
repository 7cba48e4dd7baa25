/*
 * Moves the message header between its struct and its 24 wire bytes, one field at a time at fixed
 * offsets, so the struct's memory layout never reaches the wire. Encode and Decode must keep the
 * same offsets.
 */
#include "netsdk/wire/message_header.h"

#include "netsdk/wire/byte_order.h"

namespace NETSDK {

DeviceMessageHeader DeviceMessageHeader::Request(uint16_t command, uint32_t length, uint8_t flags) {
    DeviceMessageHeader header;
    header.length = length;
    header.command = command;
    header.flags = flags;
    header.result = kRequestResult;
    return header;
}

void DeviceMessageHeader::Encode(uint8_t out[kHeaderSize]) const {
    StoreU32(out, magic);
    StoreU32(out + 4, length);
    StoreU16(out + 8, command);
    out[10] = flags;
    out[11] = reserved11;
    StoreU32(out + 12, result);
    StoreU32(out + 16, reserved16);
    StoreU32(out + 20, value);
}

// Any 24 bytes decode: magic and length are taken as they came, not checked here.
DeviceMessageHeader DeviceMessageHeader::Decode(const uint8_t in[kHeaderSize]) {
    DeviceMessageHeader header;
    header.magic = LoadU32(in);
    header.length = LoadU32(in + 4);
    header.command = LoadU16(in + 8);
    header.flags = in[10];
    header.reserved11 = in[11];
    header.result = LoadU32(in + 12);
    header.reserved16 = LoadU32(in + 16);
    header.value = LoadU32(in + 20);
    return header;
}

}  // namespace NETSDK
