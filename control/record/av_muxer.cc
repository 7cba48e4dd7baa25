/*
 * Wraps a libavformat output context: Open builds the streams and writes the header, Write
 * rescales and passes on packets, and Finish writes the trailer. Any failure in Open ends in
 * Close, so between calls an existing context means that its header has been written. The other
 * calls test the context first and fail or do nothing without one. The I/O context stays the
 * caller's throughout and must remain valid while it is attached.
 */
#include "control/record/av_muxer.h"

#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace record {

namespace {

AVCodecID CodecIdOf(StreamCodec codec) {
    switch (codec) {
        case StreamCodec::kH264:
            return AV_CODEC_ID_H264;
        case StreamCodec::kH265:
            return AV_CODEC_ID_HEVC;
        case StreamCodec::kMjpeg:
            return AV_CODEC_ID_MJPEG;
        case StreamCodec::kAlaw:
            return AV_CODEC_ID_PCM_ALAW;
        case StreamCodec::kUlaw:
            return AV_CODEC_ID_PCM_MULAW;
        case StreamCodec::kPcmS16:
            return AV_CODEC_ID_PCM_S16LE;
        case StreamCodec::kPcmU8:
            return AV_CODEC_ID_PCM_U8;
        case StreamCodec::kAac:
            return AV_CODEC_ID_AAC;
    }
    return AV_CODEC_ID_NONE;
}

int BitsPerSample(StreamCodec codec) {
    return codec == StreamCodec::kPcmS16 ? 16 : 8;
}

bool FillParameters(const StreamSpec& spec, AVCodecParameters* par) {
    par->codec_id = CodecIdOf(spec.codec);
    par->codec_tag = spec.tag;
    if (!IsAudio(spec.codec)) {
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->width = spec.width;
        par->height = spec.height;
        par->bits_per_coded_sample = 24;
    } else {
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->sample_rate = spec.sample_rate;
        av_channel_layout_default(&par->ch_layout, spec.channels);
        par->frame_size = spec.frame_size;
        if (spec.codec != StreamCodec::kAac) {
            par->bits_per_coded_sample = BitsPerSample(spec.codec);
            // Bytes of one sample across all channels: 16-bit stereo gives 2 * 16 / 8 = 4, and at
            // 8000 Hz the bit rate is 8000 * 4 * 8 = 256000.
            par->block_align = spec.channels * par->bits_per_coded_sample / 8;
            par->bit_rate = int64_t{spec.sample_rate} * par->block_align * 8;
        }
    }
    if (!spec.extradata.empty()) {
        // Needs the libav allocator because the buffer is freed together with the codec
        // parameters. The zeroed padding is required by libavcodec, whose readers may run past the
        // end; it is not counted in extradata_size.
        par->extradata =
            static_cast<uint8_t*>(av_mallocz(spec.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (par->extradata == nullptr) {
            return false;
        }
        std::memcpy(par->extradata, spec.extradata.data(), spec.extradata.size());
        par->extradata_size = static_cast<int>(spec.extradata.size());
    }
    return true;
}

}  // namespace

AvMuxer::~AvMuxer() {
    Close();
}

bool AvMuxer::Open(const char* format, AVIOContext* io, const std::vector<StreamSpec>& specs,
                   AVDictionary** options) {
    // Allows reopening: an earlier muxer is freed without a trailer, so call Finish first if its
    // file is to be completed.
    Close();
    specs_ = specs;
    packet_ = av_packet_alloc();
    if (packet_ == nullptr ||
        avformat_alloc_output_context2(&context_, nullptr, format, nullptr) < 0) {
        Close();
        return false;
    }
    context_->pb = io;
    for (const StreamSpec& spec : specs_) {
        AVStream* stream = avformat_new_stream(context_, nullptr);
        if (stream == nullptr || !FillParameters(spec, stream->codecpar)) {
            Close();
            return false;
        }
        // Only a request: the muxer may choose another time base while writing the header, which
        // is why Write reads the stream's value again.
        stream->time_base = AVRational{spec.time_base_num, spec.time_base_den};
        if (!spec.title.empty()) {
            av_dict_set(&stream->metadata, "title", spec.title.c_str(), 0);
        }
    }
    if (avformat_write_header(context_, options) < 0) {
        Close();
        return false;
    }
    return true;
}

bool AvMuxer::SetOption(const char* name, int64_t value) {
    // Private options live in the format's own data, so a name that this muxer does not know makes
    // the call fail.
    return context_ != nullptr && av_opt_set_int(context_->priv_data, name, value, 0) >= 0;
}

void AvMuxer::SetOutput(AVIOContext* io) {
    if (context_ != nullptr) {
        context_->pb = io;
    }
}

bool AvMuxer::Write(int stream, const uint8_t* data, size_t size, int64_t dts, int64_t duration,
                    bool key) {
    // The packet size is an int, so larger buffers are refused before the cast below.
    if (context_ == nullptr || stream < 0 || stream >= static_cast<int>(specs_.size()) ||
        size > INT_MAX) {
        return false;
    }
    const StreamSpec& spec = specs_[stream];
    const AVRational from{spec.time_base_num, spec.time_base_den};
    const AVRational to = context_->streams[stream]->time_base;
    AVPacket* packet = packet_;
    // The packet borrows the caller's bytes without a reference count; the const is cast away only
    // because the field is not const.
    packet->data = const_cast<uint8_t*>(data);
    packet->size = static_cast<int>(size);
    packet->stream_index = stream;
    // For example, 40 in units of 1/1000 s becomes 3600 in units of 1/90000 s.
    packet->dts = av_rescale_q(dts, from, to);
    // Decoding and presentation times are equal, so the streams must not contain reordered frames.
    packet->pts = packet->dts;
    packet->duration = av_rescale_q(duration, from, to);
    packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    // This call does no interleaving of its own, so the caller's order across streams matters.
    const int result = av_write_frame(context_, packet);
    // Resets the fields as well, so the single packet can be reused for the next call.
    av_packet_unref(packet);
    // Output is buffered, so a failed write may show up only in the I/O context's error field.
    return result >= 0 && context_->pb->error >= 0;
}

bool AvMuxer::Flush() {
    // A null packet tells libavformat to flush the data buffered inside the muxer.
    return context_ != nullptr && av_write_frame(context_, nullptr) >= 0 &&
           context_->pb->error >= 0;
}

bool AvMuxer::Finish() {
    // The result has to be taken before Close, which frees the context it is read from.
    const bool written =
        context_ != nullptr && av_write_trailer(context_) >= 0 && context_->pb->error >= 0;
    Close();
    return written;
}

void AvMuxer::Close() {
    if (context_ != nullptr) {
        // Detached first because the I/O context is not owned here.
        context_->pb = nullptr;
        avformat_free_context(context_);
        context_ = nullptr;
    }
    // Accepts a null packet and resets the pointer, so Close can be repeated.
    av_packet_free(&packet_);
    specs_.clear();
}

}  // namespace record
