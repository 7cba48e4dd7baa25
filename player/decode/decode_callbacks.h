// The user's two decode callbacks of a video player and how they are fed:
// the plain one gets a packed planar 4:2:0 copy of each picture (or the RGB24
// rows of an MJPEG picture), the extended one the picture's planes as they
// are. Both get a DecodeFrameInfo, valid during the call only.
//
// Thread-safe: setters run on callers' threads, the callbacks on the
// player's decoder thread; one lock guards both, and a callback is never
// removed while it runs by another thread. The lock is recursive: a callback
// may set or clear the callbacks itself.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "player/decode/decoded_picture.h"
#include "player/engine/media_frame_info.h"

struct DecodeFrameInfo {
    int32_t width;
    int32_t height;
    int32_t time;           // the frame's time stamp in milliseconds
    int32_t pictureFormat;  // 5 for H.264 and H.265 pictures, 8 for RGB24
    int32_t frameRate;
};
static_assert(sizeof(DecodeFrameInfo) == 20);

namespace callback_format {
inline constexpr int kYuv = 5;
inline constexpr int kRgb24 = 8;
}  // namespace callback_format

using DecodeCallback = void (*)(void* context, const uint8_t* buffer, int length,
                                const DecodeFrameInfo* info, void* user);
using DecodeCallbackEx = void (*)(void* context, uint8_t* const* planes, const int* strides,
                                  const DecodeFrameInfo* info, void* user);

class DecodeCallbacks {
public:
    void setDecodeCallBack(void* context, DecodeCallback function, void* user);
    void setDecodeCallBackEx(void* context, DecodeCallbackEx function, void* user);
    // Forgets the plain callback's function; the extended callback stays.
    void clearDecodeFunction();

    // A YUV picture of width × height (the decoder's own size), decoded from
    // the frame of that record (its rate and time stamp are reported).
    void fire(const DecodedPicture& picture, int width, int height, const MediaFrameInfo& frame);
    // The RGB24 rows of an MJPEG picture; only the plain callback gets them.
    void fireRgb(const uint8_t* rgb, int length, int width, int height,
                 const MediaFrameInfo& frame);

private:
    struct Plain {
        void* context = nullptr;
        DecodeCallback function = nullptr;
        void* user = nullptr;
    };
    struct Extended {
        void* context = nullptr;
        DecodeCallbackEx function = nullptr;
        void* user = nullptr;
    };

    void pack(const DecodedPicture& picture, int width, int height);

    std::recursive_mutex lock_;
    Plain plain_;
    Extended extended_;
    std::vector<uint8_t> packed_;  // reused while the picture size stays
};
