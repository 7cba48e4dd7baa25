/*
 * Turns device frames into samples of numbered MP4 files, one file at a time through a
 * MediaFileWriter. Only a video key frame opens a file; frames that come while none is open are
 * dropped without an error. The video track is declared at the opening, the audio track at the
 * first audio frame that tells enough. A new format, changed parameter sets or a file near its
 * size limit closes the file, and a key frame opens the next. Sample times do not copy the
 * device's millisecond stamps: each builds on the sample before it, so the state of the last
 * written sample moves only after a successful write.
 */
#include "control/record/mp4_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "control/record/adts.h"
#include "control/record/frame_block.h"
#include "control/record/h265_sps_limits.h"
#include "control/record/nal_units.h"
#include "control/record/record_file_name.h"
#include "netsdk/wire/frame_header.h"

namespace record {

namespace {

constexpr int64_t kVideoClock = 90000;
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
// The shortest start code, which every unit follows.
constexpr ptrdiff_t kShortStartCode = 3;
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
        // Works because the three types are consecutive numbers: the SPS, one above the VPS, gets
        // slot 1.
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
    // The 32-bit subtraction carries over the wrap of the stamp: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // A stamp that went back gives a huge step and so the nominal one. At a clock of 90000 and a
    // nominal step of 3600, 40 ms gives 3600, while 300 ms gives 27000, above the bound of 18000,
    // and counts as 3600.
    const int64_t measured = int64_t{static_cast<uint32_t>(to_ms - from_ms)} * clock / 1000;
    return measured > 0 && measured <= 5 * nominal ? measured : nominal;
}

}  // namespace

// No VPS is given here: slot 0 stays empty until a key frame brings one, and no H.265 file opens
// before that.
Mp4Writer::Mp4Writer(const Mp4MediaInfo& info) : width_(info.width), height_(info.height) {
    parameter_sets_[1] = info.sps;
    parameter_sets_[2] = info.pps;
}

Mp4Writer::~Mp4Writer() = default;

bool Mp4Writer::Begin(const std::u16string& name) {
    // The close comes before the name and the counter change: a file that has not taken its name
    // yet may still ask for the next free one, which is made from both.
    const bool closed = CloseFile();
    file_name_ = name;
    split_counter_ = 0;
    audio_pending_ = true;
    return closed;
}

bool Mp4Writer::End() {
    return CloseFile();
}

size_t Mp4Writer::HeldBytes() const {
    return file_.HeldBytes();
}

bool Mp4Writer::Write(const RecordFrame& frame) {
    const uint8_t* payload = frame.payload.data();
    const auto length = static_cast<uint32_t>(frame.payload.size());
    return device_frame::IsAudio(frame.header) ? WriteAudio(frame.header, payload, length)
                                               : WriteVideo(frame.header, payload, length);
}

bool Mp4Writer::WriteVideo(const DeviceFrameHeader& header, const uint8_t* payload,
                           uint32_t length) {
    const bool key = device_frame::IsKeyFrame(header);
    if (file_.IsOpen()) {
        // Parameter sets and the size limit are looked at on key frames only, since only such a
        // frame can open the next file. A new format closes the file at any frame; the pictures up
        // to the next key frame are then left out.
        if (SameVideoFormat(header, saved_video_) &&
            !(key && (ParameterSetsChanged(header, payload, length) || file_.NearItsLimit()))) {
            return WriteVideoSample(header, payload, length);
        }
        if (!CloseFile()) {
            return false;
        }
    }
    return !key || OpenFile(header, payload, length);
}

// A key frame that cannot open a file is skipped: the next one tries the
// next number.
bool Mp4Writer::OpenFile(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length) {
    const auto name = NumberedFileName(file_name_, u".mp4", u".MP4", split_counter_);
    if (!name) {
        return true;
    }
    ++split_counter_;
    width_ = header.format.width;
    height_ = header.size.height;
    const bool h26x = IsH26x(header.codec);
    if (h26x && !TakeParameterSets(header, payload, length)) {
        std::fputs("set mp4 media info err!\n", stdout);
        return true;
    }
    // The counter moves on with each name tried: the name made with 0 leaves it at 1, and if that
    // name is taken, the one made with 1 leaves it at 2. The call may come after this method has
    // returned, so it uses the members as they are then.
    if (!file_.OpenFirstFree(*name, [this] {
            return NumberedFileName(file_name_, u".mp4", u".MP4", split_counter_++);
        })) {
        return Fail("ERROR:Open file failed.\n");
    }
    audio_pending_ = true;
    audio_track_ = -1;
    video_started_ = false;
    // With another codec the file opens without a video track, and its pictures are left out.
    video_track_ = h26x ? AddVideoTrack(header) : -1;
    if (h26x && video_track_ < 0) {
        std::fputs("add video track failed.\n", stdout);
    }
    // Saved only now: TakeParameterSets above needs the codec of the file before to tell whether
    // the old sets still apply.
    saved_video_ = header;
    return WriteVideoSample(header, payload, length);
}

