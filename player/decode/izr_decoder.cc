/*
 * Runs one FFmpeg decoder through its send and receive calls. open builds the context, with a
 * hardware device if asked; decode then sends one packet and takes at most one frame, while drain
 * ends the input and takes the frames still held. Both pass the frame to handOut, which copies it
 * back from a hardware surface if need be and has labelPicture describe it in picture_. The
 * private helpers take no lock themselves and count on a public method holding lock_. The planes
 * normally point into the decoder's own frames, so a picture lasts only until the next decode,
 * drain, open or close.
 */
#include "player/decode/izr_decoder.h"

#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/log.h>
}

#include "platform/base/debug_output.h"
#include "player/decode/ffmpeg_log.h"
#include "player/decode/picture_limit.h"

namespace {

const char* deviceTypeName(int hardwareMode) {
    // Anything but mode 1 gives "d3d11va"; mode 0 does not get here, because open skips
    // openHardware for software.
    return hardwareMode == hardware_mode::kDxva2 ? "dxva2" : "d3d11va";
}

}  // namespace

IZRDecoder::IZRDecoder() = default;

IZRDecoder::~IZRDecoder() {
    // In a destructor this runs this class's close, even when a derived class overrides it.
    close();
}

bool IZRDecoder::isOpen() const {
    return opened_;
}

int IZRDecoder::codecId() const {
    return 173;
}

int IZRDecoder::open(const uint8_t*, int, int hardwareMode) {
    ScopedLock hold(lock_);
    // Opening an open decoder starts over, which also ends the life of the last picture handed
    // out.
    freeAll();
    frame_ = av_frame_alloc();
    transferFrame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    // codecId is virtual, so a derived class chooses the codec here without its own open.
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(codecId()));
    if (!codec) {
        platform::DebugOutput("avcodec_find_decoder failed\r\n");
        freeAll();
        return decoder_result::kNoDecoder;
    }
    context_ = avcodec_alloc_context3(codec);
    // The four allocations are checked together, since freeAll copes with whichever of them are
    // null.
    if (!frame_ || !transferFrame_ || !packet_ || !context_) {
        freeAll();
        return decoder_result::kNotOpen;
    }
    routeFfmpegLog(context_);
    // The sizes of the parameter sets are checked before frames get here;
    // FFmpeg's own check of the pictures it allocates stands behind that.
    context_->max_pixels = picture_limit::kMaxSide * picture_limit::kMaxSide;
    hardwareMode_ = hardware_mode::kSoftware;
    hardwareSurfaceFormat_ = AV_PIX_FMT_NONE;
    if (hardwareMode != hardware_mode::kSoftware) {
        // The device and the get_format callback must be on the context before avcodec_open2 runs.
        int result = openHardware(hardwareMode);
        if (result != 0) {
            freeAll();
            return result;
        }
    }
    if (avcodec_open2(context_, codec, nullptr) < 0) {
        platform::DebugOutput("avcodec_open2 failed\r\n");
        freeAll();
        return decoder_result::kNotOpen;
    }
    // Set last, so that each failure above leaves the decoder closed.
    opened_ = true;
    platform::DebugOutput("dec open success\r\n");
    return decoder_result::kOk;
}

