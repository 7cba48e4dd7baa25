/*
 * Runs a picture through libswscale at unchanged size into one contiguous buffer, Y then U then V
 * without row padding, and points the output picture into it. The AVFrame overload only unpacks
 * its fields for the plane version. The planes stay owned by the converter, so they hold only
 * until the next convert or reset.
 */
#include "player/decode/yuv420p_converter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

Yuv420pConverter::~Yuv420pConverter() {
    reset();
}

void Yuv420pConverter::reset() {
    sws_freeContext(context_);
    context_ = nullptr;
    buffer_.clear();
    buffer_.shrink_to_fit();
}

bool Yuv420pConverter::convert(const AVFrame& frame, DecodedPicture& picture) {
    return convert(frame.data, frame.linesize, frame.width, frame.height, frame.format, picture);
}

bool Yuv420pConverter::convert(const uint8_t* const planes[3], const int strides[3], int w, int h,
                               int format, DecodedPicture& picture) {
    if (w <= 0 || h <= 0) {
        return false;
    }
    // The ffmpeg tool's automatic conversion scales with bicubic flags.
    context_ = sws_getCachedContext(context_, w, h, static_cast<AVPixelFormat>(format), w, h,
                                    AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    // sws_getCachedContext frees the old context when the parameters differ, so its result must
    // replace context_ even when it is null.
    if (!context_) {
        return false;
    }
    // Odd sizes round up: 5 × 3 gives 15 luma bytes and two chroma planes of 3 × 2, 27 bytes in
    // all.
    const int chromaWidth = (w + 1) / 2;
    const size_t lumaSize = static_cast<size_t>(w) * h;
    const size_t chromaSize = static_cast<size_t>(chromaWidth) * ((h + 1) / 2);
    buffer_.resize(lumaSize + 2 * chromaSize);
    uint8_t* out[4] = {buffer_.data(), buffer_.data() + lumaSize,
                       buffer_.data() + lumaSize + chromaSize, nullptr};
    int outStrides[4] = {w, chromaWidth, chromaWidth, 0};
    if (sws_scale(context_, planes, strides, 0, h, out, outStrides) != h) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        picture.planes[i] = out[i];
        picture.strides[i] = outStrides[i];
    }
    picture.format = picture_format::kPlanarYuv420;
    return true;
}