bool Mp4Writer::TakeParameterSets(const DeviceFrameHeader& header, const uint8_t* payload,
                                  uint32_t length) {
    // Sets of another codec would be taken for this one's where the key frame lacks its own. While
    // the saved codec is 0, the sets given to the constructor stay.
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
            // A later unit of the same kind replaces the earlier one; a kind missing from this
            // frame keeps the set known before.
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

bool Mp4Writer::ParameterSetsChanged(const DeviceFrameHeader& header, const uint8_t* payload,
                                     uint32_t length) const {
    if (!IsH26x(header.codec) || video_track_ < 0) {
        return false;
    }
    NalUnitReader reader(payload, length, header.codec);
    NalUnit unit;
    while (reader.Next(&unit)) {
        const int slot = ParameterSetSlot(header.codec, unit.type);
        // Compares length and bytes with the sets in the file's sample description, which cannot
        // change within the file. A key frame without parameter sets counts as unchanged.
        if (slot >= 0 && !std::equal(unit.data, unit.data + unit.size,
                                     parameter_sets_[slot].begin(), parameter_sets_[slot].end())) {
            return true;
        }
    }
    return false;
}

int Mp4Writer::AddVideoTrack(const DeviceFrameHeader& header) {
    StreamSpec spec;
    const bool h265 = header.codec == device_frame::kH265;
    spec.codec = h265 ? StreamCodec::kH265 : StreamCodec::kH264;
    // An "hvc1" entry promises that the parameter sets are in the sample description alone, which
    // is why the samples must leave them out.
    spec.tag = h265 ? FourCc('h', 'v', 'c', '1') : 0;
    spec.width = width_;
    spec.height = height_;
    // H.264 starts at slot 1: the unused VPS slot would put a start code with nothing after it
    // into the extradata.
    for (size_t slot = h265 ? 0 : 1; slot < parameter_sets_.size(); ++slot) {
        AppendUnit(&spec.extradata, parameter_sets_[slot].data(), parameter_sets_[slot].size());
    }
    spec.time_base_den = kVideoClock;
    return file_.AddStream(spec);
}

// Where the units left out lie only before and after the others (parameter
// sets first, a suffix SEI last), the sample is that stretch of the payload
// itself; only units left out between others make a copy.
bool Mp4Writer::BuildSample(const DeviceFrameHeader& header, const uint8_t* payload,
                            uint32_t length, std::vector<uint8_t>* copy, const uint8_t** data,
                            size_t* size) {
    const uint8_t* from = nullptr;  // the first kept unit's start code
    const uint8_t* to = nullptr;    // the last kept unit's end
    bool left_out = false;
    bool left_out_after_kept = false;  // since the last kept unit
    bool left_out_between = false;
    NalUnitReader scan(payload, length, header.codec);
    NalUnit unit;
    while (scan.Next(&unit)) {
        if (LeftOutOfSample(header.codec, unit.type)) {
            left_out = true;
            left_out_after_kept = from != nullptr;
            continue;
        }
        // Once set, this stays set. SPS, PPS, slice leaves it false, as nothing was kept before
        // the sets; slice, SEI, slice in H.265 sets it at the second slice.
        left_out_between = left_out_between || left_out_after_kept;
        // The reader's units begin after their start code, so three bytes back is still within the
        // payload. The extra zero of a four-byte code is not needed.
        from = from != nullptr ? from : unit.data - kShortStartCode;
        to = unit.data + unit.size;
    }
    // Nothing but left out units, or no unit at all: there is no sample to write.
    if (from == nullptr) {
        return false;
    }
    if (!left_out) {
        *data = payload;
        *size = length;
        return true;
    }
    if (!left_out_between) {
        *data = from;
        *size = static_cast<size_t>(to - from);
        return true;
    }
    // The result now points into the caller's copy, which must live until the sample is written;
    // in the cases above it points into the payload.
    NalUnitReader reader(payload, length, header.codec);
    while (reader.Next(&unit)) {
        if (!LeftOutOfSample(header.codec, unit.type)) {
            AppendUnit(copy, unit.data, unit.size);
        }
    }
    *data = copy->data();
    *size = copy->size();
    return true;
}

bool Mp4Writer::WriteVideoSample(const DeviceFrameHeader& header, const uint8_t* payload,
                                 uint32_t length) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::vector<uint8_t> copy;  // goes with the call: a frame's copy is not kept
    // A picture left out changes no timing state, so the next step is measured from the last
    // picture written.
    if (video_track_ < 0 || !BuildSample(header, payload, length, &copy, &data, &size)) {
        return true;
    }
    // The nominal step is also the duration given to the muxer: 3600 at 25 pictures a second. The
    // first picture of each file is at 0.
    const int64_t nominal = kVideoClock / FrameRateOf(header);
    const int64_t dts =
        video_started_
            ? last_video_dts_ + StepOf(last_video_ms_, header.timestamp_ms, kVideoClock, nominal)
            : 0;
    if (!file_.Write(video_track_, data, size, dts, nominal, device_frame::IsKeyFrame(header))) {
        return WriteFailed(header, payload, length);
    }
    // From here on the file counts as holding a picture, which AudioStartOf and WriteFailed rely
    // on.
    video_started_ = true;
    last_video_ms_ = header.timestamp_ms;
    last_video_dts_ = dts;
    return true;
}

