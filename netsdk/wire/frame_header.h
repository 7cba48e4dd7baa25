// The 28-byte media frame header in front of every audio, video and motion
// block of the device streams: its codes, a checked reader and a writer.
// The network library reads it to decide whether a block is whole and to
// answer frame reads; the player and the control read the same blocks and
// write talk packets and recording files with it, so this is a library of
// its own that they link without the rest of the network library.
//
// Thread-safe (no state).
#pragma once

#include <cstddef>
#include <cstdint>

#include "netsdk/olvnetsdk.h"

namespace device_frame {

constexpr size_t kHeaderSize = 28;
constexpr uint16_t kMarker = 0x727a;

// Frame types (bits 0-6 of byte 2).
enum Type : uint8_t {
    kAudio = 0,
    kVideoKey = 1,
    kVideo = 3,
    kMotion = 8,  // the first type that carries no media
    kRecordBlock = 9,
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

// Bit 7 of the type byte means nothing to any reader.
inline uint8_t TypeOf(uint8_t type_byte) {
    return type_byte & 0x7F;
}
inline uint8_t TypeOf(const DeviceFrameHeader& header) {
    return TypeOf(header.frame_type);
}
inline bool IsMetadata(const DeviceFrameHeader& header) {
    return TypeOf(header) >= kMotion;
}
inline bool IsAudio(const DeviceFrameHeader& header) {
    return TypeOf(header) == kAudio;
}
inline bool IsKeyFrame(const DeviceFrameHeader& header) {
    return TypeOf(header) == kVideoKey;
}

// Decodes the header bytes at block (at least kHeaderSize of them), the
// reserved bytes included.
DeviceFrameHeader Decode(const uint8_t* block);
// Encodes a header into kHeaderSize bytes at out.
void Encode(const DeviceFrameHeader& header, uint8_t* out);
// Decodes the header of a block of length bytes. False, leaving *header
// untouched, when the block is shorter than the header or than the header
// plus the payload it announces.
bool Read(const uint8_t* block, size_t length, DeviceFrameHeader* header);

}  // namespace device_frame
