/*
 * Builds and frees libswscale contexts that change the pixel format but not the size. createScaler
 * maps both format ids through pixelFormat and refuses an id without a counterpart before
 * libswscale is asked.
 */
#include "player/decode/scaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include "player/decode/video_output.h"

namespace {

AVPixelFormat pixelFormat(int id) {
    switch (id) {
        case image_format::kBgra:
            return AV_PIX_FMT_BGRA;
        case image_format::kRgb24:
            return AV_PIX_FMT_RGB24;
        case image_format::kRgb565:
            return AV_PIX_FMT_RGB565LE;
        case image_format::kRgb555:
            return AV_PIX_FMT_RGB555LE;
        case image_format::kYuv420p:
            return AV_PIX_FMT_YUV420P;
        case image_format::kNv12:
            return AV_PIX_FMT_NV12;
        case image_format::kBgr24:
            return AV_PIX_FMT_BGR24;
        default:
            return AV_PIX_FMT_NONE;
    }
}

}  // namespace

void freeScaler(SwsContext** context) {
    // The pointer must be null or a live context; libswscale ignores null.
    sws_freeContext(*context);
    *context = nullptr;
}

int createScaler(SwsContext** context, int width, int height, int sourceFormat,
                 int destinationFormat) {
    // Freed before the checks, so a failure leaves *context null and never the old conversion.
    freeScaler(context);
    if (width <= 0 || height <= 0 || sourceFormat <= 0 || destinationFormat <= 0) {
        return scaler_result::kBadArgument;
    }
    const AVPixelFormat source = pixelFormat(sourceFormat);
    const AVPixelFormat destination = pixelFormat(destinationFormat);
    if (source == AV_PIX_FMT_NONE || destination == AV_PIX_FMT_NONE) {
        return scaler_result::kUnknownFormat;
    }
    *context = sws_getContext(width, height, source, width, height, destination, SWS_FAST_BILINEAR,
                              nullptr, nullptr, nullptr);
    // A refusal by libswscale gives the same code as a bad size.
    return *context ? scaler_result::kOk : scaler_result::kBadArgument;
}
