// What the recorders make of a device frame header beyond its fields: the
// formats a file is made for and the defaults for the values a device may
// leave at 0. The header itself is read and written by netsdk/wire/frame_header.
//
// Stateless; safe on any thread.
#pragma once

#include <cstdint>

#include "netsdk/olvnetsdk.h"

namespace record {

// Stands in for a frame rate of 0, which a device may send and which no
// duration can be derived from.
constexpr uint32_t kDefaultFrameRate = 25;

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

}  // namespace record
