/*
 * Runs one libavcodec G.723.1 context as either encoder or decoder. init frees what an earlier
 * init left, opens the codec and allocates output_ last, so a non-null output_ is the sign of
 * readiness that processFrame and outputSize test. processFrame passes one block or frame through
 * the context and leaves the result in output_, where it stays until the next success or release.
 */
#include "player/audio/g7231_coder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cstring>

namespace {

constexpr int kSamples = 240;
constexpr int kRate = 8000;
constexpr int kBitRate = 6300;
constexpr int32_t kFrameSizes[4] = {24, 20, 4, 1};
static_assert(AV_INPUT_BUFFER_PADDING_SIZE <= 64, "packetBytes_ holds the padding");

}  // namespace

int32_t G7231Coder::frameSize(uint8_t firstOctet) {
    // Masking keeps the index within the table: a first octet of 0x05 gives index 1, so 20 octets.
    return kFrameSizes[firstOctet & 0x03];
}

bool G7231Coder::init(int32_t role) {
    release();
    role_ = role;
    if (role != kEncoder && role != kDecoder) {
        return false;
    }
    if (!openCodec(role)) {
        // openCodec may fail with some of its objects already allocated; they are freed here, not
        // there.
        release();
        return false;
    }
    // The trailing parentheses zero the buffer, so outputSize reads a defined octet even before
    // the first frame.
    output_ = new uint8_t[role == kEncoder ? kEncoderOutputBytes : kBlockBytes]();
    return true;
}

bool G7231Coder::openCodec(int32_t role) {
    const AVCodec* codec = role == kEncoder ? avcodec_find_encoder(AV_CODEC_ID_G723_1)
                                            : avcodec_find_decoder(AV_CODEC_ID_G723_1);
    if (!codec) {
        return false;
    }
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!context_ || !frame_ || !packet_) {
        return false;
    }
    context_->sample_rate = kRate;
    context_->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&context_->ch_layout, 1);
    if (role == kEncoder) {
        context_->bit_rate = kBitRate;
    }
    if (avcodec_open2(context_, codec, nullptr) < 0) {
        return false;
    }
    // Only the encoder needs sample buffers of its own, refilled for every block; for the decoder,
    // libavcodec supplies them with each received frame.
    if (role == kEncoder) {
        frame_->nb_samples = kSamples;
        frame_->format = AV_SAMPLE_FMT_S16;
        frame_->sample_rate = kRate;
        av_channel_layout_default(&frame_->ch_layout, 1);
        return av_frame_get_buffer(frame_, 0) == 0;
    }
    return true;
}

// Null pointers are accepted by all four calls and each pointer ends up null, so release may run
// twice or on a coder that was never opened.
void G7231Coder::release() {
    delete[] output_;
    output_ = nullptr;
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
}

bool G7231Coder::processFrame(const uint8_t* data) {
    if (!data || !output_) {
        return false;
    }
    return role_ == kEncoder ? encodeBlock(data) : decodeFrame(data);
}

bool G7231Coder::encodeBlock(const uint8_t* data) {
    // libavcodec may still hold a reference to the previous block's buffer; this ensures a private
    // one before it is overwritten.
    if (av_frame_make_writable(frame_) < 0) {
        return false;
    }
    std::memcpy(frame_->data[0], data, kBlockBytes);
    if (avcodec_send_frame(context_, frame_) < 0) {
        return false;
    }
    const bool ok = avcodec_receive_packet(context_, packet_) == 0 && packet_->size > 0 &&
                    packet_->size <= kEncoderOutputBytes;
    if (ok) {
        std::memcpy(output_, packet_->data, static_cast<size_t>(packet_->size));
    }
    av_packet_unref(packet_);
    return ok;
}

bool G7231Coder::decodeFrame(const uint8_t* data) {
    // Only the frame's octets are read; libavcodec's padding follows them.
    const int32_t size = frameSize(data[0]);
    // Also wipes what a longer frame left behind, for example when 4 octets follow 24.
    std::memset(packetBytes_, 0, sizeof packetBytes_);
    std::memcpy(packetBytes_, data, static_cast<size_t>(size));
    // The packet only borrows packetBytes_: it carries no buffer reference, so libavcodec never
    // frees the array.
    packet_->data = packetBytes_;
    packet_->size = size;
    if (avcodec_send_packet(context_, packet_) < 0 || avcodec_receive_frame(context_, frame_) < 0) {
        return false;
    }
    // The copy below has a fixed length of 480 bytes, so any other sample count is refused.
    const bool ok = frame_->nb_samples == kSamples;
    if (ok) {
        std::memcpy(output_, frame_->extended_data[0], kBlockBytes);
    }
    av_frame_unref(frame_);
    return ok;
}

int32_t G7231Coder::outputSize() const {
    if (!output_) {
        return 0;
    }
    if (role_ == kEncoder) {
        // The size comes from the type bits of the coded frame itself, not from the packet's
        // length.
        return frameSize(output_[0]);
    }
    return role_ == kDecoder ? kBlockBytes : 0;
}
