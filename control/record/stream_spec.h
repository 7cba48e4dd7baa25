// What a recording file's stream is made for: codec, four-character code,
// picture size or sound format, codec data, and the time base of the packets
// given for it.
//
// Plain data; safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace record {

enum class Container { kMp4, kAvi };

constexpr uint32_t FourCc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

enum class StreamCodec { kH264, kH265, kMjpeg, kAlaw, kUlaw, kPcmS16, kPcmU8, kAac };

inline bool IsAudio(StreamCodec codec) {
    return codec != StreamCodec::kH264 && codec != StreamCodec::kH265 &&
           codec != StreamCodec::kMjpeg;
}

inline bool IsG711(StreamCodec codec) {
    return codec == StreamCodec::kAlaw || codec == StreamCodec::kUlaw;
}

struct StreamSpec {
    StreamCodec codec = StreamCodec::kH264;
    uint32_t tag = 0;  // four-character code or format tag; 0 takes the muxer's
    // Video.
    int width = 0;
    int height = 0;
    // Audio.
    int sample_rate = 0;
    int channels = 0;
    int frame_size = 0;  // samples per packet when fixed (AAC), else 0
    std::vector<uint8_t> extradata;
    // The unit of the time stamps given to Write: num / den seconds.
    int time_base_num = 1;
    int time_base_den = 1;
    std::string title;
};

}  // namespace record
