#include "control/record/mp4_recorder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "control/record/adts.h"
#include "control/record/frame_block.h"
#include "control/record/h265_sps_limits.h"
#include "control/record/nal_units.h"
#include "control/record/record_file_name.h"
#include "netsdk/wire/frame_header.h"

using namespace record;

namespace {

constexpr int64_t kVideoClock = 90000;
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
// How far a sound block's stamp may lie from the picture it comes with and
// still be of the pictures' clock: far more than a device buffers.
constexpr int64_t kSameClockMs = 10000;

bool IsH26x(uint8_t codec) {
    return codec == device_frame::kH264 || codec == device_frame::kH265;
}

// Slot of a parameter set unit in the recorder's sets: 0 VPS, 1 SPS, 2 PPS,
// -1 for other units.
int ParameterSetSlot(uint8_t codec, uint8_t type) {
    if (codec == device_frame::kH265) {
        return type >= kH265Vps && type <= kH265Pps ? type - kH265Vps : -1;
    }
    return type == kH264Sps ? 1 : type == kH264Pps ? 2 : -1;
}

// Units that the sample leaves out: the parameter sets (they live in the
// sample description) and, for H.265, the SEI units.
bool LeftOutOfSample(uint8_t codec, uint8_t type) {
    return ParameterSetSlot(codec, type) >= 0 ||
           (codec == device_frame::kH265 && (type == kH265PrefixSei || type == kH265SuffixSei));
}

void AppendUnit(std::vector<uint8_t>* out, const uint8_t* data, size_t size) {
    out->insert(out->end(), kStartCode, kStartCode + 4);
    out->insert(out->end(), data, data + size);
}

// Measured step from the previous sample when plausible (above 0, at most
// five nominal steps), else the nominal step.
int64_t StepOf(uint32_t from_ms, uint32_t to_ms, int64_t clock, int64_t nominal) {
    const int64_t measured = int64_t{static_cast<uint32_t>(to_ms - from_ms)} * clock / 1000;
    return measured > 0 && measured <= 5 * nominal ? measured : nominal;
}

}  // namespace

CMp4Recorder::CMp4Recorder() = default;

CMp4Recorder::~CMp4Recorder() {
    Stop();
}

void CMp4Recorder::SetMediaInfo(int width, int height, int /*frame_rate*/, const uint8_t* sps,
                                size_t sps_length, const uint8_t* pps, size_t pps_length) {
    std::lock_guard<std::mutex> guard(lock_);
    width_ = width;
    height_ = height;
    parameter_sets_[1].assign(sps, sps ? sps + sps_length : sps);
    parameter_sets_[2].assign(pps, pps ? pps + pps_length : pps);
}

void CMp4Recorder::SetFileName(std::u16string_view name) {
    std::lock_guard<std::mutex> guard(lock_);
    file_name_ = name;
    armed_ = false;
}

bool CMp4Recorder::Start() {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) {
        stopped_ = false;
        split_counter_ = 0;
        audio_pending_ = true;
        armed_ = true;
    }
    return true;
}

bool CMp4Recorder::Stop() {
    std::lock_guard<std::mutex> guard(lock_);
    stopped_ = true;
    CloseFile();
    return true;
}

bool CMp4Recorder::IsRunning() const {
    std::lock_guard<std::mutex> guard(lock_);
    return !stopped_;
}

int CMp4Recorder::InputFrame(const DeviceFrameHeader& header, const uint8_t* payload,
                             uint32_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_ || !armed_ || device_frame::IsMetadata(header)) {
        return 0;
    }
    if (payload == nullptr) {
        length = 0;
    }
    return device_frame::IsAudio(header) ? InputAudio(header, payload, length)
                                         : InputVideo(header, payload, length);
}

int CMp4Recorder::InputVideo(const DeviceFrameHeader& header, const uint8_t* payload,
                             uint32_t length) {
    if (file_.IsOpen()) {
        if (SameVideoFormat(header, saved_video_) &&
            !(device_frame::IsKeyFrame(header) && ParameterSetsChanged(header, payload, length))) {
            return WriteVideoSample(header, payload, length);
        }
        CloseFile();
        if (stopped_) {
            return -1;
        }
    }
    if (!device_frame::IsKeyFrame(header)) {
        return 0;
    }
    return OpenFile(header, payload, length);
}

int CMp4Recorder::OpenFile(const DeviceFrameHeader& header, const uint8_t* payload,
                           uint32_t length) {
    const auto name = NumberedFileName(file_name_, u".mp4", u".MP4", split_counter_);
    if (!name) {
        return -1;
    }
    ++split_counter_;
    width_ = header.format.width;
    height_ = header.size.height;
    const bool h26x = IsH26x(header.codec);
    if (h26x && !TakeParameterSets(header, payload, length)) {
        std::fputs("set mp4 media info err!\n", stdout);
        return -1;
    }
    const auto path = PathOf(*name);
    if (!path || !file_.Open(*path)) {
        return Fail("ERROR:Open file failed.\n", -2);
    }
    audio_pending_ = true;
    audio_track_ = -1;
    video_started_ = false;
    video_track_ = h26x ? AddVideoTrack(header) : -1;
    if (h26x && video_track_ < 0) {
        std::fputs("add video track failed.\n", stdout);
    }
    saved_video_ = header;
    return WriteVideoSample(header, payload, length);
}

