// The 28-byte media frame header in front of every audio, video and motion
// block of the device streams: its codes and a checked reader. The library
// passes blocks on unchanged; it reads a header only to decide whether a
// block is whole and to answer frame reads. Thread-safe (no state).
#pragma once

#include <cstdint>

#include "netsdk/olvnetsdk.h"

namespace NETSDK {

constexpr uint32_t kFrameHeaderSize = 28;

enum FrameType : uint8_t {
    kFrameAudio = 0,
    kFrameVideoKey = 1,
    kFrameVideo = 3,
    kFrameMotion = 8,
    kFrameRecordBlock = 9,
};

enum FrameCodec : uint8_t {
    kCodecH264 = 1,
    kCodecMjpeg = 2,
    kCodecG711A = 3,
    kCodecG711U = 4,
    kCodecPcm = 5,
    kCodecH265 = 6,
    kCodecAac = 7,
};

// One motion grid: 22 columns by 18 rows, one level byte a cell.
constexpr uint32_t kMotionGridSize = 22 * 18;

// Bits 0-6 of byte 2; bit 7 means nothing to any reader.
inline uint8_t FrameTypeOf(uint8_t type_byte) {
    return type_byte & 0x7F;
}

// Decodes the header of a block of length bytes. False, leaving *header
// untouched, when the block is shorter than the header or than the header
// plus the payload it announces.
bool ReadFrameHeader(const uint8_t* block, uint64_t length, DeviceFrameHeader* header);

}  // namespace NETSDK
