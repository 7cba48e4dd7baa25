#include "player/decode/iolv265d_wrapper.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "platform/base/debug_output.h"
#include "player/decode/picture_limit.h"

namespace {

// The decoder keeps its reference count + 2 pictures. A stream needs its
// picture buffer and one more: a finished picture waits there to be handed
// out while the next begins.
constexpr int kMinRefNum = 4;
constexpr int kMaxRefNum = 15;
constexpr int kMaxVpsNum = 16;
constexpr int kMaxSpsNum = 16;
constexpr int kMaxPpsNum = 64;
// 8- and 10-bit streams alike; the decoder stores each as its sequence parameter set says.
constexpr int kMaxBitDepth = 10;
constexpr int kNoPicture = -1;
constexpr int kRefused = -1;
// Each call either takes input, drops a failing unit or hands out a picture,
// so a frame needs few; the bound only keeps a broken decoder from holding
// the thread.
constexpr int kMaxCallsPerFeed = 4096;
constexpr uint8_t kUnitEnd[] = {0, 0, 1};

// Numbers the decoders made in this process; given to each as its user data.
std::atomic<int32_t> g_instances{0};

// A number for a decoder about to be made.
int32_t takeNumber() {
    return g_instances.fetch_add(1, std::memory_order_relaxed);
}

// A creation that failed hands its number back, unless a later one took the next.
void returnNumber(int32_t number) {
    int32_t next = number + 1;
    g_instances.compare_exchange_strong(next, number, std::memory_order_relaxed);
}

void* allocate(void*, uint32_t size) {
    return std::malloc(size);
}

void freeBlock(void*, void* block) {
    std::free(block);
}

void discardMessage(void*, int32_t, const char*, ...) {}

// Codes about the call itself rather than a unit of the stream: asking again
// would not get further.
bool refusedCall(int32_t result) {
    return (static_cast<uint32_t>(result) & 0xFFFFF000u) == 0xF0401000u;
}

int roundUp16(int n) {
    return (n + 15) & ~15;
}

void copyRows(uint8_t* to, const uint8_t* from, int fromStride, int width, int rows) {
    for (int i = 0; i < rows; ++i) {
        std::memcpy(to + static_cast<size_t>(i) * width,
                    from + static_cast<ptrdiff_t>(i) * fromStride, width);
    }
}

}  // namespace

int32_t IOLV265DWrapper::instancesMade() {
    return g_instances.load(std::memory_order_relaxed);
}

IOLV265DWrapper::~IOLV265DWrapper() {
    release();
}

int IOLV265DWrapper::create(int width, int height, int pictureBuffer) {
    release();
    // The decoder is sized by these; they come from a stream.
    if (!picture_limit::fits(width, height)) {
        return kRefused;
    }
    // The decoder takes its pictures' memory as the stream needs it, so decoders are made
    // side by side without a lock.
    const int32_t instance = takeNumber();
    IOLV265D_InitParam param{};
    param.pUserData = reinterpret_cast<void*>(static_cast<intptr_t>(instance));
    param.iMaxWidth = roundUp16(width);
    param.iMaxHeight = roundUp16(height);
    param.iMaxRefNum = std::clamp(pictureBuffer - 1, kMinRefNum, kMaxRefNum);
    param.iMaxVPSNum = kMaxVpsNum;
    param.iMaxSPSNum = kMaxSpsNum;
    param.iMaxPPSNum = kMaxPpsNum;
    param.iBitDepth = kMaxBitDepth;
    param.iLayerExtFlag = 0;
    param.eThreadType = IH265D_SINGLE_THREAD;
    param.eOutputOrder = IH265D_DISPLAY_ORDER;
    param.MallocFxn = allocate;
    param.FreeFxn = freeBlock;
    param.LogFxn = discardMessage;
    const int32_t result = IOLV265D_Create(&decoder_, &param);
    if (result != 0) {
        decoder_ = nullptr;
        returnNumber(instance);
        return result;
    }
    createdWidth_ = width;
    createdHeight_ = height;
    createdPictureBuffer_ = param.iMaxRefNum + 1;
    created_ = true;
    return 0;
}

bool IOLV265DWrapper::suits(int width, int height, int pictureBuffer) const {
    return created_ && width == createdWidth_ && height == createdHeight_ &&
           pictureBuffer <= createdPictureBuffer_;
}

int IOLV265DWrapper::decode(const uint8_t* data, int length, DecodedPicture** picture) {
    stage_ = Stage::kDone;
    if (created_ && data && length > 0) {
        stage_ = Stage::kFrame;
        input_ = data;
        inputLeft_ = static_cast<uint32_t>(length);
    }
    return next(picture);
}

int IOLV265DWrapper::next(DecodedPicture** picture) {
    if (picture) {
        *picture = nullptr;
    }
    while (created_ && stage_ != Stage::kDone) {
        int coded = kNoPicture;
        if (feed(&coded)) {
            if (picture) {
                *picture = &picture_;
            }
            return coded;
        }
        if (stage_ == Stage::kFrame) {
            // A frame is a whole access unit. The decoder decodes a unit only
            // once a start code follows it: without one the frame's last
            // unit, and so its picture, would wait for the next frame.
            stage_ = Stage::kUnitEnd;
            input_ = kUnitEnd;
            inputLeft_ = sizeof kUnitEnd;
        } else {
            stage_ = Stage::kDone;
        }
    }
    return kNoPicture;
}

