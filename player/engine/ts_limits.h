// The largest frame the library carries in MPEG-TS: the multiplexer refuses
// larger payloads and the demultiplexer takes every PES up to this size, so
// whatever one writes the other reads.
#pragma once

inline constexpr int kMaxTsFramePayload = 8 * 1024 * 1024;
// A PES packet of such a frame: its header (at most 9 + 255 bytes) and data.
inline constexpr int kMaxTsUnitBytes = kMaxTsFramePayload + 512;