// Looks for a hardware configuration of the codec that fits the device type, then creates the
// device. A failure may leave the context half set up; open then frees everything.
int IZRDecoder::openHardware(int hardwareMode) {
    const AVCodec* codec = context_->codec;
    AVHWDeviceType type = av_hwdevice_find_type_by_name(deviceTypeName(hardwareMode));
    const AVCodecHWConfig* config = nullptr;
    // The loop needs no bound: avcodec_get_hw_config returns null behind the last entry.
    for (int i = 0;; ++i) {
        config = avcodec_get_hw_config(codec, i);
        if (!config) {
            // A warning: the caller goes on in software.
            av_log(context_, AV_LOG_WARNING, "Decoder %s does not support device type\n",
                   codec->name);
            return decoder_result::kNoDecoder;
        }
        // One device type can be listed with several methods; only this one works through
        // hw_device_ctx, which is set below.
        if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) &&
            config->device_type == type) {
            break;
        }
    }
    // Without a device the pictures would come out in software, labelled as
    // hardware ones: refuse, so that the caller opens in software instead.
    AVBufferRef* device = nullptr;
    if (av_hwdevice_ctx_create(&device, type, nullptr, nullptr, 0) < 0) {
        return decoder_result::kNoDecoder;
    }
    // The context gets its own reference and the local one is dropped at once, so the context's is
    // the one freeAll has to release.
    context_->hw_device_ctx = av_buffer_ref(device);
    av_buffer_unref(&device);
    if (!context_->hw_device_ctx) {
        return decoder_result::kNoDecoder;
    }
    hardwareSurfaceFormat_ = config->pix_fmt;
    // get_format is a plain function pointer and cannot capture, so the decoder travels in opaque.
    // The class cannot be copied, which keeps the address right.
    context_->opaque = this;
    context_->get_format = [](AVCodecContext* context, const AVPixelFormat* formats) {
        return static_cast<AVPixelFormat>(
            selectHardwareFormat(context, reinterpret_cast<const int*>(formats)));
    };
    hardwareMode_ = hardwareMode;
    return decoder_result::kOk;
}

// FFmpeg calls this while a method holding lock_ is running, so it must not lock. Returning
// AV_PIX_FMT_NONE makes decoding fail instead of going on in software unnoticed.
int IZRDecoder::selectHardwareFormat(AVCodecContext* context, const int* formats) {
    const auto* self = static_cast<const IZRDecoder*>(context->opaque);
    for (const int* f = formats; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == self->hardwareSurfaceFormat_) {
            return *f;
        }
    }
    av_log(context, AV_LOG_ERROR, "Failed to get HW surface format.\n");
    return AV_PIX_FMT_NONE;
}

int IZRDecoder::decode(const uint8_t* data, int length, DecodedPicture** picture) {
    ScopedLock hold(lock_);
    if (!opened_) {
        platform::DebugOutput("dec already closed\r\n");
        return decoder_result::kNotOpen;
    }
    if (draining_) {
        // A drain left unfinished: what it still held is given up.
        draining_ = false;
        // Once drain has sent its null packet, FFmpeg takes no new packets until it is flushed.
        avcodec_flush_buffers(context_);
    }
    int sent = sendPacket(data, length);
    if (sent == AVERROR(EAGAIN)) {
        // The decoder holds a picture it has not given out yet: take it now,
        // then the packet fits, so that no compressed data is lost.
        int received = receiveFrame();
        if (received != 0) {
            return received;
        }
        // The picture in frame_ came from earlier data and has its own reference, so sending again
        // does not disturb it. What the new packet yields comes out with a later call.
        if (sendPacket(data, length) < 0) {
            platform::DebugOutput("send error \r\n");
            return decoder_result::kPacketRefused;
        }
        return handOut(*frame_, picture);
    }
    if (sent < 0) {
        platform::DebugOutput("send error \r\n");
        return decoder_result::kPacketRefused;
    }
    platform::DebugOutput("avcodec_send_packet end\r\n");
    // An accepted packet need not give a picture at once: with reordered pictures the decoder may
    // want more data first, and the result is then kNoPicture although the packet was taken.
    int received = receiveFrame();
    if (received != 0) {
        return received;
    }
    return handOut(*frame_, picture);
}

int IZRDecoder::drain(DecodedPicture** picture) {
    ScopedLock hold(lock_);
    if (!opened_) {
        return decoder_result::kNotOpen;
    }
    // Only the first call sends the null packet that ends the input; later calls just receive.
    // With three pictures held, calls one to three give them and the fourth flushes and returns
    // -1.
    if (!draining_) {
        if (avcodec_send_packet(context_, nullptr) < 0) {
            return decoder_result::kNoPicture;
        }
        draining_ = true;
    }
    const int received = receiveFrame();
    if (received != 0) {
        draining_ = false;
        avcodec_flush_buffers(context_);
        return received;
    }
    return handOut(*frame_, picture);
}

