// IZRDecoder: one FFmpeg video decoder (H.264 or H.265) that turns one
// compressed frame into at most one picture, optionally through a hardware
// device (mode 1 "dxva2", mode 2 "d3d11va"). A picture is labelled by the
// pixel format it really has: NV12 (12) as copied back from a hardware
// surface, planar 4:2:0 (11) as decoded in software; any other software
// format is converted to planar 4:2:0 first. Its messages (FFmpeg's and its
// own about hardware configurations) go to the library's log (ffmpeg_log.h).
//
// Each decoder belongs to one player: its decoder thread decodes, the
// player's caller thread may close; the decoder's lock serialises open,
// decode and close.
#pragma once

#include "player/decode/decoded_picture.h"
#include "player/decode/yuv420p_converter.h"
#include "player/technic/sn_mutex.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace hardware_mode {
inline constexpr int kSoftware = 0;
inline constexpr int kDxva2 = 1;
inline constexpr int kD3d11 = 2;
}  // namespace hardware_mode

namespace decoder_result {
inline constexpr int kOk = 0;
inline constexpr int kNoDecoder = -1;  // open: no decoder or device for it
inline constexpr int kNoPicture = -1;  // decode: no frame yet, or transfer failed
inline constexpr int kEmptyPlanes = -2;
inline constexpr int kPacketRefused = -3;
inline constexpr int kNotOpen = -5;  // decode: not open; open: codec failed to open
}  // namespace decoder_result

class IZRDecoder {
public:
    IZRDecoder();
    virtual ~IZRDecoder();
    IZRDecoder(const IZRDecoder&) = delete;
    IZRDecoder& operator=(const IZRDecoder&) = delete;

    virtual bool isOpen() const;
    // FFmpeg's codec identifier (173, HEVC, for the plain class).
    virtual int codecId() const;
    // The data is not looked at. 0; -1 no decoder for the codec, or no
    // hardware device of the mode (the caller then opens in software); -5
    // the codec failed to open.
    virtual int open(const uint8_t* data, int length, int hardwareMode);
    // The data needs 64 readable bytes after it (FFmpeg reads ahead). 0 with
    // a picture, owned by the decoder, in *picture; negative otherwise.
    virtual int decode(const uint8_t* data, int length, DecodedPicture** picture);
    // The pictures the decoder still holds, one a call, in order, as decode
    // gives them; negative once none is left. The decoder then takes new
    // data, as after a seek (references are gone until the next key frame).
    int drain(DecodedPicture** picture);
    virtual void close();

    // Size of the last picture handed out.
    int width() const { return width_; }
    int height() const { return height_; }
    int hardwareMode() const { return hardwareMode_; }

private:
    static int selectHardwareFormat(AVCodecContext* context, const int* formats);
    int openHardware(int hardwareMode);
    int sendPacket(const uint8_t* data, int length);
    int receiveFrame();
    int handOut(AVFrame& frame, DecodedPicture** picture);
    bool labelPicture(const AVFrame& frame);
    void freeAll();

    int width_ = 0;
    int height_ = 0;
    bool opened_ = false;
    bool draining_ = false;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* transferFrame_ = nullptr;
    AVPacket* packet_ = nullptr;
    DecodedPicture picture_;
    SNMutex lock_;
    int hardwareMode_ = hardware_mode::kSoftware;
    int hardwareSurfaceFormat_ = -1;
    Yuv420pConverter converter_;
};
