// The MP4 recorder against ffprobe and ffmpeg: device frames made from the
// H.264 and H.265 fixtures with A-law, mu-law and AAC audio become MP4 files
// whose streams, sample entries, frame counts, key flags, pictures and sound
// match the sources; splitting, the first key frame, frame rate 0, large
// parameter sets, files that cannot be created or written, a disk that
// fills, how often a file is synced, recordings whose process is killed, and
// sound that starts late (placed where it came, the file written anew with
// it beside the old one).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

#include "control/record/file_output.h"
#include "control/record/hidden_copies.h"
#include "control/record/mp4_boxes.h"
#include "control/record/mp4_recorder.h"
#include "control/record/recoverable_mp4.h"
#include "tests/control/record/disk_stand_in.h"
#include "tests/control/record/record_test_util.h"
#include "tests/control/record/share_rename.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/mp4_box_walk.h"

namespace record_test {
namespace {

int Feed(CMp4Recorder& recorder, const std::vector<Frame>& frames) {
    int worst = 0;
    for (const Frame& frame : frames) {
        const int result = recorder.InputFrame(frame.header, frame.payload.data(),
                                               static_cast<uint32_t>(frame.payload.size()));
        worst = std::min(worst, result);
    }
    return worst;
}

std::string SourceOf(const VideoSource& video) {
    return FixturePath(video.folder, std::string(video.name) + "." + video.extension);
}

std::string RawFormatOf(const AudioSource& audio) {
    return audio.codec == 3 ? "alaw" : audio.codec == 4 ? "mulaw" : "";
}

using test_support::TopLevelBoxes;

// Offset and size of the file's first top-level box of the type; size 0
// when it has none.
std::pair<size_t, size_t> TopLevelBox(const Bytes& file, const char* type) {
    for (const test_support::Mp4Box& box : TopLevelBoxes(file)) {
        if (box.type == type) {
            return {box.at, box.size};
        }
    }
    return {0, 0};
}

// The top-level box types, as "ftyp free mdat moov".
std::string TopLevelTypes(const std::string& path) {
    std::string types;
    for (const test_support::Mp4Box& box : TopLevelBoxes(ReadFile(path))) {
        types += (types.empty() ? "" : " ") + box.type;
    }
    return types;
}

// The frames recorded into the folder under the name, from Start to Stop.
void Record(CMp4Recorder& recorder, const TempDir& dir, const std::vector<Frame>& frames,
            const std::string& name = "rec.mp4") {
    recorder.SetFileName(dir.wide(name));
    ASSERT_TRUE(recorder.Start());
    EXPECT_EQ(Feed(recorder, frames), 0);
    EXPECT_TRUE(recorder.IsRunning());
    EXPECT_TRUE(StopAndFinish(recorder));
}

class Mp4RecorderTest : public ::testing::Test {
protected:
    void Record(const std::vector<Frame>& frames, const std::string& name = "rec.mp4") {
        record_test::Record(recorder_, dir_, frames, name);
    }

    // The first frame, a key frame whose parameter sets cannot be used, is
    // refused with the recorder's message; the file starts at the next number
    // with the following 25 pictures.
    void ExpectSkippedForTheNextNumber(const std::vector<Frame>& video) {
        recorder_.SetFileName(dir_.wide("rec.mp4"));
        recorder_.Start();
        testing::internal::CaptureStdout();
        Feed(recorder_, Slice(video, 0, 1));
        recorder_.Drain();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "set mp4 media info err!\n");
        EXPECT_TRUE(recorder_.IsRunning());
        EXPECT_EQ(Feed(recorder_, Slice(video, 1, 50)), 0);
        recorder_.Stop();
        ASSERT_EQ(dir_.Files(), std::vector<std::string>{"rec-1.mp4"});
        EXPECT_EQ(ProbeStreams(dir_.file("rec-1.mp4"))[0]["nb_frames"], "25");
    }

