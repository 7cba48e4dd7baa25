// The device frame block as the recorders see it: the 28-byte little-endian
// DeviceFrameHeader followed by its payload, with the codes the recorders
// act on and a checked reader and writer of the header bytes.
//
// Stateless; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netsdk/olvnetsdk.h"

namespace record {

constexpr size_t kFrameHeaderSize = 28;
constexpr uint16_t kFrameMarker = 0x727a;

// Frame types (bits 0-6 of byte 2).
constexpr uint8_t kFrameAudio = 0;
constexpr uint8_t kFrameVideoKey = 1;
constexpr uint8_t kFrameFirstMetadata = 8;

// Codec byte.
enum FrameCodec : uint8_t {
    kCodecH264 = 1,
    kCodecMjpeg = 2,
    kCodecG711A = 3,
    kCodecG711U = 4,
    kCodecPcm = 5,
    kCodecH265 = 6,
    kCodecAac = 7,
};

// Stands in for a frame rate of 0, which a device may send and which no
// duration can be derived from.
constexpr uint32_t kDefaultFrameRate = 25;

inline uint8_t FrameTypeOf(const DeviceFrameHeader& header) {
    return header.frame_type & 0x7F;
}
inline bool IsMetadata(const DeviceFrameHeader& header) {
    return FrameTypeOf(header) >= kFrameFirstMetadata;
}
inline bool IsAudio(const DeviceFrameHeader& header) {
    return FrameTypeOf(header) == kFrameAudio;
}
inline bool IsKeyFrame(const DeviceFrameHeader& header) {
    return FrameTypeOf(header) == kFrameVideoKey;
}
// The header's frame rate, or the default for 0.
inline uint32_t FrameRateOf(const DeviceFrameHeader& header) {
    return header.frame_rate != 0 ? header.frame_rate : kDefaultFrameRate;
}

// Height, width, codec and frame rate: the picture format a file is made for.
bool SameVideoFormat(const DeviceFrameHeader& a, const DeviceFrameHeader& b);
// Codec, channel count, bits per sample and sample rate: what an audio track
// is made for.
bool SameAudioFormat(const DeviceFrameHeader& a, const DeviceFrameHeader& b);
// The header's channel count, 1 for a header that says 0.
inline int ChannelsOf(const DeviceFrameHeader& header) {
    return header.format.audio.channels != 0 ? header.format.audio.channels : 1;
}

// Decodes the 28 header bytes at block (at least kFrameHeaderSize bytes).
DeviceFrameHeader DecodeFrameHeader(const uint8_t* block);
// Encodes a header into 28 bytes at out.
void EncodeFrameHeader(const DeviceFrameHeader& header, uint8_t* out);
// Decodes the header of a block of length bytes; false, leaving *header
// untouched, when the block is shorter than the header plus the payload the
// header announces.
bool ReadFrameBlock(const uint8_t* block, size_t length, DeviceFrameHeader* header);

}  // namespace record