bool IOLV265DWrapper::feed(int* coded) {
    // A failing unit ends the decoder's call with the rest of its input held
    // back; asking again at once (with no new bytes) goes on behind it, so a
    // damaged frame neither delays the pictures after it nor piles up input.
    for (int call = 0; call < kMaxCallsPerFeed; ++call) {
        IOLV265D_InArgs in{input_, inputLeft_, 0, IH265D_DECODE};
        IOLV265D_OutArgs out{};
        const int32_t result = IOLV265D_Decode(decoder_, &in, &out);
        const uint32_t taken = std::min(out.uiBytesTaken, inputLeft_);
        input_ += taken;
        inputLeft_ -= taken;
        if (result == IOLV265D_OK && out.eDecodeStatus == IH265D_GETDISPLAY) {
            // What follows in the decoder's buffer waits for the next call.
            if (takePicture(out)) {
                *coded = static_cast<int>(out.uiCodedBytes & 0x7FFFFFFF);
                return true;
            }
        } else if ((result == IOLV265D_NEED_MORE && inputLeft_ == 0) || refusedCall(result)) {
            return false;
        }
    }
    return false;
}

int IOLV265DWrapper::drain(DecodedPicture** picture) {
    if (picture) {
        *picture = nullptr;
    }
    stage_ = Stage::kDone;
    if (!created_) {
        return kNoPicture;
    }
    // Each call hands out one picture; a held unit that fails is dropped,
    // and the next call goes on behind it.
    for (int call = 0; call < kMaxCallsPerFeed; ++call) {
        IOLV265D_InArgs in{nullptr, 0, 0, IH265D_DECODE_END};
        IOLV265D_OutArgs out{};
        const int32_t result = IOLV265D_Decode(decoder_, &in, &out);
        if (result == IOLV265D_OK && out.eDecodeStatus == IH265D_GETDISPLAY) {
            if (takePicture(out)) {
                if (picture) {
                    *picture = &picture_;
                }
                return static_cast<int>(out.uiCodedBytes & 0x7FFFFFFF);
            }
        } else if (result == IOLV265D_OK || refusedCall(result)) {
            return kNoPicture;
        }
    }
    return kNoPicture;
}

bool IOLV265DWrapper::takePicture(const IOLV265D_OutArgs& out) {
    // Never more than the buffers hold: the created size bounds the picture.
    if (out.iWidth <= 0 || out.iHeight <= 0 || out.iWidth > createdWidth_ ||
        out.iHeight > createdHeight_ || !out.pY || !out.pU || !out.pV) {
        platform::DebugOutput("IOLV265DWrapper: picture larger than the decoder was made for\n");
        return false;
    }
    if (out.iBitDepthY == 8 && out.iBitDepthC == 8) {
        return copyPicture(out);
    }
    if (out.iBitDepthY != 10 || out.iBitDepthC != 10) {
        platform::DebugOutput("IOLV265DWrapper: unsupported bit depths\n");
        return false;
    }
    // Strides count samples, two bytes each.
    const uint8_t* planes[4] = {static_cast<const uint8_t*>(out.pY),
                                static_cast<const uint8_t*>(out.pU),
                                static_cast<const uint8_t*>(out.pV), nullptr};
    const int strides[4] = {out.iYStride * 2, out.iUVStride * 2, out.iUVStride * 2, 0};
    if (!converter_.convert(planes, strides, out.iWidth, out.iHeight, AV_PIX_FMT_YUV420P10LE,
                            picture_)) {
        return false;
    }
    width_ = out.iWidth;
    height_ = out.iHeight;
    return true;
}

bool IOLV265DWrapper::copyPicture(const IOLV265D_OutArgs& out) {
    const int w = out.iWidth;
    const int h = out.iHeight;
    if (!luma_ && !makeBuffers()) {
        return false;
    }
    copyRows(luma_.get(), static_cast<const uint8_t*>(out.pY), out.iYStride, w, h);
    copyRows(cb_.get(), static_cast<const uint8_t*>(out.pU), out.iUVStride, w / 2, h / 2);
    copyRows(cr_.get(), static_cast<const uint8_t*>(out.pV), out.iUVStride, w / 2, h / 2);
    picture_.planes[0] = luma_.get();
    picture_.planes[1] = cb_.get();
    picture_.planes[2] = cr_.get();
    picture_.strides[0] = w;
    picture_.strides[1] = w / 2;
    picture_.strides[2] = w / 2;
    picture_.format = picture_format::kPlanarYuv420;
    width_ = w;
    height_ = h;
    return true;
}

bool IOLV265DWrapper::makeBuffers() {
    // For the created size, which bounds every picture; made with the first 8-bit picture.
    const size_t lumaSize = static_cast<size_t>(createdWidth_) * createdHeight_;
    const size_t chromaSize = static_cast<size_t>(createdWidth_ / 2) * (createdHeight_ / 2);
    luma_.reset(new (std::nothrow) uint8_t[lumaSize]);
    cb_.reset(new (std::nothrow) uint8_t[chromaSize]);
    cr_.reset(new (std::nothrow) uint8_t[chromaSize]);
    if (luma_ && cb_ && cr_) {
        return true;
    }
    luma_.reset();
    platform::DebugOutput("IOLV265DWrapper: no memory for the picture\n");
    return false;
}

void IOLV265DWrapper::release() {
    luma_.reset();
    cb_.reset();
    cr_.reset();
    converter_.reset();
    if (decoder_) {
        IOLV265D_Delete(decoder_);
        decoder_ = nullptr;
    }
    created_ = false;
    stage_ = Stage::kDone;
    createdWidth_ = 0;
    createdHeight_ = 0;
    createdPictureBuffer_ = 0;
    picture_ = DecodedPicture{};
}