bool CMp4Recorder::TakeParameterSets(const DeviceFrameHeader& header, const uint8_t* payload,
                                     uint32_t length) {
    if (saved_video_.codec != 0 && saved_video_.codec != header.codec) {
        for (auto& set : parameter_sets_) {
            set.clear();
        }
    }
    NalUnitReader reader(payload, length, header.codec);
    NalUnit unit;
    while (reader.Next(&unit)) {
        const int slot = ParameterSetSlot(header.codec, unit.type);
        if (slot >= 0) {
            parameter_sets_[slot].assign(unit.data, unit.data + unit.size);
        }
    }
    if (header.codec == device_frame::kH265) {
        const std::vector<uint8_t>& sps = parameter_sets_[1];
        return !parameter_sets_[0].empty() && H265SpsWithinLimits(sps.data(), sps.size()) &&
               !parameter_sets_[2].empty();
    }
    return !parameter_sets_[1].empty() && !parameter_sets_[2].empty();
}

bool CMp4Recorder::ParameterSetsChanged(const DeviceFrameHeader& header, const uint8_t* payload,
                                        uint32_t length) const {
    if (!IsH26x(header.codec) || video_track_ < 0) {
        return false;
    }
    NalUnitReader reader(payload, length, header.codec);
    NalUnit unit;
    while (reader.Next(&unit)) {
        const int slot = ParameterSetSlot(header.codec, unit.type);
        if (slot >= 0 && !std::equal(unit.data, unit.data + unit.size,
                                     parameter_sets_[slot].begin(), parameter_sets_[slot].end())) {
            return true;
        }
    }
    return false;
}

int CMp4Recorder::AddVideoTrack(const DeviceFrameHeader& header) {
    StreamSpec spec;
    const bool h265 = header.codec == device_frame::kH265;
    spec.codec = h265 ? StreamCodec::kH265 : StreamCodec::kH264;
    spec.tag = h265 ? FourCc('h', 'v', 'c', '1') : 0;
    spec.width = width_;
    spec.height = height_;
    for (size_t slot = h265 ? 0 : 1; slot < parameter_sets_.size(); ++slot) {
        AppendUnit(&spec.extradata, parameter_sets_[slot].data(), parameter_sets_[slot].size());
    }
    spec.time_base_den = kVideoClock;
    return file_.AddStream(spec);
}

bool CMp4Recorder::BuildSample(const DeviceFrameHeader& header, const uint8_t* payload,
                               uint32_t length, const uint8_t** data, size_t* size) {
    bool any = false;
    bool left_out = false;
    NalUnitReader scan(payload, length, header.codec);
    NalUnit unit;
    while (scan.Next(&unit)) {
        any = true;
        left_out = left_out || LeftOutOfSample(header.codec, unit.type);
    }
    if (!left_out) {
        *data = payload;
        *size = length;
        return any;
    }
    sample_.clear();
    NalUnitReader reader(payload, length, header.codec);
    while (reader.Next(&unit)) {
        if (!LeftOutOfSample(header.codec, unit.type)) {
            AppendUnit(&sample_, unit.data, unit.size);
        }
    }
    *data = sample_.data();
    *size = sample_.size();
    return !sample_.empty();
}

int CMp4Recorder::WriteVideoSample(const DeviceFrameHeader& header, const uint8_t* payload,
                                   uint32_t length) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (video_track_ < 0 || !BuildSample(header, payload, length, &data, &size)) {
        return 0;
    }
    const int64_t nominal = kVideoClock / FrameRateOf(header);
    const int64_t dts =
        video_started_
            ? last_video_dts_ + StepOf(last_video_ms_, header.timestamp_ms, kVideoClock, nominal)
            : 0;
    if (!file_.Write(video_track_, data, size, dts, nominal, device_frame::IsKeyFrame(header))) {
        return Fail("ERROR:Write file failed.\n", -1);
    }
    video_started_ = true;
    last_video_ms_ = header.timestamp_ms;
    last_video_dts_ = dts;
    return 0;
}

int CMp4Recorder::InputAudio(const DeviceFrameHeader& header, const uint8_t* payload,
                             uint32_t length) {
    if (!audio_pending_ && !SameAudioFormat(header, saved_audio_)) {
        CloseFile();
        if (stopped_) {
            return -1;
        }
        audio_pending_ = true;
        saved_audio_ = header;
    }
    if (audio_pending_ && file_.IsOpen()) {
        const int result = AddAudioTrack(header, payload, length);
        if (result != 0 || !file_.IsOpen()) {
            return result;
        }
        saved_audio_ = header;
        audio_started_ = false;
        audio_pending_ = false;
    }
    return WriteAudioSample(header, payload, length);
}