int IZRDecoder::sendPacket(const uint8_t* data, int length) {
    // An empty packet means end of stream to FFmpeg and would start a drain, so it is refused
    // here.
    if (!data || length <= 0) {
        return AVERROR(EINVAL);
    }
    // The packet borrows the caller's data: no copy.
    packet_->data = const_cast<uint8_t*>(data);
    packet_->size = length;
    int result = avcodec_send_packet(context_, packet_);
    // Cleared so that packet_ does not go on pointing at the caller's memory after the call.
    packet_->data = nullptr;
    packet_->size = 0;
    return result;
}

int IZRDecoder::receiveFrame() {
    // FFmpeg releases what frame_ held before filling it, even when no new frame comes, so the
    // previous picture's planes end here.
    int result = avcodec_receive_frame(context_, frame_);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
        platform::DebugOutput("avcodec_receive_frame error\r\n");
        return decoder_result::kNoPicture;
    }
    if (result < 0) {
        platform::DebugOutput("avcodec_receive_frame error 22\r\n");
        return result;
    }
    return 0;
}

int IZRDecoder::handOut(AVFrame& decoded, DecodedPicture** picture) {
    AVFrame* frame = &decoded;
    // A software decoder has AV_PIX_FMT_NONE here and skips the copy, as does a frame that did not
    // come as a hardware surface.
    if (hardwareSurfaceFormat_ != AV_PIX_FMT_NONE && frame->format == hardwareSurfaceFormat_) {
        // An empty target makes the transfer allocate buffers of the right size and choose the
        // format, so a size change within the stream needs no extra step.
        av_frame_unref(transferFrame_);
        if (av_hwframe_transfer_data(transferFrame_, frame, 0) < 0) {
            platform::DebugOutput("av_hwframe_map error \r\n");
            return decoder_result::kNoPicture;
        }
        transferFrame_->width = frame->width;
        transferFrame_->height = frame->height;
        frame = transferFrame_;
    }
    if (!labelPicture(*frame)) {
        platform::DebugOutput("data error \r\n");
        return decoder_result::kEmptyPlanes;
    }
    // The planes hold the frame's own size, whatever the stream's headers say.
    width_ = frame->width;
    height_ = frame->height;
    if (picture) {
        *picture = &picture_;
    }
    return decoder_result::kOk;
}

bool IZRDecoder::labelPicture(const AVFrame& frame) {
    if (!frame.data[0] || frame.width <= 0 || frame.height <= 0) {
        return false;
    }
    const bool nv12 = frame.format == AV_PIX_FMT_NV12;
    const bool planar = frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P;
    if (!nv12 && !planar) {
        // The converter fills picture_ itself, so the labelling below is skipped.
        return converter_.convert(frame, picture_);
    }
    // NV12 has two planes, luma and interleaved chroma; planar 4:2:0 needs a third.
    if (!frame.data[1] || (planar && !frame.data[2])) {
        return false;
    }
    // Only pointers and strides are taken, no pixels: the frame must keep its buffers while the
    // picture is in use.
    for (int i = 0; i < 3; ++i) {
        picture_.planes[i] = frame.data[i];
        picture_.strides[i] = frame.linesize[i];
    }
    picture_.format = nv12 ? picture_format::kNv12 : picture_format::kPlanarYuv420;
    return true;
}

void IZRDecoder::close() {
    ScopedLock hold(lock_);
    freeAll();
    platform::DebugOutput("dec close success\r\n");
}

// Works from any state, half opened or already closed. The size and hardwareMode_ are not reset,
// so they can still be read after a close.
void IZRDecoder::freeAll() {
    opened_ = false;
    draining_ = false;
    if (context_) {
        av_buffer_unref(&context_->hw_device_ctx);
    }
    // avcodec_free_context sets context_ to null, so the address is kept for removing the log
    // route, which stays in place while FFmpeg frees the context.
    const AVCodecContext* freed = context_;
    avcodec_free_context(&context_);
    if (freed) {
        unrouteFfmpegLog(freed);
    }
    av_frame_free(&frame_);
    av_frame_free(&transferFrame_);
    av_packet_free(&packet_);
    converter_.reset();
    // The old planes pointed into memory that has just been freed.
    picture_ = DecodedPicture{};
    hardwareSurfaceFormat_ = AV_PIX_FMT_NONE;
}
