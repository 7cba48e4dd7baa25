/*
 * Hands each decoded picture to the user's callbacks. The planes are packed only when a plain
 * callback is set; the extended one gets the decoder's own planes without a copy. The functions
 * are called with lock_ held, so a setter on another thread returns only after a running callback
 * has ended, and a slow callback holds up both setters and decoding.
 */
#include "player/decode/decode_callbacks.h"

#include <cstring>

namespace {

int32_t milliseconds(int64_t stamp) {
    return static_cast<int32_t>(stamp / 1000);
}

}  // namespace

void DecodeCallbacks::setDecodeCallBack(void* context, DecodeCallback function, void* user) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    plain_ = {context, function, user};
}

void DecodeCallbacks::setDecodeCallBackEx(void* context, DecodeCallbackEx function, void* user) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    extended_ = {context, function, user};
}

void DecodeCallbacks::clearDecodeFunction() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // The context and user pointers stay, but they are not used while the function is null.
    plain_.function = nullptr;
}

// Copies row by row because a stride may be wider than the picture. At 1920 × 1080 the buffer has
// 3110400 bytes: 2073600 of luma, then 518400 for each chroma plane.
void DecodeCallbacks::pack(const DecodedPicture& picture, int w, int h) {
    const size_t size = static_cast<size_t>(w) * h * 3 / 2;
    if (packed_.size() != size) {
        packed_.assign(size, 0);
    }
    uint8_t* out = packed_.data();
    for (int i = 0; i < h; ++i) {
        std::memcpy(out + static_cast<size_t>(i) * w,
                    picture.planes[0] + static_cast<ptrdiff_t>(i) * picture.strides[0], w);
    }
    uint8_t* chroma = out + static_cast<size_t>(w) * h;
    // The third stride, not picture.format, selects the layout. When it is 0 the chroma lies
    // interleaved in planes[1], and its rows are copied w bytes wide, without being split into two
    // planes.
    if (picture.strides[2] != 0) {
        const size_t quarter = static_cast<size_t>(w) * h / 4;
        for (int i = 0; i < h / 2; ++i) {
            const size_t row = static_cast<size_t>(i) * (w / 2);
            std::memcpy(chroma + row,
                        picture.planes[1] + static_cast<ptrdiff_t>(i) * picture.strides[1], w / 2);
            std::memcpy(chroma + quarter + row,
                        picture.planes[2] + static_cast<ptrdiff_t>(i) * picture.strides[2], w / 2);
        }
    } else {
        for (int i = 0; i < h / 2; ++i) {
            std::memcpy(chroma + static_cast<size_t>(i) * w,
                        picture.planes[1] + static_cast<ptrdiff_t>(i) * picture.strides[1], w);
        }
    }
}

void DecodeCallbacks::fire(const DecodedPicture& picture, int width, int height,
                           const MediaFrameInfo& frame) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const DecodeFrameInfo info{width, height, milliseconds(frame.timestamp), callback_format::kYuv,
                               frame.rate};
    if (plain_.function) {
        pack(picture, width, height);
        plain_.function(plain_.context, packed_.data(), static_cast<int>(packed_.size()), &info,
                        plain_.user);
    }
    // Tested only after the plain callback has returned, so a change that callback made to the
    // extended one already counts for this picture.
    if (extended_.function) {
        extended_.function(extended_.context, picture.planes, picture.strides, &info,
                           extended_.user);
    }
}

void DecodeCallbacks::fireRgb(const uint8_t* rgb, int length, int width, int height,
                              const MediaFrameInfo& frame) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (plain_.function) {
        const DecodeFrameInfo info{width, height, milliseconds(frame.timestamp),
                                   callback_format::kRgb24, frame.rate};
        plain_.function(plain_.context, rgb, length, &info, plain_.user);
    }
}