bool Mp4Writer::WriteAudio(const DeviceFrameHeader& header, const uint8_t* payload,
                           uint32_t length) {
    // A declared track cannot change its format, so the file ends here. Audio is then dropped
    // until a key frame opens a file, where the track is declared anew.
    if (!audio_pending_ && !SameAudioFormat(header, saved_audio_)) {
        if (!CloseFile()) {
            return false;
        }
        audio_pending_ = true;
        saved_audio_ = header;
    }
    if (audio_pending_ && file_.IsOpen()) {
        const AudioTrack track = AddAudioTrack(header, payload, length);
        // With kNotYet the audio stays pending and the next audio frame tries again. A closed file
        // also leaves it pending, for the file to come.
        if (track != AudioTrack::kSettled || !file_.IsOpen()) {
            return track != AudioTrack::kEnded;
        }
        saved_audio_ = header;
        audio_started_ = false;
        audio_pending_ = false;
    }
    return WriteAudioSample(header, payload, length);
}

Mp4Writer::AudioTrack Mp4Writer::AddAudioTrack(const DeviceFrameHeader& header,
                                               const uint8_t* payload, uint32_t length) {
    StreamSpec spec;
    spec.sample_rate = header.size.sample_rate;
    spec.channels = ChannelsOf(header);
    switch (header.codec) {
        case device_frame::kG711A:
            spec.codec = StreamCodec::kAlaw;
            break;
        case device_frame::kG711U:
            spec.codec = StreamCodec::kUlaw;
            break;
        case device_frame::kAac: {
            AdtsHeader adts;
            if (!ReadAdtsHeader(payload, length, &adts)) {
                // Without a readable ADTS header neither the rate nor the decoder configuration is
                // known, and the track cannot be declared later with better values.
                return AudioTrack::kNotYet;
            }
            const auto config = AudioSpecificConfig(adts);
            spec.codec = StreamCodec::kAac;
            spec.sample_rate = static_cast<int>(adts.sample_rate);
            // A channel configuration of 0 gives no channel count, so the device header's count
            // stays.
            spec.channels = adts.channel_config != 0 ? adts.channel_config : spec.channels;
            spec.frame_size = kAacFrameSamples;
            spec.extradata.assign(config.begin(), config.end());
            break;
        }
        default:
            audio_track_ = -1;  // its frames are left out
            return AudioTrack::kSettled;
    }
    if (spec.sample_rate <= 0) {
        return AudioTrack::kNotYet;
    }
    // Audio times count samples, so a step between payloads is simply a number of samples.
    spec.time_base_den = spec.sample_rate;
    audio_track_ = file_.AddStream(spec);
    if (audio_track_ < 0) {
        // AddStream gives -1 for two reasons: after a write error the failure is reported, while
        // settled streams only end this file.
        if (file_.HasFailed()) {
            Fail("ERROR:Write file failed.\n");
            return AudioTrack::kEnded;
        }
        // The file's tracks are fixed already: the next key frame opens a
        // file that has both.
        return CloseFile() ? AudioTrack::kSettled : AudioTrack::kEnded;
    }
    audio_rate_ = spec.sample_rate;
    return AudioTrack::kSettled;
}

bool Mp4Writer::WriteAudioSample(const DeviceFrameHeader& header, const uint8_t* payload,
                                 uint32_t length) {
    if (!file_.IsOpen() || audio_track_ < 0) {
        return true;
    }
    const bool aac = header.codec == device_frame::kAac;
    const int64_t dts = audio_started_
                            ? last_audio_dts_ + (aac ? AacStep(header) : last_audio_samples_)
                            : AudioStartOf(header);
    // Both give the samples written, 0 when the payload held none, or -1 when a write failed. With
    // 0 the timing state stays as it was.
    const int64_t samples =
        aac ? WriteAacFrames(payload, length, dts) : WriteG711(header, payload, length, dts);
    if (samples < 0) {
        return WriteFailed(header, payload, length);
    }
    if (samples > 0) {
        audio_started_ = true;
        last_audio_ms_ = header.timestamp_ms;
        last_audio_dts_ = dts;
        last_audio_samples_ = samples;
    }
    return true;
}