int CMp4Recorder::AddAudioTrack(const DeviceFrameHeader& header, const uint8_t* payload,
                                uint32_t length) {
    StreamSpec spec;
    spec.sample_rate = header.size.sample_rate;
    spec.channels = ChannelsOf(header);
    int failure = -5;
    switch (header.codec) {
        case device_frame::kG711A:
            spec.codec = StreamCodec::kAlaw;
            failure = -4;
            break;
        case device_frame::kG711U:
            spec.codec = StreamCodec::kUlaw;
            break;
        case device_frame::kAac: {
            AdtsHeader adts;
            if (!ReadAdtsHeader(payload, length, &adts)) {
                return failure;
            }
            const auto config = AudioSpecificConfig(adts);
            spec.codec = StreamCodec::kAac;
            spec.sample_rate = static_cast<int>(adts.sample_rate);
            spec.channels = adts.channel_config != 0 ? adts.channel_config : spec.channels;
            spec.frame_size = kAacFrameSamples;
            spec.extradata.assign(config.begin(), config.end());
            break;
        }
        default:
            audio_track_ = -1;
            return 0;
    }
    if (spec.sample_rate <= 0) {
        return failure;
    }
    spec.time_base_den = spec.sample_rate;
    audio_track_ = file_.AddStream(spec);
    if (audio_track_ < 0) {
        if (file_.HasFailed()) {
            return Fail("ERROR:Write file failed.\n", -1);
        }
        // The file's tracks are fixed already: the next key frame opens a
        // file that has both.
        CloseFile();
        return stopped_ ? -1 : 0;
    }
    audio_rate_ = spec.sample_rate;
    return 0;
}

int CMp4Recorder::WriteAudioSample(const DeviceFrameHeader& header, const uint8_t* payload,
                                   uint32_t length) {
    if (!file_.IsOpen() || audio_track_ < 0) {
        return 0;
    }
    const bool aac = header.codec == device_frame::kAac;
    const int64_t dts = audio_started_
                            ? last_audio_dts_ + (aac ? AacStep(header) : last_audio_samples_)
                            : AudioStartOf(header);
    const int64_t samples =
        aac ? WriteAacFrames(payload, length, dts) : WriteG711(header, payload, length, dts);
    if (samples < 0) {
        return Fail("ERROR:Write file failed.\n", -1);
    }
    if (samples > 0) {
        audio_started_ = true;
        last_audio_ms_ = header.timestamp_ms;
        last_audio_dts_ = dts;
        last_audio_samples_ = samples;
    }
    return 0;
}

// The latest picture's time plus how far the block's stamp lies from that
// picture's, kept between the file's start and the end of that picture. A
// block comes within moments of its picture: a stamp further off, on either
// side, is of another clock, and the block goes where the picture ends.
int64_t CMp4Recorder::AudioStartOf(const DeviceFrameHeader& header) const {
    if (!video_started_) {
        return 0;
    }
    const int64_t picture_end = last_video_dts_ + kVideoClock / FrameRateOf(saved_video_);
    // The difference of two stamps of one 32-bit clock, across its wrap.
    const int32_t from_picture_ms = static_cast<int32_t>(header.timestamp_ms - last_video_ms_);
    const int64_t start = std::abs(int64_t{from_picture_ms}) <= kSameClockMs
                              ? last_video_dts_ + int64_t{from_picture_ms} * kVideoClock / 1000
                              : picture_end;
    return std::clamp<int64_t>(start, 0, picture_end) * audio_rate_ / kVideoClock;
}

int64_t CMp4Recorder::AacStep(const DeviceFrameHeader& header) const {
    // At least one sample past the previous payload's last frame.
    const int64_t step =
        StepOf(last_audio_ms_, header.timestamp_ms, audio_rate_, last_audio_samples_);
    return std::max<int64_t>(step, last_audio_samples_ - kAacFrameSamples + 1);
}

int64_t CMp4Recorder::WriteAacFrames(const uint8_t* payload, uint32_t length, int64_t dts) {
    AdtsReader reader(payload, length);
    AacFrame frame;
    AdtsHeader adts;
    int64_t written = 0;
    while (reader.Next(&frame, &adts)) {
        if (!file_.Write(audio_track_, frame.data, frame.size, dts + written, kAacFrameSamples,
                         true)) {
            return -1;
        }
        written += kAacFrameSamples;
    }
    return written;
}

int64_t CMp4Recorder::WriteG711(const DeviceFrameHeader& header, const uint8_t* payload,
                                uint32_t length, int64_t dts) {
    // One sample a byte and channel; the container times PCM by its sample count.
    const int64_t samples = length / ChannelsOf(header);
    if (samples > 0 &&
        !file_.Write(audio_track_, payload, samples * ChannelsOf(header), dts, samples, true)) {
        return -1;
    }
    return samples;
}

void CMp4Recorder::CloseFile() {
    const bool written = file_.Close();
    video_track_ = -1;
    audio_track_ = -1;
    if (!written) {
        std::fputs("ERROR:Write file failed.\n", stdout);
        stopped_ = true;
    }
}

int CMp4Recorder::Fail(const char* text, int result) {
    std::fputs(text, stdout);
    file_.Close();
    video_track_ = -1;
    audio_track_ = -1;
    stopped_ = true;
    return result;
}
