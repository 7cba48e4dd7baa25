// How codecs travel in the library's MPEG-TS streams: the PES stream id base
// and the PMT stream type of a codec, the codec of a stream type, and the
// codec name written as a stream's ES info.
#pragma once

#include <cstdint>

namespace ts_codec {

inline constexpr uint8_t kVideoStreamIdBase = 0xE0;
inline constexpr uint8_t kAudioStreamIdBase = 0xC0;

// 0xE0 for video codecs, 0xC0 for audio codecs, 0 for a codec not carried.
uint8_t streamIdBase(int codec);
// Every H.264 code maps to 0x1B and every H.265 code to 0x24, whichever
// decoder the code chooses; 0 for a codec not carried.
uint8_t streamType(int codec);
// The codec code of a stream type; 255 for a type not listed.
int codecForStreamType(uint8_t type);
// "H264B", "G711A", ... ; "UNKNOWN" for codes without a name.
const char* codecName(int codec);

}  // namespace ts_codec