    TempDir dir_;
    CMp4Recorder recorder_;
};

struct Mp4Case {
    const char* label;
    const VideoSource* video;
    const AudioSource* audio;  // null: video only
    const char* video_codec;
    const char* video_tag;
    const char* audio_codec;
    const char* audio_tag;
    int rounds = 1;              // of the two seconds of video
    uint32_t sound_from_ms = 0;  // the sound from then to the video's end
};

void PrintTo(const Mp4Case& c, std::ostream* out) {
    *out << c.label;
}

// The case's frames recorded into the folder make one file whose streams
// read back as the sources: pictures, key flags, sound and where it starts.
void ExpectRecordedAsTheSources(CMp4Recorder& recorder, const TempDir& dir, const Mp4Case& c) {
    const uint32_t end_ms = 2000 * c.rounds;
    const std::vector<Frame> video = Repeat(VideoFrames(*c.video, 0), c.rounds, 2000);
    const std::vector<Frame> audio =
        c.audio ? Sound(*c.audio, c.sound_from_ms, end_ms) : std::vector<Frame>{};
    Record(recorder, dir, Interleave(video, audio));

    ASSERT_EQ(dir.Files(), std::vector<std::string>{"rec-0.mp4"});
    const std::string file = dir.file("rec-0.mp4");
    EXPECT_EQ(DecodeErrors(file), "");
    EXPECT_EQ(ProbeFormat(file)["tags_major_brand"], "isom");
    // A plain MP4 once stopped: its index at the end.
    const std::string types = TopLevelTypes(file);
    EXPECT_EQ(types.rfind("ftyp", 0), 0u) << types;
    EXPECT_EQ(types.substr(types.size() - 4), "moov") << types;

    std::vector<Fields> streams = ProbeStreams(file);
    ASSERT_EQ(streams.size(), c.audio ? 2u : 1u);
    Fields v = streams[0];
    EXPECT_EQ(v["codec_name"], c.video_codec);
    EXPECT_EQ(v["codec_tag_string"], c.video_tag);
    EXPECT_EQ(v["width"], std::to_string(c.video->width));
    EXPECT_EQ(v["height"], std::to_string(c.video->height));
    EXPECT_EQ(v["nb_frames"], std::to_string(video.size()));
    EXPECT_EQ(v["time_base"], "1/90000");
    // One sample per picture, 40 ms (3600 ticks) each.
    EXPECT_EQ(v["duration_ts"], std::to_string(video.size() * 3600));
    EXPECT_EQ(v["avg_frame_rate"], "25/1");

    // Pictures as the elementary stream's, key flags only on key frames.
    const std::vector<std::string> source = VideoFrameMd5(SourceOf(*c.video));
    std::vector<std::string> pictures;
    for (int round = 0; round < c.rounds; ++round) {
        pictures.insert(pictures.end(), source.begin(), source.end());
    }
    EXPECT_EQ(VideoFrameMd5(file), pictures);
    const std::vector<std::string> flags = PacketFlags(file, "v");
    ASSERT_EQ(flags.size(), video.size());
    for (size_t i = 0; i < video.size(); ++i) {
        EXPECT_EQ(flags[i][0] == 'K', video[i].header.frame_type == 1) << "packet " << i;
    }

    if (c.audio) {
        Fields a = streams[1];
        EXPECT_EQ(a["codec_name"], c.audio_codec);
        EXPECT_EQ(a["codec_tag_string"], c.audio_tag);
        EXPECT_EQ(a["sample_rate"], std::to_string(c.audio->sample_rate));
        EXPECT_EQ(a["channels"], "1");
        Bytes fed;
        for (const Frame& block : audio) {
            fed.insert(fed.end(), block.payload.begin(), block.payload.end());
        }
        const std::string raw = dir.file(std::string("fed.") + c.audio->extension);
        WriteFile(raw, fed);
        EXPECT_EQ(AudioMd5(file), AudioMd5(raw, RawFormatOf(*c.audio)));

        // The sound starts where the picture stood when it came, and the two end together.
        const double sound_from = c.sound_from_ms / 1000.0;
        EXPECT_NEAR(std::atof(a["start_time"].c_str()), sound_from, 0.001);
        const PacketSpan pictures_span = SpanOf(file, "v");
        const PacketSpan sound_span = SpanOf(file, "a");
        EXPECT_NEAR(pictures_span.start, 0, 0.001);
        EXPECT_NEAR(pictures_span.end, end_ms / 1000.0, 0.001);
        EXPECT_NEAR(sound_span.start, sound_from, 0.001);
        EXPECT_NEAR(sound_span.end, pictures_span.end, c.audio->frame_ms / 1000.0);
    }
}

class Mp4StreamsTest : public Mp4RecorderTest, public ::testing::WithParamInterface<Mp4Case> {};

TEST_P(Mp4StreamsTest, WritesStreamsThatReadBackAsTheSources) {
    ExpectRecordedAsTheSources(recorder_, dir_, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Mp4StreamsTest,
    ::testing::Values(Mp4Case{"h264_alaw", &kH264Cif, &kAlaw, "h264", "avc1", "pcm_alaw", "alaw"},
                      Mp4Case{"h264_ulaw", &kH264Cif, &kUlaw, "h264", "avc1", "pcm_mulaw", "ulaw"},
                      Mp4Case{"h264_aac", &kH264Cif, &kAac, "h264", "avc1", "aac", "mp4a"},
                      Mp4Case{"h265_alaw", &kH265Cif, &kAlaw, "hevc", "hvc1", "pcm_alaw", "alaw"},
                      Mp4Case{"h265_aac", &kH265Cif, &kAac, "hevc", "hvc1", "aac", "mp4a"},
                      Mp4Case{"h264_video_only", &kH264Cif, nullptr, "h264", "avc1", "", ""},
                      Mp4Case{"h264_alaw_from_1500_ms", &kH264Cif, &kAlaw, "h264", "avc1",
                              "pcm_alaw", "alaw", 3, 1500},
                      Mp4Case{"h265_aac_from_1500_ms", &kH265Cif, &kAac, "hevc", "hvc1", "aac",
                              "mp4a", 3, 1500}),
    [](const auto& info) { return std::string(info.param.label); });

class Mp4OnAShareTest : public ::testing::TestWithParam<Mp4Case> {
protected:
    RecordingFolder folder_{Place::kNetworkShare};
    CMp4Recorder recorder_;
};

// On a network share, which refuses to rename over an open file, a sound
// from the start or from 1.5 s has the file written anew beside the old one
// all the same: the recording goes on to its end with both tracks, a plain
// MP4 once stopped, with nothing hidden left beside it.
TEST_P(Mp4OnAShareTest, RecordsToTheEndWithBothTracks) {
    REQUIRE_RECORDING_FOLDER(folder_);
    ExpectRecordedAsTheSources(recorder_, folder_.dir(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Sources, Mp4OnAShareTest,
                         ::testing::Values(Mp4Case{"h264_alaw", &kH264Cif, &kAlaw, "h264", "avc1",
                                                   "pcm_alaw", "alaw", 3},
                                           Mp4Case{"h264_alaw_from_1500_ms", &kH264Cif, &kAlaw,
                                                   "h264", "avc1", "pcm_alaw", "alaw", 3, 1500},
                                           Mp4Case{"h265_aac", &kH265Cif, &kAac, "hevc", "hvc1",
                                                   "aac", "mp4a", 3},
                                           Mp4Case{"h265_aac_from_1500_ms", &kH265Cif, &kAac,
                                                   "hevc", "hvc1", "aac", "mp4a", 3, 1500}),
                         [](const auto& info) { return std::string(info.param.label); });

class Mp4RenameRefusedWhileOpenTest : public Mp4RecorderTest,
                                      public ::testing::WithParamInterface<Mp4Case> {};

// The same on the local disk, with renames refused while a file is open as
// such a share refuses them.
TEST_P(Mp4RenameRefusedWhileOpenTest, RecordsToTheEndWithBothTracks) {
    ScopedRenameRule rule(RenameRule::kRefusedWhileOpen);
    ExpectRecordedAsTheSources(recorder_, dir_, GetParam());
    EXPECT_GE(rule.refused(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sources, Mp4RenameRefusedWhileOpenTest,
                         ::testing::Values(Mp4Case{"h264_alaw", &kH264Cif, &kAlaw, "h264", "avc1",
                                                   "pcm_alaw", "alaw", 3},
                                           Mp4Case{"h265_aac_from_1500_ms", &kH265Cif, &kAac,
                                                   "hevc", "hvc1", "aac", "mp4a", 3, 1500}),
                         [](const auto& info) { return std::string(info.param.label); });

struct RenameNeverTakenCase {
    const char* label;
    RenameRule rule;
};

void PrintTo(const RenameNeverTakenCase& c, std::ostream* out) {
    *out << c.label;
}

class Mp4RenameNeverTakenTest : public Mp4RecorderTest,
                                public ::testing::WithParamInterface<RenameNeverTakenCase> {};

// Where the rename is refused even with both files closed (another computer
// holds the recording open), the recording ends with one failed write and
// its file stays as it was, a plain MP4 of the pictures before the sound,
// with nothing beside it. Where the share took the recording away before it
// refused, the new file is all there is: it is copied under the recording's
// name, and the recording goes on there to its end with both tracks.
TEST_P(Mp4RenameNeverTakenTest, NothingIsLost) {
    const RenameNeverTakenCase& c = GetParam();
    const std::vector<Frame> frames =
        Interleave(Repeat(VideoFrames(kH264Cif, 0), 3, 2000), Sound(kAlaw, 1500, 6000));
    recorder_.SetFileName(dir_.wide("rec.mp4"));
    recorder_.Start();
    std::string printed;
    {
        ScopedRenameRule rule(c.rule);
        testing::internal::CaptureStdout();
        Feed(recorder_, frames);
        EXPECT_TRUE(StopAndFinish(recorder_));
        printed = testing::internal::GetCapturedStdout();
        EXPECT_GE(rule.refused(), 2);
    }
    const std::string file = dir_.file("rec-0.mp4");
    EXPECT_EQ(dir_.Files(), std::vector<std::string>{"rec-0.mp4"});
    if (c.rule == RenameRule::kRefused) {
        EXPECT_EQ(printed, "ERROR:Write file failed.\n");
        EXPECT_EQ(ProbeStreams(file).size(), 1u);
        EXPECT_GE(CountPackets(file, "v"), 38 - 25);  // the sound came at 1500 ms
        const std::string types = TopLevelTypes(file);
        EXPECT_EQ(types.substr(types.size() - 4), "moov") << types;
    } else {
        EXPECT_EQ(printed, "");
        EXPECT_EQ(ProbeStreams(file).size(), 2u);
        EXPECT_EQ(CountPackets(file, "v"), 150);
        const std::string types = TopLevelTypes(file);
        EXPECT_EQ(types.substr(types.size() - 4), "moov") << types;
    }
    EXPECT_EQ(DecodeErrors(file), "");
}

INSTANTIATE_TEST_SUITE_P(
    Shares, Mp4RenameNeverTakenTest,
    ::testing::Values(RenameNeverTakenCase{"held_by_another_computer", RenameRule::kRefused},
                      RenameNeverTakenCase{"recording_taken_away_first",
                                           RenameRule::kTargetRemovedThenRefused}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Mp4RecorderTest, AacSamplesHaveNoAdtsHeaders) {
    const std::vector<Frame> audio = AudioFrames(kAac, 0);
    Record(Interleave(VideoFrames(kH264Cif, 0), audio));
    const std::string file = dir_.file("rec-0.mp4");
    const std::vector<int> sizes = PacketSizes(file, "a");
    ASSERT_EQ(sizes.size(), audio.size());
    for (size_t i = 0; i < audio.size(); ++i) {
        EXPECT_EQ(sizes[i], static_cast<int>(audio[i].payload.size()) - 7) << "frame " << i;
    }
    Fields a = ProbeStreams(file)[1];
    EXPECT_EQ(a["profile"], "LC");
}

TEST_F(Mp4RecorderTest, PictureFormatChangeOpensTheNextNumber) {
    const std::vector<Frame> cif = VideoFrames(kH264Cif, 0);
    const std::vector<Frame> hd = VideoFrames(kH264Hd, 2000);
    std::vector<Frame> frames = cif;
    frames.insert(frames.end(), hd.begin(), hd.end());
    Record(frames);

    ASSERT_EQ(dir_.Files(), (std::vector<std::string>{"rec-0.mp4", "rec-1.mp4"}));
    EXPECT_EQ(VideoFrameMd5(dir_.file("rec-0.mp4")), VideoFrameMd5(SourceOf(kH264Cif)));
    EXPECT_EQ(VideoFrameMd5(dir_.file("rec-1.mp4")), VideoFrameMd5(SourceOf(kH264Hd)));
    EXPECT_EQ(ProbeStreams(dir_.file("rec-1.mp4"))[0]["width"], "1280");
}

TEST_F(Mp4RecorderTest, AudioFormatChangeClosesAtOnceAndTheNextKeyFrameOpens) {
    // A-law up to 960 ms, mu-law from 980 ms; the second key frame is at 1000 ms.
    const std::vector<Frame> video = VideoFrames(kH264Cif, 0);
    std::vector<Frame> audio = Slice(AudioFrames(kAlaw, 0), 0, 25);
    const std::vector<Frame> ulaw = Slice(AudioFrames(kUlaw, 980), 0, 25);
    audio.insert(audio.end(), ulaw.begin(), ulaw.end());
    Record(Interleave(video, audio));

    ASSERT_EQ(dir_.Files(), (std::vector<std::string>{"rec-0.mp4", "rec-1.mp4"}));
    std::vector<Fields> first = ProbeStreams(dir_.file("rec-0.mp4"));
    std::vector<Fields> second = ProbeStreams(dir_.file("rec-1.mp4"));
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(first[0]["nb_frames"], "25");
    EXPECT_EQ(first[1]["codec_name"], "pcm_alaw");
    EXPECT_EQ(first[1]["nb_frames"], std::to_string(25 * 320));
    EXPECT_EQ(second[0]["nb_frames"], "25");
    EXPECT_EQ(second[1]["codec_name"], "pcm_mulaw");
    // The mu-law block at 980 ms came before the key frame: dropped.
    EXPECT_EQ(second[1]["nb_frames"], std::to_string(24 * 320));
    const std::vector<std::string> source = VideoFrameMd5(SourceOf(kH264Cif));
    EXPECT_EQ(VideoFrameMd5(dir_.file("rec-1.mp4")),
              std::vector<std::string>(source.begin() + 25, source.end()));
}

// The tracks of a file are fixed once its first two seconds are written; audio
// that starts later goes with the next key frame into the next file.
TEST_F(Mp4RecorderTest, AudioStartingLateOpensTheNextNumberWithBothTracks) {
    const std::vector<Frame> video = Repeat(VideoFrames(kH264Cif, 0), 2, 2000);
    Record(Interleave(video, AudioFrames(kAlaw, 2100)));

    ASSERT_EQ(dir_.Files(), (std::vector<std::string>{"rec-0.mp4", "rec-1.mp4"}));
    std::vector<Fields> first = ProbeStreams(dir_.file("rec-0.mp4"));
    std::vector<Fields> second = ProbeStreams(dir_.file("rec-1.mp4"));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["nb_frames"], "53");  // up to 2080 ms
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0]["nb_frames"], "25");  // from the key frame at 3000 ms
    EXPECT_EQ(second[1]["codec_name"], "pcm_alaw");
    EXPECT_EQ(DecodeErrors(dir_.file("rec-1.mp4")), "");
}

// Sound stamped by a clock other than the pictures' starts within the
// pictures recorded when it came: not before the file's start, not after the
// latest picture's end.
TEST_F(Mp4RecorderTest, SoundStampedOffThePicturesClockStartsWithinThem) {
    struct Case {
        const char* name;
        uint32_t sound_from_ms;   // when it comes
        int64_t stamp_offset_ms;  // its stamps against the pictures', modulo 2^32
        double start;
    };
    // Beyond a plausible distance from the picture it came with, on either
    // side, the end of that picture (the one at 1480 ms).
    const Case cases[] = {
        {"behind", 0, -500, 0},  // stamped before the first picture
        {"an_hour_ahead", 1500, 3600000, 1.52},
        {"an_hour_behind", 1500, -3600000, 1.52},
        {"beyond_2e31_ms_ahead", 1500, 3000000000, 1.52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Frame> frames = Interleave(Repeat(VideoFrames(kH264Cif, 0), 2, 2000),
                                               Sound(kAlaw, c.sound_from_ms, 4000));
        for (Frame& frame : frames) {
            if (frame.header.frame_type == 0) {
                frame.header.timestamp_ms += static_cast<uint32_t>(c.stamp_offset_ms);
            }
        }
        Record(frames, std::string(c.name) + ".mp4");
        const std::string file = dir_.file(std::string(c.name) + "-0.mp4");
        EXPECT_NEAR(SpanOf(file, "a").start, c.start, 0.001);
        EXPECT_EQ(CountPackets(file, "v"), 100);
        EXPECT_EQ(DecodeErrors(file), "");
    }
}

// Samples carry no parameter sets, so a key frame with other sets than the
// file's starts the next number.
TEST_F(Mp4RecorderTest, ChangedParameterSetsAtAKeyFrameOpenTheNextNumber) {
    std::vector<Frame> video = VideoFrames(kH264Cif, 0);
    Bytes& key = video[25].payload;
    const std::vector<size_t> units = UnitOffsets(key);
    ASSERT_EQ(key[units[1]] & 0x1F, 8);
    key[units[1] + 1] ^= 0x01;  // another PPS
    Record(video);
    ASSERT_EQ(dir_.Files(), (std::vector<std::string>{"rec-0.mp4", "rec-1.mp4"}));
    EXPECT_EQ(ProbeStreams(dir_.file("rec-0.mp4"))[0]["nb_frames"], "25");
    EXPECT_EQ(ProbeStreams(dir_.file("rec-1.mp4"))[0]["nb_frames"], "25");
}

TEST_F(Mp4RecorderTest, NothingIsWrittenBeforeTheFirstKeyFrame) {
    const std::vector<Frame> video = Slice(VideoFrames(kH264Cif, 0), 5, 50);
    const std::vector<Frame> audio = Slice(AudioFrames(kAlaw, 0), 5, 50);
    recorder_.SetFileName(dir_.wide("rec.mp4"));
    recorder_.Start();
    EXPECT_EQ(Feed(recorder_, Interleave(Slice(video, 0, 20), Slice(audio, 0, 20))), 0);
    EXPECT_EQ(dir_.Files(), std::vector<std::string>{});
    EXPECT_EQ(Feed(recorder_, Interleave(Slice(video, 20, 45), Slice(audio, 20, 45))), 0);
    recorder_.Stop();

    const std::string file = dir_.file("rec-0.mp4");
    std::vector<Fields> streams = ProbeStreams(file);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["nb_frames"], "25");
    EXPECT_EQ(streams[1]["nb_frames"], std::to_string(25 * 320));
    EXPECT_EQ(PacketFlags(file, "v")[0][0], 'K');
    const std::vector<std::string> source = VideoFrameMd5(SourceOf(kH264Cif));
    EXPECT_EQ(VideoFrameMd5(file), std::vector<std::string>(source.begin() + 25, source.end()));
}

TEST_F(Mp4RecorderTest, FrameRateZeroTimesFramesByTheirStamps) {
    std::vector<Frame> video = VideoFrames(kH264Cif, 0);
    for (Frame& frame : video) {
        frame.header.frame_rate = 0;
    }
    Record(video);
    Fields v = ProbeStreams(dir_.file("rec-0.mp4"))[0];
    EXPECT_EQ(v["nb_frames"], "50");
    EXPECT_EQ(v["avg_frame_rate"], "25/1");
    EXPECT_EQ(DecodeErrors(dir_.file("rec-0.mp4")), "");
}

TEST_F(Mp4RecorderTest, ParameterSetsLongerThan100BytesAreKeptWhole) {
    Record(VideoFrames(kH264BigPps, 0));
    const std::string file = dir_.file("rec-0.mp4");
    EXPECT_EQ(DecodeErrors(file), "");
    EXPECT_EQ(VideoFrameMd5(file), VideoFrameMd5(SourceOf(kH264BigPps)));
}

// The key frame of the source reduced to the units from the third on (its
// SPS and PPS are the first two), with four-byte start code; the two sets
// returned through sps and pps.
Bytes WithoutParameterSets(const Bytes& key, Bytes* sps, Bytes* pps) {
    const std::vector<size_t> units = UnitOffsets(key);
    EXPECT_GE(units.size(), 3u);
    EXPECT_EQ(key[units[0]] & 0x1F, 7);
    EXPECT_EQ(key[units[1]] & 0x1F, 8);
    auto end_of = [&](size_t unit) {
        size_t end = units[unit + 1] - 3;
        while (key[end - 1] == 0) {
            --end;
        }
        return end;
    };
    sps->assign(key.begin() + units[0], key.begin() + end_of(0));
    pps->assign(key.begin() + units[1], key.begin() + end_of(1));
    // The third unit with a four-byte start code, made in place of the bytes before it.
    const uint8_t start_code[] = {0, 0, 0, 1};
    Bytes rest(key.begin() + units[2] - sizeof start_code, key.end());
    std::copy(std::begin(start_code), std::end(start_code), rest.begin());
    return rest;
}

TEST_F(Mp4RecorderTest, KeyFrameWithoutParameterSetsUsesTheMediaInformation) {
    std::vector<Frame> video = VideoFrames(kH264BigPps, 0);
    Bytes sps, pps;
    video[0].payload = WithoutParameterSets(video[0].payload, &sps, &pps);
    video[0].header.payload_length = static_cast<uint32_t>(video[0].payload.size());
    ASSERT_GT(pps.size(), 100u);
    recorder_.SetMediaInfo(64, 64, 25, sps.data(), sps.size(), pps.data(), pps.size());
    Record(video);

    const std::string file = dir_.file("rec-0.mp4");
    EXPECT_EQ(DecodeErrors(file), "");
    EXPECT_EQ(VideoFrameMd5(file), VideoFrameMd5(SourceOf(kH264BigPps)));
}

TEST_F(Mp4RecorderTest, KeyFrameWithoutAnyParameterSetsIsSkippedForTheNextNumber) {
    std::vector<Frame> video = VideoFrames(kH264Cif, 0);
    Bytes sps, pps;
    Bytes& p = video[0].payload;
    p = WithoutParameterSets(p, &sps, &pps);
    video[0].header.payload_length = static_cast<uint32_t>(p.size());

    ExpectSkippedForTheNextNumber(video);
}

// libavformat would spend most of a minute on the damaged set (closing the
// file, with the recorder's lock held): a key frame with it is skipped like
// one without sets.
TEST_F(Mp4RecorderTest, KeyFrameWithADamagedSpsIsSkippedForTheNextNumber) {
    std::vector<Frame> video = VideoFrames(kH265Cif, 0);
    Bytes& p = video[0].payload;
    const Bytes sps = DamagedH265Sps();
    p = WithH265Unit(p, 33, sps);
    ASSERT_NE(std::search(p.begin(), p.end(), sps.begin(), sps.end()), p.end());
    video[0].header.payload_length = static_cast<uint32_t>(p.size());

    ExpectSkippedForTheNextNumber(video);
    EXPECT_EQ(DecodeErrors(dir_.file("rec-1.mp4")), "");
}

TEST_F(Mp4RecorderTest, NameWithoutMp4ExtensionNeverOpensAFile) {
    recorder_.SetFileName(dir_.wide("rec.avi"));
    recorder_.Start();
    Feed(recorder_, VideoFrames(kH264Cif, 0));
    recorder_.Drain();
    EXPECT_TRUE(recorder_.IsRunning());
    recorder_.Stop();
    EXPECT_EQ(dir_.Files(), std::vector<std::string>{});
}

TEST_F(Mp4RecorderTest, UpperCaseExtensionGetsTheNumberBeforeALowerCaseOne) {
    Record(VideoFrames(kH264Cif, 0), "rec.MP4");
    EXPECT_EQ(dir_.Files(), std::vector<std::string>{"rec-0.mp4"});
}

TEST_F(Mp4RecorderTest, FileThatCannotBeCreatedEndsTheRecording) {
    WriteFile(dir_.file("plain"), {1});
    recorder_.SetFileName(dir_.wide("plain/rec.mp4"));
    recorder_.Start();
    const std::vector<Frame> video = VideoFrames(kH264Cif, 0);
    testing::internal::CaptureStdout();
    Feed(recorder_, Slice(video, 0, 1));
    recorder_.Drain();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR:Open file failed.\n");
    EXPECT_FALSE(recorder_.IsRunning());
    Feed(recorder_, video);  // ignored from now on
    recorder_.Stop();
    EXPECT_EQ(recorder_.LeftOutPictures(), 0u);
}

TEST_F(Mp4RecorderTest, WriteFailureEndsTheRecording) {
    const std::vector<Frame> frames =
        Repeat(Interleave(VideoFrames(kH264Cif, 0), AudioFrames(kAlaw, 0)), 6, 2000);
    recorder_.SetFileName(dir_.wide("rec.mp4"));
    recorder_.Start();
    std::string printed;
    {
        ScopedDisk full(dir_.path(), DiskRule::kFull, 100000);
        testing::internal::CaptureStdout();
        Feed(recorder_, frames);
        recorder_.Drain();
        printed = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(recorder_.IsRunning());
        EXPECT_GE(full.refused(), 1);
        recorder_.Stop();
    }
    EXPECT_EQ(printed, "ERROR:Write file failed.\n");
    EXPECT_EQ(dir_.Files(), std::vector<std::string>{"rec-0.mp4"});
    EXPECT_EQ(DecodeErrors(dir_.file("rec-0.mp4")), "");
}

struct FullDiskCase {
    const char* label;
    const VideoSource* video;
    const AudioSource* audio;  // null: video only
    bool at_stop;  // the disk fills in the plain index at Stop, else in the fourth second
    DiskRule rule = DiskRule::kFull;
};

void PrintTo(const FullDiskCase& c, std::ostream* out) {
    *out << c.label;
}

class Mp4FullDiskTest : public Mp4RecorderTest, public ::testing::WithParamInterface<FullDiskCase> {
protected:
    // Six seconds, a key frame each second.
    std::vector<Frame> Frames() const {
        const FullDiskCase& c = GetParam();
        const std::vector<Frame> video = Repeat(VideoFrames(*c.video, 0), 3, 2000);
        if (c.audio == nullptr) {
            return video;
        }
        const std::vector<Frame> blocks = AudioFrames(*c.audio, 0);
        const uint32_t period = static_cast<uint32_t>(blocks.size()) * c.audio->frame_ms;
        return Interleave(video, Repeat(blocks, static_cast<int>(6000 / period), period));
    }

    // A size limit that the recording reaches, from the same recording
    // written without one: in the middle of the fragment of the fourth
    // second, or half into the plain index. Its layout is the same but for
    // the index that Stop adds after the fragments.
    int64_t LimitFrom(const std::string& whole) const {
        if (GetParam().at_stop) {
            const auto [index_at, index_size] = TopLevelBox(ReadFile(whole), "moov");
            return static_cast<int64_t>(index_at + index_size / 2);
        }
        const std::vector<int64_t> positions = PacketPositions(whole, "v");
        return (positions.at(75) + positions.at(99)) / 2;
    }
};

// A recording whose disk fills ends on its last whole fragment, reported as a
// failed write: that or Stop ends the recording. Its plain index still fits
// where the failed fragment was cut off, so it becomes a plain MP4; when the
// index itself does not fit, it stays a fragmented MP4. On a disk that writes
// behind, the failed sync ends it where the last good sync left it, a
// fragmented MP4 (the fragment cut off had its place in the plain index).
// Each plays without a message, and the next recording, with room again, is
// a plain MP4.
TEST_P(Mp4FullDiskTest, EndsOnAWholeFragmentAndTheNextRecordingIsPlain) {
    const FullDiskCase& c = GetParam();
    const std::vector<Frame> frames = Frames();
    Record(frames, "whole.mp4");
    const int64_t limit = LimitFrom(dir_.file("whole-0.mp4"));

    recorder_.SetFileName(dir_.wide("rec.mp4"));
    recorder_.Start();
    std::string printed;
    bool running = false;
    {
        ScopedDisk full(dir_.path(), c.rule, limit);
        testing::internal::CaptureStdout();
        Feed(recorder_, frames);
        recorder_.Drain();
        running = recorder_.IsRunning();
        recorder_.Stop();
        printed = testing::internal::GetCapturedStdout();
        EXPECT_GE(full.refused(), 1);
    }
    EXPECT_EQ(printed, "ERROR:Write file failed.\n");
    EXPECT_EQ(running, c.at_stop);

    const std::string file = dir_.file("rec-0.mp4");
    EXPECT_EQ(RunCommand("ffprobe -v error '" + file + "'").output, "");
    EXPECT_EQ(DecodeErrors(file), "");
    const std::string types = TopLevelTypes(file);
    if (c.at_stop) {
        EXPECT_EQ(types.find("cut"), std::string::npos) << types;
        EXPECT_EQ(types.rfind("ftyp moov moof mdat moof mdat", 0), 0u) << types;
        EXPECT_EQ(types.substr(types.size() - 4), "mdat") << types;
        EXPECT_EQ(CountPackets(file, "v"), 150);
    } else {
        if (c.rule == DiskRule::kWritesBehind) {
            EXPECT_EQ(types.rfind("ftyp moov moof mdat", 0), 0u) << types;
            EXPECT_EQ(types.substr(types.size() - 4), "mdat") << types;
            EXPECT_EQ(CountPackets(file, "v"), 75);  // three whole seconds
        } else {
            EXPECT_EQ(types, TopLevelTypes(dir_.file("whole-0.mp4")));
            EXPECT_EQ(ProbeStreams(file)[0]["nb_frames"], "75");
        }
        EXPECT_EQ(ProbeStreams(file).size(), c.audio ? 2u : 1u);
    }

    Record(frames, "again.mp4");
    const std::string again = dir_.file("again-0.mp4");
    EXPECT_EQ(TopLevelTypes(again), TopLevelTypes(dir_.file("whole-0.mp4")));
    EXPECT_EQ(ProbeStreams(again)[0]["nb_frames"], "150");
    EXPECT_EQ(DecodeErrors(again), "");
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, Mp4FullDiskTest,
    ::testing::Values(
        FullDiskCase{"h264_in_a_fragment", &kH264Cif, nullptr, false},
        FullDiskCase{"h265_alaw_in_a_fragment", &kH265Cif, &kAlaw, false},
        FullDiskCase{"h264_aac_in_the_index", &kH264Cif, &kAac, true},
        FullDiskCase{"h265_in_the_index", &kH265Cif, nullptr, true},
        FullDiskCase{"h264_alaw_written_behind", &kH264Cif, &kAlaw, false, DiskRule::kWritesBehind},
        FullDiskCase{"h265_aac_written_behind", &kH265Cif, &kAac, false, DiskRule::kWritesBehind}),
    [](const auto& info) { return std::string(info.param.label); });

struct RewriteFailsCase {
    const char* label;
    const VideoSource* video;
    const AudioSource* audio;
    size_t room;  // what the disk takes beyond the file's size when the sound comes
    bool index_fits;
};

void PrintTo(const RewriteFailsCase& c, std::ostream* out) {
    *out << c.label;
}

class Mp4RewriteFailsTest : public Mp4RecorderTest,
                            public ::testing::WithParamInterface<RewriteFailsCase> {};

// Sound from 1.5 s makes the recorder write its file anew with both tracks;
// when the disk cannot take the new file, the recording ends with the failed
// write of that sound block, and the old file stays whole up to its last
// fragment (its plain index added where that fits), with nothing beside it.
TEST_P(Mp4RewriteFailsTest, KeepsTheOldFileWhole) {
    const RewriteFailsCase& c = GetParam();
    const std::vector<Frame> frames =
        Interleave(Repeat(VideoFrames(*c.video, 0), 3, 2000), Sound(*c.audio, 1500, 6000));
    const auto sound = std::find_if(frames.begin(), frames.end(),
                                    [](const Frame& f) { return f.header.frame_type == 0; });
    ASSERT_NE(sound, frames.end());
    const std::vector<Frame> before(frames.begin(), sound);
    const std::vector<Frame> after(sound + 1, frames.end());
    recorder_.SetFileName(dir_.wide("rec.mp4"));
    recorder_.Start();
    Feed(recorder_, before);
    recorder_.Drain();
    const std::string file = dir_.file("rec-0.mp4");
    const size_t size_before = ReadFile(file).size();

    std::string printed;
    {
        ScopedDisk full(dir_.path(), DiskRule::kFull, static_cast<int64_t>(size_before + c.room));
        testing::internal::CaptureStdout();
        Feed(recorder_, {*sound});
        recorder_.Drain();
        EXPECT_FALSE(recorder_.IsRunning());
        Feed(recorder_, after);  // the recording has ended
        recorder_.Stop();
        printed = testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(printed, "ERROR:Write file failed.\n");
    EXPECT_EQ(dir_.Files(), std::vector<std::string>{"rec-0.mp4"});
    EXPECT_EQ(RunCommand("ffprobe -v error '" + file + "'").output, "");
    EXPECT_EQ(DecodeErrors(file), "");
    EXPECT_EQ(ProbeStreams(file).size(), 1u);
    EXPECT_GE(CountPackets(file, "v"), static_cast<int>(before.size()) - 25);
    const std::string types = TopLevelTypes(file);
    if (c.index_fits) {
        EXPECT_EQ(types.substr(types.size() - 4), "moov") << types;
    } else {
        EXPECT_EQ(types.rfind("ftyp moov moof mdat moof mdat", 0), 0u) << types;
        EXPECT_EQ(ReadFile(file).size(), size_before);
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, Mp4RewriteFailsTest,
                         ::testing::Values(RewriteFailsCase{"h264_alaw_nothing_more", &kH264Cif,
                                                            &kAlaw, 0, false},
                                           RewriteFailsCase{"h264_alaw_room_for_the_index",
                                                            &kH264Cif, &kAlaw, 4096, true},
                                           RewriteFailsCase{"h265_aac_room_for_the_index",
                                                            &kH265Cif, &kAac, 4096, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// Stop, SetFileName and Start on one thread while another feeds frames: each
// file the recorder closes decodes cleanly.
TEST_F(Mp4RecorderTest, ControlOperationsDoNotRaceFrameInput) {
    const std::vector<Frame> frames = Interleave(VideoFrames(kH264Cif, 0), AudioFrames(kAlaw, 0));
    recorder_.SetFileName(dir_.wide("rec0.mp4"));
    recorder_.Start();
    std::atomic<bool> done{false};
    std::atomic<int> fed{0};
    std::thread feeder([&] {
        for (uint32_t base = 0; !done; base += 2000) {
            for (Frame frame : frames) {
                frame.header.timestamp_ms += base;
                recorder_.InputFrame(frame.header, frame.payload.data(),
                                     static_cast<uint32_t>(frame.payload.size()));
                ++fed;
            }
        }
    });
    // 60 frames after each start hold a key frame: every file gets one.
    auto wait_for_frames = [&] {
        const int target = fed + 60;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (fed < target && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    for (int i = 1; i <= 12; ++i) {
        wait_for_frames();
        recorder_.Stop();
        recorder_.SetFileName(dir_.wide("rec" + std::to_string(i) + ".mp4"));
        recorder_.Start();
    }
    wait_for_frames();
    done = true;
    feeder.join();
    recorder_.Stop();
    const std::vector<std::string> files = dir_.Files();
    EXPECT_EQ(files.size(), 13u);
    for (const std::string& name : files) {
        EXPECT_EQ(DecodeErrors(dir_.file(name)), "") << name;
    }
}

// Beyond 4 GiB of media data the file's head takes a 64-bit size, and
// ffprobe finds the index behind it; the "mp4" muxer leaves a 'free' box
// for it, the "mov" muxer (G.711) a 'wide' one. A sparse file stands in for
// the media.
TEST_F(Mp4RecorderTest, IndexBeyond4GiBIsFoundBehindTheMediaData) {
    const std::vector<Frame> video = VideoFrames(kH264Cif, 0);
    Record(video, "video.mp4");
    Record(Interleave(video, AudioFrames(kAlaw, 0)), "alaw.mp4");
    for (const std::string name : {"video-0.mp4", "alaw-0.mp4"}) {
        SCOPED_TRACE(name);
        const Bytes file = ReadFile(dir_.file(name));
        const auto [media_at, media_size] = TopLevelBox(file, "mdat");
        const auto [index_at, index_size] = TopLevelBox(file, "moov");
        ASSERT_GT(media_at, 0u);
        ASSERT_GT(index_size, 0u);
        Bytes head(file.begin(), file.begin() + media_at + 8);
        const int64_t end = int64_t{9} << 29;  // 4.5 GiB
        ASSERT_TRUE(record::SetMediaDataEnd(&head, end));

        const std::string big = dir_.file("big-" + name);
        const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        EXPECT_EQ(pwrite(fd, file.data() + index_at, index_size, end),
                  static_cast<ssize_t>(index_size));
        close(fd);
        // What the index says (the media itself reads as zeros).
        std::vector<Fields> streams = ProbeStreams(big);
        std::vector<Fields> expected = ProbeStreams(dir_.file(name));
        ASSERT_EQ(streams.size(), expected.size());
        for (size_t i = 0; i < streams.size(); ++i) {
            for (const char* field :
                 {"codec_name", "codec_tag_string", "nb_frames", "duration_ts", "time_base"}) {
                EXPECT_EQ(streams[i][field], expected[i][field]) << "stream " << i << " " << field;
            }
        }
    }
}

// Threads of this process, from /proc.
size_t ThreadCount() {
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        closedir(dir);
    }
    return count;
}

// The file is written and synced off the delivering thread; the thread that
// does it ends with the recording, and the sweeper of the folder's stale
// copies once its one sweep is done.
TEST_F(Mp4RecorderTest, RecordingLeavesNoThreadBehind) {
    const size_t before = ThreadCount();
    const std::vector<Frame> frames = Repeat(VideoFrames(kH264Cif, 0), 3, 2000);
    recorder_.SetFileName(dir_.wide("rec.mp4"));
    recorder_.Start();
    EXPECT_EQ(Feed(recorder_, frames), 0);
    EXPECT_GT(ThreadCount(), before);
    recorder_.Stop();
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ThreadCount() != before && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_EQ(ProbeStreams(dir_.file("rec-0.mp4"))[0]["nb_frames"], "150");
}

struct SyncCase {
    const char* label;
    int key_every;  // a key frame each this many pictures; 0: only the first
};

void PrintTo(const SyncCase& c, std::ostream* out) {
    *out << c.label;
}

class RecoverableMp4SyncTest : public ::testing::TestWithParam<SyncCase> {};

// However often key frames end fragments, the file is synced about once a
// second of the recording while it is written (six seconds here), and the
// file holds every picture.
TEST_P(RecoverableMp4SyncTest, AsksForASyncAboutOnceASecond) {
    const SyncCase& c = GetParam();
    TempDir dir;
    const std::vector<Frame> video = Repeat(VideoFrames(kH264Cif, 0), 3, 2000);
    Bytes sps, pps;
    WithoutParameterSets(video[0].payload, &sps, &pps);
    record::StreamSpec spec;
    spec.width = 352;
    spec.height = 288;
    spec.time_base_den = 1000;
    for (const Bytes* set : {&sps, &pps}) {
        spec.extradata.insert(spec.extradata.end(), {0, 0, 0, 1});
        spec.extradata.insert(spec.extradata.end(), set->begin(), set->end());
    }
    record::FileOutput file;
    ASSERT_TRUE(file.CreateForName(dir.file("rec.mp4"), record::Buffering::kDirect));
    record::RecoverableMp4 mp4;
    ASSERT_TRUE(mp4.Open(&file, "mp4", {spec}, nullptr));
    const int at_open = file.syncs();
    for (size_t i = 0; i < video.size(); ++i) {
        const bool key = c.key_every > 0 ? i % c.key_every == 0 : i == 0;
        const Bytes& p = video[i].payload;
        ASSERT_TRUE(mp4.Write(0, p.data(), p.size(), video[i].header.timestamp_ms, 40, key));
    }
    ASSERT_TRUE(mp4.WriteFragment());  // the last
    const int while_written = file.syncs() - at_open;
    EXPECT_GE(while_written, 5);
    EXPECT_LE(while_written, 7);
    ASSERT_TRUE(mp4.Finish());
    ASSERT_TRUE(file.Name(dir.file("rec.mp4")));
    file.Close();
    EXPECT_EQ(CountPackets(dir.file("rec.mp4"), "v"), 150);
    EXPECT_EQ(DecodeErrors(dir.file("rec.mp4")), "");
}

INSTANTIATE_TEST_SUITE_P(KeyFrames, RecoverableMp4SyncTest,
                         ::testing::Values(SyncCase{"each_picture", 1}, SyncCase{"each_second", 25},
                                           SyncCase{"each_two_seconds", 50},
                                           SyncCase{"only_the_first", 0}),
                         [](const auto& info) { return std::string(info.param.label); });

struct KilledCase {
    const char* label;
    const char* video;
    const char* audio;       // "none", "alaw" or "aac"
    const char* keys;        // "second": a key frame each second; "once": only the first
    const char* seconds;     // of the stream given before the kill
    const char* sound_from;  // the sound's start, in seconds
    Place place = Place::kLocalDisk;
};

void PrintTo(const KilledCase& c, std::ostream* out) {
    *out << c.label;
}

class Mp4KilledTest : public ::testing::TestWithParam<KilledCase> {};

// A recording whose process is killed once it has given its frames: what it
// wrote plays up to its last second (25 frames), with or without key frames
// in it, and decodes without a message; one killed in its first seconds
// keeps at least its first key frame (and sound, where it has some). Sound
// that started late starts there in what was kept.
TEST_P(Mp4KilledTest, KeepsAllButTheLastSecond) {
    const KilledCase& c = GetParam();
    RecordingFolder folder(c.place);
    REQUIRE_RECORDING_FOLDER(folder);
    const TempDir& dir = folder.dir();
    const KilledRecording killed = RecordAndKill(
        {"mp4", c.video, c.audio, c.keys, c.seconds, dir.file("rec.mp4"), c.sound_from});
    const long ms = std::lround(std::atof(c.seconds) * 1000);
    ASSERT_EQ(killed.video_frames, (ms + 39) / 40) << killed.output;  // one each 40 ms
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"rec-0.mp4"});
    const std::string file = dir.file("rec-0.mp4");
    const int frames = CountPackets(file, "v");
    EXPECT_GE(frames, std::max(1, killed.video_frames - 25))
        << RunCommand("ffprobe -v error '" + file + "'").output;
    EXPECT_LE(frames, killed.video_frames);
    EXPECT_EQ(DecodeErrors(file), "");
    if (std::string(c.audio) != "none") {
        EXPECT_GT(CountPackets(file, "a"), 0);
        EXPECT_NEAR(SpanOf(file, "a").start, std::atof(c.sound_from), 0.001);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, Mp4KilledTest,
    ::testing::Values(KilledCase{"h264_alaw", "h264", "alaw", "second", "8", "0"},
                      KilledCase{"h265", "h265", "none", "second", "8", "0"},
                      KilledCase{"h264_one_key_frame", "h264", "none", "once", "8", "0"},
                      KilledCase{"h265_aac_one_key_frame", "h265", "aac", "once", "8", "0"},
                      KilledCase{"h264_first_seconds", "h264", "none", "second", "1.92", "0"},
                      KilledCase{"h265_aac_first_seconds", "h265", "aac", "second", "1.92", "0"},
                      KilledCase{"h264_alaw_first_second", "h264", "alaw", "second", "0.6", "0"},
                      KilledCase{"h265_first_second", "h265", "none", "once", "0.6", "0"},
                      KilledCase{"h264_alaw_from_1500_ms", "h264", "alaw", "second", "8", "1.5"},
                      KilledCase{"h265_aac_from_1500_ms", "h265", "aac", "once", "8", "1.5"},
                      KilledCase{"h264_alaw_on_a_share", "h264", "alaw", "second", "8", "0",
                                 Place::kNetworkShare},
                      KilledCase{"h265_aac_from_1500_ms_on_a_share", "h265", "aac", "once", "8",
                                 "1.5", Place::kNetworkShare}),
    [](const auto& info) { return std::string(info.param.label); });

// Where the types of a file's top-level boxes leave a reader: empty when they
// are a head and whole fragments, up to the end of the file or to a box
// readers skip (which may stand for the index of the media data after it);
// else the types.
std::string NotWholeFragments(const std::string& types) {
    std::string_view rest = types;
    auto take = [&rest](std::string_view part) {
        const bool there = rest.starts_with(part);
        rest.remove_prefix(there ? part.size() : 0);
        return there;
    };
    if (take("ftyp moov")) {
        while (take(" moof mdat")) {
        }
        if (take(" free")) {
            take(" mdat");
        }
    }
    return rest.empty() ? "" : types;
}

class Mp4WriteKilledTest : public ::testing::TestWithParam<WriteKilledCase> {};

// A recording (sound from the start, so its file is written anew with both
// tracks beside the first) whose process dies at any write of its files, or
// inside one, leaves under its name a file that readers see end on a whole
// fragment, that decodes without a message and that holds no fewer pictures
// than one killed at an earlier write; or no file before its first fragment
// is whole, also where the file system takes no unnamed files (a share): the
// file is written under a hidden name until then, which the next sweep
// removes, as it removes a rewrite killed there. Never an empty file, nor a
// head without pictures.
TEST_P(Mp4WriteKilledTest, LeavesWholeFragmentsOrNoFile) {
    KillAtEachWrite(GetParam(), "rec.mp4", "rec-0.mp4", [](const std::string& file) {
        const std::string types = TopLevelTypes(file);
        EXPECT_NE(types.find("moof"), std::string::npos) << types;
        EXPECT_EQ(NotWholeFragments(types), "");
    });
}

// The writes, counted in the folder: the first file's head (1) and first
// fragment (2 to 12), the head of the file written anew with the sound (13),
// its first fragment (14 to 24), its first with both tracks (25 to 43), and
// the start of the next (from 44).
std::vector<WriteKilledCase> WriteKilledCases() {
    constexpr Place kShare = Place::kNetworkShare;
    return SplitIntoCases({
        {"h264_alaw", "mp4", "h264", "alaw", "write-", 1, 48},
        {"h265_aac", "mp4", "h265", "aac", "write-", 1, 48},
        {"h264_alaw_in", "mp4", "h264", "alaw", "in-write-", 1, 12},
        {"h265_aac_in", "mp4", "h265", "aac", "in-write-", 32, 43},
        {"h264_alaw_on_a_share", "mp4", "h264", "alaw", "write-", 1, 12, kShare},
        {"h264_alaw_in_on_a_share", "mp4", "h264", "alaw", "in-write-", 1, 12, kShare},
    });
}

INSTANTIATE_TEST_SUITE_P(Recordings, Mp4WriteKilledTest, ::testing::ValuesIn(WriteKilledCases()),
                         [](const auto& info) { return info.param.label; });

struct RewriteKilledCase {
    const char* label;
    const char* video;
    const char* audio;
    const char* limit;  // where the kill comes: "start" or "size" (see record_until_killed)
    // On a network share the new file has a hidden name (no unnamed files there).
    Place place = Place::kLocalDisk;
};

void PrintTo(const RewriteKilledCase& c, std::ostream* out) {
    *out << c.label;
}

class Mp4RewriteKilledTest : public ::testing::TestWithParam<RewriteKilledCase> {};

// Sound from 1.5 s makes the recorder write its file anew with both tracks;
// a recording killed while it does (by a file size limit, at the new file's
// first write or as it passes the old one's size) keeps its file as it was
// on the disk. The new file is gone with the process where it had no name;
// its hidden copy goes once stale, when a process next records beside it.
TEST_P(Mp4RewriteKilledTest, KeepsTheFileAsItWas) {
    const RewriteKilledCase& c = GetParam();
    RecordingFolder folder(c.place);
    REQUIRE_RECORDING_FOLDER(folder);
    const TempDir& dir = folder.dir();
    const KilledRecording killed = RecordAndKill(
        {"mp4", c.video, c.audio, "second", "6", dir.file("rec.mp4"), "1.5", c.limit});
    ASSERT_EQ(killed.signal, SIGXFSZ) << killed.output;
    int frames_before = -1;
    long long size_before = -1;
    const size_t said = killed.output.find("before sound");
    ASSERT_NE(said, std::string::npos) << killed.output;
    ASSERT_EQ(std::sscanf(killed.output.c_str() + said, "before sound %d %lld", &frames_before,
                          &size_before),
              2);
    EXPECT_EQ(frames_before, 38);  // up to 1480 ms
    // The hidden copy where the file system could not leave the new file
    // unnamed (a share always; the local disk where it lacks unnamed files).
    const std::vector<std::string> left = dir.Files();
    const size_t copies = std::count_if(left.begin(), left.end(), IsHiddenCopy);
    EXPECT_EQ(copies, TakesUnnamedFiles(dir.path()) ? 0u : 1u);
    EXPECT_EQ(left.size(), copies + 1) << ::testing::PrintToString(left);

    AgeHiddenCopies(dir, 3600);
    CMp4Recorder next;
    Record(next, dir, VideoFrames(*(std::string(c.video) == "h265" ? &kH265Cif : &kH264Cif), 0),
           "next.mp4");
    // Swept beside the recording, which does not wait for it.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (dir.Files().size() > 2 && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"next-0.mp4", "rec-0.mp4"}));
    const std::string file = dir.file("rec-0.mp4");
    EXPECT_EQ(static_cast<long long>(ReadFile(file).size()), size_before);
    EXPECT_GE(CountPackets(file, "v"), frames_before - 25)
        << RunCommand("ffprobe -v error '" + file + "'").output;
    EXPECT_EQ(DecodeErrors(file), "");
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, Mp4RewriteKilledTest,
    ::testing::Values(RewriteKilledCase{"h264_alaw_at_the_first_write", "h264", "alaw", "start"},
                      RewriteKilledCase{"h264_alaw_past_the_old_size", "h264", "alaw", "size"},
                      RewriteKilledCase{"h265_aac_at_the_first_write", "h265", "aac", "start"},
                      RewriteKilledCase{"h264_alaw_at_the_first_write_on_a_share", "h264", "alaw",
                                        "start", Place::kNetworkShare},
                      RewriteKilledCase{"h264_alaw_past_the_old_size_on_a_share", "h264", "alaw",
                                        "size", Place::kNetworkShare},
                      RewriteKilledCase{"h265_aac_at_the_first_write_on_a_share", "h265", "aac",
                                        "start", Place::kNetworkShare}),
    [](const auto& info) { return std::string(info.param.label); });

struct MoveKilledCase {
    const char* label;
    const char* video;
    const char* audio;
    const char* at;  // before-rename or after-rename (see record_until_killed)
    Place place = Place::kLocalDisk;
};

void PrintTo(const MoveKilledCase& c, std::ostream* out) {
    *out << c.label;
}

class Mp4MoveKilledTest : public ::testing::TestWithParam<MoveKilledCase> {};

// Sound from 1.5 s makes the recorder write its file anew with both tracks
// and move it over the old one; a recording killed in that move keeps a
// whole file under its name: the old one (video alone) with the new one
// beside it under a hidden name before the rename, the new one (both
// tracks) after it.
TEST_P(Mp4MoveKilledTest, KeepsAWholeFile) {
    const MoveKilledCase& c = GetParam();
    RecordingFolder folder(c.place);
    REQUIRE_RECORDING_FOLDER(folder);
    const TempDir& dir = folder.dir();
    const KilledRecording killed =
        RecordAndKill({"mp4", c.video, c.audio, "second", "6", dir.file("rec.mp4"), "1.5", c.at});
    ASSERT_EQ(killed.video_frames, 38) << killed.output;  // up to 1480 ms
    const bool renamed = std::string(c.at) == "after-rename";
    const std::vector<std::string> left = dir.Files();
    const size_t copies = std::count_if(left.begin(), left.end(), IsHiddenCopy);
    EXPECT_EQ(copies, renamed ? 0u : 1u) << ::testing::PrintToString(left);
    EXPECT_EQ(left.size(), copies + 1) << ::testing::PrintToString(left);
    const std::string file = dir.file("rec-0.mp4");
    EXPECT_EQ(ProbeStreams(file).size(), renamed ? 2u : 1u);
    EXPECT_GE(CountPackets(file, "v"), killed.video_frames - 25)
        << RunCommand("ffprobe -v error '" + file + "'").output;
    EXPECT_EQ(DecodeErrors(file), "");
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, Mp4MoveKilledTest,
    ::testing::Values(MoveKilledCase{"h264_alaw_before_the_rename", "h264", "alaw",
                                     "before-rename"},
                      MoveKilledCase{"h265_aac_after_the_rename", "h265", "aac", "after-rename"},
                      MoveKilledCase{"h264_alaw_before_the_rename_on_a_share", "h264", "alaw",
                                     "before-rename", Place::kNetworkShare},
                      MoveKilledCase{"h264_alaw_after_the_rename_on_a_share", "h264", "alaw",
                                     "after-rename", Place::kNetworkShare},
                      MoveKilledCase{"h265_aac_after_the_rename_on_a_share", "h265", "aac",
                                     "after-rename", Place::kNetworkShare}),
    [](const auto& info) { return std::string(info.param.label); });

class Mp4MoveKilledInTheCopyTest : public ::testing::TestWithParam<Place> {};

// Where the share took the recording away in the move of its file written
// anew with the sound (1280x720, so that it is over a megabyte by then) and
// refuses to give the new file its name, the new file goes under a hidden
// name the sweep gives back, and is copied under the recording's name, which
// readers see end on a whole fragment all the while (before the first is
// there, it is empty or one box readers skip). A recording killed at any
// write of that copy keeps its whole new file: the next sweep gives it the
// name over the copy cut short, a file with both tracks and every picture
// before the sound, with nothing left beside it.
TEST_P(Mp4MoveKilledInTheCopyTest, KeepsTheWholeFile) {
    RecordingFolder folder(GetParam());
    REQUIRE_RECORDING_FOLDER(folder);
    // The copy's groups of fragments and their heads, then the recording's
    // own writes after it.
    for (int write = 1; write <= 5; ++write) {
        SCOPED_TRACE("killed at the copy's write " + std::to_string(write));
        const TempDir dir(folder.dir().path(), folder.dir().served());
        const KilledRecording killed =
            RecordAndKill({"mp4", "h264_720p", "alaw", "second", "4", dir.file("rec.mp4"), "1.5",
                           "copy-" + std::to_string(write)});
        ASSERT_EQ(killed.signal, SIGKILL) << killed.output;
        ASSERT_EQ(killed.output.find("fed"), std::string::npos) << "never killed";
        ASSERT_NO_FATAL_FAILURE(AgeHiddenCopies(dir, 3600));
        record::SweepStaleCopies(dir.path());
        EXPECT_EQ(dir.Files(), std::vector<std::string>{"rec-0.mp4"});
        const std::string file = dir.file("rec-0.mp4");
        EXPECT_EQ(ProbeStreams(file).size(), 2u);
        EXPECT_GE(CountPackets(file, "v"), 16);  // 10 a second up to the sound at 1.5 s
        EXPECT_EQ(DecodeErrors(file), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Places, Mp4MoveKilledInTheCopyTest,
                         ::testing::Values(Place::kLocalDisk, Place::kNetworkShare),
                         [](const auto& info) {
                             return std::string(info.param == Place::kLocalDisk ? "local_disk"
                                                                                : "network_share");
                         });

// A folder of the share with that many files in it, made on the server's
// side, and a stale hidden copy that a killed recording left there: the path
// of the copy.
std::string FolderWithFiles(const TempDir& dir, const std::string& folder, int files) {
    const std::string served = dir.served_file(folder);
    EXPECT_EQ(mkdir(served.c_str(), 0777), 0) << served;
    for (int i = 0; i < files; ++i) {
        const std::string name = served + "/old-" + std::to_string(i) + ".mp4";
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        EXPECT_GE(fd, 0) << name;
        close(fd);
    }
    const std::string copy = record::HiddenCopyName(dir.file(folder + "/old-0.mp4"));
    WriteFile(copy, Bytes(1000, 3));
    Age(dir, folder + copy.substr(copy.rfind('/')), 3600);
    return copy;
}

// A recording in a share's folder of 100,000 files has its first fragment
// out, and keeps when it is killed 5 s in (frames given at their own pace),
// what one in a folder of 10 does: the sweep of the folder's stale copies,
// whose listing the share's client answers before anything else for seconds,
// stays off the recording's path (the stale copy is still there when it is
// killed) and comes once no recording writes there.
TEST(Mp4ShareFolderSizeTest, ALargeFolderKeepsWhatASmallOneKeeps) {
    RecordingFolder place(Place::kNetworkShare);
    REQUIRE_RECORDING_FOLDER(place);
    const TempDir& dir = place.dir();
    const int sizes[] = {10, 100000};
    std::vector<std::string> stale;
    std::vector<int> kept;
    for (const int files : sizes) {
        SCOPED_TRACE(std::to_string(files) + " files");
        const std::string folder = "files-" + std::to_string(files);
        stale.push_back(FolderWithFiles(dir, folder, files));
        const KilledRecording killed = RecordAndKill(
            {"mp4", "h264", "alaw", "second", "5", dir.file(folder + "/rec.mp4"), "0", "paced"});
        ASSERT_EQ(killed.video_frames, 125) << killed.output;
        EXPECT_TRUE(Exists(stale.back())) << "swept while the recording wrote there";
        const std::string file = dir.file(folder + "/rec-0.mp4");
        kept.push_back(CountPackets(file, "v"));
        EXPECT_GE(kept.back(), 1);
        EXPECT_EQ(DecodeErrors(file), "");
    }
    EXPECT_GE(kept[1], kept[0] - 25);  // a fragment, where the share answers more slowly

    CMp4Recorder next;
    Record(next, dir, VideoFrames(kH264Cif, 0), "files-100000/next.mp4");
    EXPECT_TRUE(WaitFor([&] { return !Exists(stale[1]); })) << "never swept";
    std::error_code error;
    std::filesystem::remove_all(dir.served_file("files-100000"), error);
}

}  // namespace
}  // namespace record_test
