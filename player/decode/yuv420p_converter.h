// Converts decoded FFmpeg frames of any other software pixel format (10-bit,
// 4:2:2, 4:4:4, grey, ...) into planar 8-bit YUV 4:2:0 in buffers of its own,
// with the scaling flags of the ffmpeg tool so that pictures match its
// conversion. The buffers are reused while the size and format stay.
//
// Used by one decoder under that decoder's lock.
#pragma once

#include <cstdint>
#include <vector>

#include "player/decode/decoded_picture.h"

struct AVFrame;
struct SwsContext;

class Yuv420pConverter {
public:
    Yuv420pConverter() = default;
    ~Yuv420pConverter();
    Yuv420pConverter(const Yuv420pConverter&) = delete;
    Yuv420pConverter& operator=(const Yuv420pConverter&) = delete;

    // False when the frame's format cannot be converted.
    bool convert(const AVFrame& frame, DecodedPicture& picture);
    // The same for planes of another decoder: `format` is a libavutil pixel
    // format, strides count bytes.
    bool convert(const uint8_t* const planes[3], const int strides[3], int width, int height,
                 int format, DecodedPicture& picture);
    void reset();

private:
    SwsContext* context_ = nullptr;
    std::vector<uint8_t> buffer_;
};