int64_t Mp4Writer::AudioStartOf(const DeviceFrameHeader& header) const {
    if (!video_started_) {
        return 0;
    }
    const int64_t picture_end = last_video_dts_ + kVideoClock / FrameRateOf(saved_video_);
    // The difference of two stamps of one 32-bit clock, across its wrap.
    const int32_t from_picture_ms = static_cast<int32_t>(header.timestamp_ms - last_video_ms_);
    const int64_t start = std::abs(int64_t{from_picture_ms}) <= kSameClockMs
                              ? last_video_dts_ + int64_t{from_picture_ms} * kVideoClock / 1000
                              : picture_end;
    // Sound starts neither before the file nor after the end of the last picture. With that
    // picture at 9000 and 100 ms, 25 pictures a second and a rate of 8000, sound stamped 120 ms
    // starts at 10800, which is sample 960; sound stamped 200 ms is held to 12600, sample 1120.
    return std::clamp<int64_t>(start, 0, picture_end) * audio_rate_ / kVideoClock;
}

int64_t Mp4Writer::AacStep(const DeviceFrameHeader& header) const {
    // At least one sample past the previous payload's last frame.
    const int64_t step =
        StepOf(last_audio_ms_, header.timestamp_ms, audio_rate_, last_audio_samples_);
    // The muxer needs rising times within a track. After a payload of two frames of 1024 samples,
    // the last one began 1024 after the payload's start, so the step is at least 1025 however
    // close the stamps are.
    return std::max<int64_t>(step, last_audio_samples_ - kAacFrameSamples + 1);
}

int64_t Mp4Writer::WriteAacFrames(const uint8_t* payload, uint32_t length, int64_t dts) {
    AdtsReader reader(payload, length);
    AacFrame frame;
    AdtsHeader adts;
    int64_t written = 0;
    while (reader.Next(&frame, &adts)) {
        // A payload may hold several frames; each becomes a sample of its own, placed right after
        // the one before, and a key sample.
        if (!file_.Write(audio_track_, frame.data, frame.size, dts + written, kAacFrameSamples,
                         true)) {
            return -1;
        }
        written += kAacFrameSamples;
    }
    return written;
}

int64_t Mp4Writer::WriteG711(const DeviceFrameHeader& header, const uint8_t* payload,
                             uint32_t length, int64_t dts) {
    // One sample a byte and channel; the container times PCM by its sample count.
    const int64_t samples = length / ChannelsOf(header);
    // Multiplying back drops an incomplete last sample: 321 bytes in two channels give 160 samples
    // and 320 bytes.
    if (samples > 0 &&
        !file_.Write(audio_track_, payload, samples * ChannelsOf(header), dts, samples, true)) {
        return -1;
    }
    return samples;
}

bool Mp4Writer::CloseFile() {
    // The error is read after the close, because writing the held packets and the index can itself
    // reach the size limit.
    const bool written = file_.Close();
    video_track_ = -1;
    audio_track_ = -1;
    // A file that may grow no more ends where it could; the recording goes on.
    if (!written && file_.Error() != EFBIG) {
        std::fputs("ERROR:Write file failed.\n", stdout);
        return false;
    }
    return true;
}

bool Mp4Writer::WriteFailed(const DeviceFrameHeader& header, const uint8_t* payload,
                            uint32_t length) {
    // A file that could not take a single picture leaves nothing to go on with.
    if (file_.Error() != EFBIG || !video_started_) {
        return Fail("ERROR:Write file failed.\n");
    }
    // The writer keeps its first error, EFBIG here, so CloseFile does not take this for a failure.
    CloseFile();
    // A key frame that did not fit opens the next file and is written there. OpenFile clears
    // video_started_, so if that file cannot take it either, the check above ends the recursion.
    // Other frames are dropped.
    const bool key = !device_frame::IsAudio(header) && device_frame::IsKeyFrame(header);
    return !key || OpenFile(header, payload, length);
}

bool Mp4Writer::Fail(const char* text) {
    std::fputs(text, stdout);
    // The result of the close does not matter, as failure is reported anyway. A later key frame
    // may still open a new file.
    file_.Close();
    video_track_ = -1;
    audio_track_ = -1;
    return false;
}

}  // namespace record
