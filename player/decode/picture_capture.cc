/*
 * Writes the current picture to an image file in steps: picture check, format text, size limit,
 * buffer, conversion, writer. The codec decides the source: packed RGB for MJPEG, the decoder's
 * planes for H.264 and H.265. convert follows those pointers without testing them, so hasPicture
 * must have passed first. A step that fails returns before a writer is called.
 */
#include "player/decode/picture_capture.h"

#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "player/decode/bmp_writer.h"
#include "player/decode/decoded_frame.h"
#include "player/decode/jpeg_writer.h"
#include "player/decode/picture_limit.h"
#include "player/decode/scaler.h"
#include "player/decode/video_output.h"
#include "player/engine/codec_codes.h"
#include "player/engine/player_result.h"

namespace {

enum class SnapshotKind { kJpeg, kBmp24, kBmp32 };

// bytesPerPixel must match imageFormat, because convert derives the output row stride from it.
struct Target {
    SnapshotKind kind;
    int imageFormat;
    int bytesPerPixel;
};

// The match is exact, so "jpg" in lower case is refused. On false, *target is left as it was.
bool targetFor(const char* format, Target* target) {
    if (!format) {
        return false;
    }
    if (std::strcmp(format, "JPG") == 0) {
        *target = {SnapshotKind::kJpeg, image_format::kRgb24, 3};
    } else if (std::strcmp(format, "BMP") == 0) {
        *target = {SnapshotKind::kBmp24, image_format::kBgr24, 3};
    } else if (std::strcmp(format, "BMP32") == 0) {
        *target = {SnapshotKind::kBmp32, image_format::kBgra, 4};
    } else {
        return false;
    }
    return true;
}

// Null for a codec that is neither H.264 nor H.265, which hasPicture reports as no picture.
const DecodedPicture* yuvPictureOf(const DecodedFrame& current, const PictureView& pictures) {
    if (codec::isH264(current.frame.codecType)) {
        return pictures.h264;
    }
    return codec::isH265(current.frame.codecType) ? pictures.h265 : nullptr;
}

bool hasPicture(const DecodedFrame& current, const PictureView& pictures) {
    if (current.width <= 0 || current.height <= 0) {
        return false;
    }
    if (current.frame.codecType == codec::kMjpeg) {
        return pictures.rgb != nullptr;
    }
    const DecodedPicture* yuv = yuvPictureOf(current, pictures);
    return yuv && yuv->planes[0];
}

bool convert(const DecodedFrame& current, const PictureView& pictures, const Target& target,
             uint8_t* out) {
    const int w = current.width;
    const int h = current.height;
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    int source;
    if (current.frame.codecType == codec::kMjpeg) {
        if (target.kind == SnapshotKind::kJpeg) {
            // The RGB rows are already packed at w * 3 bytes, the layout the JPEG target asks for,
            // so no scaler is needed.
            std::memcpy(out, pictures.rgb, static_cast<size_t>(w) * h * 3);
            return true;
        }
        planes[0] = pictures.rgb;
        strides[0] = w * 3;
        source = image_format::kRgb24;
    } else {
        // The plane layout the decoder labelled the picture with, whatever
        // hardware flag was set: reading planar data as two-plane would run
        // past the chroma planes.
        const DecodedPicture* yuv = yuvPictureOf(current, pictures);
        for (int i = 0; i < 3; ++i) {
            planes[i] = yuv->planes[i];
            strides[i] = yuv->strides[i];
        }
        source =
            yuv->format == picture_format::kNv12 ? image_format::kNv12 : image_format::kYuv420p;
    }
    SwsContext* scaler = nullptr;
    // A failed createScaler leaves the context null, so this return has nothing to free.
    if (createScaler(&scaler, w, h, source, target.imageFormat) != scaler_result::kOk) {
        return false;
    }
    uint8_t* outPlanes[4] = {out};
    int outStrides[4] = {w * target.bytesPerPixel};
    const int rows = sws_scale(scaler, planes, strides, 0, h, outPlanes, outStrides);
    freeScaler(&scaler);
    // sws_scale returns the number of rows written; a short count or a negative error is a failed
    // conversion.
    return rows == h;
}

}  // namespace

int capturePicture(const DecodedFrame* current, const PictureView& pictures,
                   const std::string& path, const char* format) {
    // Tested before the format text, so an unknown format without a picture gives the wrong-state
    // code.
    if (!current || !hasPicture(*current, pictures)) {
        return OLV_PLAYER_WRONG_STATE;
    }
    Target target;
    if (!targetFor(format, &target)) {
        return OLV_PLAYER_UNSUPPORTED;
    }
    const int w = current->width;
    const int h = current->height;
    const int failed =
        target.kind == SnapshotKind::kJpeg ? OLV_PLAYER_JPEG_NOT_WRITTEN : OLV_PLAYER_OPEN_FAILED;
    // No file of a picture beyond the limit, and no buffer for it.
    if (!picture_limit::fits(w, h)) {
        return failed;
    }
    std::vector<uint8_t> buffer;
    try {
        // Four bytes a pixel hold the widest target, BMP32; the 3-byte targets leave the tail
        // unused. The cast makes the product size_t from the start: 1920 × 1080 needs 8,294,400
        // bytes.
        buffer.resize(static_cast<size_t>(w) * h * 4);
    } catch (const std::bad_alloc&) {
        return failed;
    }
    const bool converted = convert(*current, pictures, target, buffer.data());
    if (target.kind == SnapshotKind::kJpeg) {
        return converted && JpegWriter().write(buffer.data(), w, h, path)
                   ? OLV_PLAYER_OK
                   : OLV_PLAYER_JPEG_NOT_WRITTEN;
    }
    if (!converted) {
        return OLV_PLAYER_OPEN_FAILED;
    }
    return writeBmpFile(target.kind == SnapshotKind::kBmp32 ? 32 : 24, w, path, h, buffer.data(),
                        true);
}
