#include "control/record/media_file_writer.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

namespace record {

namespace {

struct HeldPacket {
    int stream = 0;
    std::vector<uint8_t> data;
    int64_t dts = 0;
    int64_t duration = 0;
    bool key = false;
};

bool IsG711(StreamCodec codec) {
    return codec == StreamCodec::kAlaw || codec == StreamCodec::kUlaw;
}

bool IsAudio(StreamCodec codec) {
    switch (codec) {
        case StreamCodec::kH264:
        case StreamCodec::kH265:
        case StreamCodec::kMjpeg:
            return false;
        default:
            return true;
    }
}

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
            par->block_align = spec.channels * par->bits_per_coded_sample / 8;
            par->bit_rate = int64_t{spec.sample_rate} * par->block_align * 8;
        }
    }
    if (!spec.extradata.empty()) {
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

struct MediaFileWriter::State {
    std::string path;
    AVIOContext* io = nullptr;
    AVFormatContext* context = nullptr;
    AVPacket* packet = nullptr;
    std::vector<StreamSpec> specs;
    std::vector<HeldPacket> held;
    std::vector<int64_t> held_first_dts;  // per stream; INT64_MIN while none is held
    size_t held_bytes = 0;
    bool header_written = false;
    bool failed = false;
};

MediaFileWriter::MediaFileWriter(Container container)
    : container_(container), state_(std::make_unique<State>()) {}

MediaFileWriter::~MediaFileWriter() {
    Close();
}

bool MediaFileWriter::Open(const std::string& path) {
    Close();
    if (avio_open(&state_->io, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        state_->io = nullptr;
        return false;
    }
    state_->path = path;
    return true;
}

bool MediaFileWriter::IsOpen() const {
    return state_->io != nullptr;
}

bool MediaFileWriter::HasFailed() const {
    return state_->failed;
}

int MediaFileWriter::AddStream(const StreamSpec& spec) {
    State& s = *state_;
    if (s.io == nullptr || s.header_written || s.failed) {
        return -1;
    }
    s.specs.push_back(spec);
    s.held_first_dts.push_back(INT64_MIN);
    const int index = static_cast<int>(s.specs.size()) - 1;
    if (IsAudio(spec.codec) && !WriteHeader()) {
        return -1;
    }
    return index;
}

bool MediaFileWriter::Write(int stream, const uint8_t* data, size_t size, int64_t dts,
                            int64_t duration, bool key) {
    State& s = *state_;
    if (s.io == nullptr || s.failed || stream < 0 || stream >= static_cast<int>(s.specs.size()) ||
        size > INT_MAX) {
        return false;
    }
    if (s.header_written) {
        return MuxPacket(stream, data, size, dts, duration, key);
    }
    return HoldPacket(stream, data, size, dts, duration, key);
}

bool MediaFileWriter::HoldPacket(int stream, const uint8_t* data, size_t size, int64_t dts,
                                 int64_t duration, bool key) {
    State& s = *state_;
    s.held.push_back({stream, std::vector<uint8_t>(data, data + size), dts, duration, key});
    s.held_bytes += size;
    int64_t& first = s.held_first_dts[stream];
    if (first == INT64_MIN) {
        first = dts;
    }
    const StreamSpec& spec = s.specs[stream];
    const int64_t span_ms =
        av_rescale(dts + duration - first, int64_t{spec.time_base_num} * 1000, spec.time_base_den);
    if (span_ms >= kHoldMs || s.held_bytes >= kHoldBytes) {
        return WriteHeader();
    }
    return true;
}

bool MediaFileWriter::MuxPacket(int stream, const uint8_t* data, size_t size, int64_t dts,
                                int64_t duration, bool key) {
    State& s = *state_;
    const StreamSpec& spec = s.specs[stream];
    const AVRational from{spec.time_base_num, spec.time_base_den};
    const AVRational to = s.context->streams[stream]->time_base;
    AVPacket* packet = s.packet;
    packet->data = const_cast<uint8_t*>(data);
    packet->size = static_cast<int>(size);
    packet->stream_index = stream;
    packet->dts = av_rescale_q(dts, from, to);
    packet->pts = packet->dts;
    packet->duration = av_rescale_q(duration, from, to);
    packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    const int result = av_write_frame(s.context, packet);
    av_packet_unref(packet);
    if (result < 0 || s.io->error < 0) {
        s.failed = true;
        return false;
    }
    return true;
}

bool MediaFileWriter::WriteHeader() {
    State& s = *state_;
    const bool g711 = std::any_of(s.specs.begin(), s.specs.end(),
                                  [](const StreamSpec& spec) { return IsG711(spec.codec); });
    const char* format = container_ == Container::kAvi ? "avi" : g711 ? "mov" : "mp4";
    s.packet = av_packet_alloc();
    if (s.packet == nullptr ||
        avformat_alloc_output_context2(&s.context, nullptr, format, nullptr) < 0) {
        s.failed = true;
        return false;
    }
    s.context->pb = s.io;
    for (const StreamSpec& spec : s.specs) {
        AVStream* stream = avformat_new_stream(s.context, nullptr);
        if (stream == nullptr || !FillParameters(spec, stream->codecpar)) {
            s.failed = true;
            return false;
        }
        stream->time_base = AVRational{spec.time_base_num, spec.time_base_den};
        if (!spec.title.empty()) {
            av_dict_set(&stream->metadata, "title", spec.title.c_str(), 0);
        }
    }
    AVDictionary* options = nullptr;
    if (g711) {
        av_dict_set(&options, "brand", "isom", 0);
    }
    const int result = avformat_write_header(s.context, &options);
    av_dict_free(&options);
    if (result < 0) {
        s.failed = true;
        return false;
    }
    s.header_written = true;
    std::vector<HeldPacket> held;
    held.swap(s.held);
    s.held_bytes = 0;
    for (const HeldPacket& p : held) {
        if (!MuxPacket(p.stream, p.data.data(), p.data.size(), p.dts, p.duration, p.key)) {
            return false;
        }
    }
    return true;
}

bool MediaFileWriter::Close() {
    State& s = *state_;
    if (s.io == nullptr) {
        return true;
    }
    if (!s.specs.empty() && !s.header_written && !s.failed) {
        WriteHeader();
    }
    if (s.header_written && !s.failed && av_write_trailer(s.context) < 0) {
        s.failed = true;
    }
    avio_flush(s.io);
    if (s.io->error < 0) {
        s.failed = true;
    }
    // Without a header nothing of the media reached the file.
    const bool keep = s.header_written;
    const std::string path = s.path;
    const bool ok = !s.failed;
    Release();
    if (!keep) {
        unlink(path.c_str());
    }
    return ok;
}

void MediaFileWriter::Release() {
    State& s = *state_;
    if (s.io != nullptr) {
        avio_closep(&s.io);
    }
    if (s.context != nullptr) {
        s.context->pb = nullptr;
        avformat_free_context(s.context);
    }
    av_packet_free(&s.packet);
    *state_ = State{};
}

}  // namespace record
