// The AVI recorder against ffprobe and ffmpeg: device frames made from the
// H.264, H.265 and MJPEG fixtures with A-law, mu-law and AAC audio become AVI
// files whose handlers, format tags, rates, frame counts, key flags, pictures
// and sound match the sources; splitting, the first key frame, a stop with
// frames queued, writers that fail, and disks that fill or write behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "control/record/avi_recorder.h"
#include "tests/control/record/disk_stand_in.h"
#include "tests/control/record/record_test_util.h"
#include "tests/support/file_size_limit.h"

namespace record_test {
namespace {

void Feed(CAviRecorder& recorder, const std::vector<Frame>& frames) {
    for (const Frame& frame : frames) {
        EXPECT_EQ(recorder.InputFrame(frame.header, frame.payload.data(),
                                      static_cast<uint32_t>(frame.payload.size())),
                  0);
    }
}

std::string SourceOf(const VideoSource& video) {
    return FixturePath(video.folder, std::string(video.name) + "." + video.extension);
}

std::string SourceOf(const AudioSource& audio) {
    return FixturePath("netsdk", std::string(audio.name) + "." + audio.extension);
}

std::string RawFormatOf(const AudioSource& audio) {
    return audio.codec == 3 ? "alaw" : audio.codec == 4 ? "mulaw" : "";
}

// True once condition holds, checked every few milliseconds for at most 20 s.
bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class AviRecorderTest : public ::testing::Test {
protected:
    void Record(const std::vector<Frame>& frames, const std::string& name = "rec.avi") {
        recorder_.SetFileName(dir_.wide(name));
        ASSERT_TRUE(recorder_.Start());
        Feed(recorder_, frames);
        EXPECT_TRUE(recorder_.IsRunning());
        recorder_.Stop();
    }

    TempDir dir_;
    CAviRecorder recorder_;
};

struct AviCase {
    const char* label;
    const VideoSource* video;
    const AudioSource* audio;  // null: video only
    const char* video_codec;
    const char* handler;
    const char* audio_codec;
    const char* audio_tag;
};

void PrintTo(const AviCase& c, std::ostream* out) {
    *out << c.label;
}

class AviStreamsTest : public AviRecorderTest, public ::testing::WithParamInterface<AviCase> {};

TEST_P(AviStreamsTest, WritesStreamsThatReadBackAsTheSources) {
    const AviCase& c = GetParam();
    const std::vector<Frame> video = VideoFrames(*c.video, 0);
    const std::vector<Frame> audio = c.audio ? AudioFrames(*c.audio, 0) : std::vector<Frame>{};
    Record(Interleave(video, audio));

    ASSERT_EQ(dir_.Files(), std::vector<std::string>{"rec.avi"});
    const std::string file = dir_.file("rec.avi");
    EXPECT_EQ(DecodeErrors(file), "");

    std::vector<Fields> streams = ProbeStreams(file);
    ASSERT_EQ(streams.size(), c.audio ? 2u : 1u);
    Fields& v = streams[0];
    EXPECT_EQ(v["codec_name"], c.video_codec);
    EXPECT_EQ(v["codec_tag_string"], c.handler);
    EXPECT_EQ(v["width"], std::to_string(c.video->width));
    EXPECT_EQ(v["height"], std::to_string(c.video->height));
    EXPECT_EQ(v["nb_frames"], std::to_string(video.size()));
    // The header's rate as it is (25 stays 25).
    EXPECT_EQ(v["r_frame_rate"], std::to_string(c.video->rate) + "/1");
    EXPECT_EQ(v["tags.title"], "OLV.avi");

    EXPECT_EQ(VideoFrameMd5(file), VideoFrameMd5(SourceOf(*c.video)));
    const std::vector<std::string> flags = PacketFlags(file, "v");
    ASSERT_EQ(flags.size(), video.size());
    for (size_t i = 0; i < video.size(); ++i) {
        EXPECT_EQ(flags[i][0] == 'K', video[i].header.frame_type == 1) << "packet " << i;
    }

    if (c.audio) {
        Fields& a = streams[1];
        EXPECT_EQ(a["codec_name"], c.audio_codec);
        EXPECT_EQ(a["codec_tag"], c.audio_tag);
        EXPECT_EQ(a["sample_rate"], std::to_string(c.audio->sample_rate));
        EXPECT_EQ(a["channels"], "1");
        EXPECT_EQ(AudioMd5(file), AudioMd5(SourceOf(*c.audio), RawFormatOf(*c.audio)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AviStreamsTest,
    ::testing::Values(AviCase{"h264_alaw", &kH264Cif, &kAlaw, "h264", "H264", "pcm_alaw", "0x0006"},
                      AviCase{"h264_ulaw", &kH264Cif, &kUlaw, "h264", "H264", "pcm_mulaw",
                              "0x0007"},
                      AviCase{"h264_aac", &kH264Cif, &kAac, "h264", "H264", "aac", "0x00ff"},
                      AviCase{"h265_alaw", &kH265Cif, &kAlaw, "hevc", "H265", "pcm_alaw", "0x0006"},
                      AviCase{"mjpeg_video_only", &kMjpegQcif, nullptr, "mjpeg", "JPEG", "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// Devices say 16 bits for G.711; the file says what the data is, 8 bits a
// sample, so its audio lasts as long as the video.
TEST_F(AviRecorderTest, G711AudioIsDescribedAsEightBitSamples) {
    Record(Interleave(VideoFrames(kH264Cif, 0), AudioFrames(kAlaw, 0)));
    Fields a = ProbeStreams(dir_.file("rec.avi"))[1];
    EXPECT_EQ(a["bits_per_sample"], "8");
    EXPECT_EQ(a["nb_frames"], "16000");  // samples
}

TEST_F(AviRecorderTest, AacAudioIsStoredWithoutAdtsHeaders) {
    const std::vector<Frame> audio = AudioFrames(kAac, 0);
    Record(Interleave(VideoFrames(kH264Cif, 0), audio));
    const std::vector<int> sizes = PacketSizes(dir_.file("rec.avi"), "a");
    ASSERT_EQ(sizes.size(), audio.size());
    for (size_t i = 0; i < audio.size(); ++i) {
        EXPECT_EQ(sizes[i], static_cast<int>(audio[i].payload.size()) - 7) << "frame " << i;
    }
    EXPECT_EQ(ProbeStreams(dir_.file("rec.avi"))[1]["profile"], "LC");
}

TEST_F(AviRecorderTest, PictureFormatChangeContinuesInNumberedFiles) {
    const std::vector<Frame> cif = VideoFrames(kH264Cif, 0);
    const std::vector<Frame> hd = VideoFrames(kH264Hd, 2000);
    std::vector<Frame> frames = cif;
    frames.insert(frames.end(), hd.begin(), hd.end());
    const std::vector<Frame> again = VideoFrames(kH264Cif, 2400);
    frames.insert(frames.end(), again.begin(), again.end());
    Record(frames);

    ASSERT_EQ(dir_.Files(), (std::vector<std::string>{"rec-0.avi", "rec-1.avi", "rec.avi"}));
    EXPECT_EQ(VideoFrameMd5(dir_.file("rec.avi")), VideoFrameMd5(SourceOf(kH264Cif)));
    EXPECT_EQ(VideoFrameMd5(dir_.file("rec-0.avi")), VideoFrameMd5(SourceOf(kH264Hd)));
    EXPECT_EQ(VideoFrameMd5(dir_.file("rec-1.avi")), VideoFrameMd5(SourceOf(kH264Cif)));
    Fields hd_stream = ProbeStreams(dir_.file("rec-0.avi"))[0];
    EXPECT_EQ(hd_stream["width"], "1280");
    EXPECT_EQ(hd_stream["r_frame_rate"], "10/1");
}

TEST_F(AviRecorderTest, AudioFormatChangeContinuesAtTheNextKeyFrame) {
    const std::vector<Frame> video = VideoFrames(kH264Cif, 0);
    std::vector<Frame> audio = Slice(AudioFrames(kAlaw, 0), 0, 25);
    const std::vector<Frame> ulaw = Slice(AudioFrames(kUlaw, 980), 0, 25);
    audio.insert(audio.end(), ulaw.begin(), ulaw.end());
    Record(Interleave(video, audio));

    ASSERT_EQ(dir_.Files(), (std::vector<std::string>{"rec-0.avi", "rec.avi"}));
    std::vector<Fields> first = ProbeStreams(dir_.file("rec.avi"));
    std::vector<Fields> second = ProbeStreams(dir_.file("rec-0.avi"));
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(first[0]["nb_frames"], "25");
    EXPECT_EQ(first[1]["codec_name"], "pcm_alaw");
    EXPECT_EQ(second[0]["nb_frames"], "25");
    EXPECT_EQ(second[1]["codec_name"], "pcm_mulaw");
    EXPECT_EQ(second[1]["nb_frames"], std::to_string(24 * 320));  // blocks after the key frame
}

TEST_F(AviRecorderTest, NothingIsWrittenBeforeTheFirstKeyFrame) {
    Record(Interleave(Slice(VideoFrames(kH264Cif, 0), 5, 50), Slice(AudioFrames(kAlaw, 0), 5, 50)));
    const std::string file = dir_.file("rec.avi");
    std::vector<Fields> streams = ProbeStreams(file);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["nb_frames"], "25");
    EXPECT_EQ(streams[1]["nb_frames"], "8000");
    const std::vector<std::string> source = VideoFrameMd5(SourceOf(kH264Cif));
    EXPECT_EQ(VideoFrameMd5(file), std::vector<std::string>(source.begin() + 25, source.end()));
}

TEST_F(AviRecorderTest, FrameRateZeroIsWrittenAs25) {
    std::vector<Frame> video = VideoFrames(kH264Cif, 0);
    for (Frame& frame : video) {
        frame.header.frame_rate = 0;
    }
    Record(video);
    Fields v = ProbeStreams(dir_.file("rec.avi"))[0];
    EXPECT_EQ(v["r_frame_rate"], "25/1");
    EXPECT_EQ(v["nb_frames"], "50");
}

TEST_F(AviRecorderTest, StopWritesEveryQueuedFrame) {
    const std::vector<Frame> frames =
        Repeat(Interleave(VideoFrames(kH264Cif, 0), AudioFrames(kAlaw, 0)), 2, 2000);
    recorder_.SetFileName(dir_.wide("rec.avi"));
    ASSERT_TRUE(recorder_.Start());
    Feed(recorder_, frames);
    recorder_.Stop();  // at once: most frames are still queued
    std::vector<Fields> streams = ProbeStreams(dir_.file("rec.avi"));
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["nb_frames"], "100");
    EXPECT_EQ(streams[1]["nb_frames"], "32000");
    EXPECT_EQ(DecodeErrors(dir_.file("rec.avi")), "");
}

TEST_F(AviRecorderTest, UnsupportedAudioIsLeftOutAndVideoGoesOn) {
    std::vector<Frame> audio = AudioFrames(kAlaw, 0);
    for (Frame& frame : audio) {
        frame.header.codec = 8;
    }
    testing::internal::CaptureStdout();
    Record(Interleave(VideoFrames(kH264Cif, 0), audio));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AVIFile: Bad audio foramt\n");
    std::vector<Fields> streams = ProbeStreams(dir_.file("rec.avi"));
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["nb_frames"], "50");
}

// A writer that fails ends the recording: the recorder turns stopped and
// takes no more frames (a tiny queue bound would count them as dropped).
class AviFailureTest : public ::testing::Test {
protected:
    void ExpectEnded() {
        EXPECT_TRUE(WaitUntil([&] { return !recorder_.IsRunning(); }));
        Feed(recorder_, VideoFrames(kH264Cif, 0));
        EXPECT_EQ(recorder_.LeftOutPictures(), 0u);
    }

    TempDir dir_;
    CAviRecorder recorder_{4, 1 << 20};
};

TEST_F(AviFailureTest, FileThatCannotBeCreated) {
    WriteFile(dir_.file("plain"), {1});
    recorder_.SetFileName(dir_.wide("plain/rec.avi"));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(recorder_.Start());
    ExpectEnded();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AVIFile: recording ended\n");
    recorder_.Stop();
}

TEST_F(AviFailureTest, VideoCodecAviCannotCarry) {
    std::vector<Frame> video = VideoFrames(kH264Cif, 0);
    for (Frame& frame : video) {
        frame.header.codec = 9;
    }
    recorder_.SetFileName(dir_.wide("rec.avi"));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(recorder_.Start());
    recorder_.InputFrame(video[0].header, video[0].payload.data(),
                         static_cast<uint32_t>(video[0].payload.size()));
    ExpectEnded();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "AVIFile: Bad foramt\nAVIFile: recording ended\n");
    recorder_.Stop();
}

TEST_F(AviFailureTest, FullDisk) {
    CAviRecorder recorder;  // the default bound holds every frame fed here
    const std::vector<Frame> frames =
        Repeat(Interleave(VideoFrames(kH264Cif, 0), AudioFrames(kAlaw, 0)), 6, 2000);
    recorder.SetFileName(dir_.wide("rec.avi"));
    testing::internal::CaptureStdout();
    {
        ScopedDisk full(dir_.path(), DiskRule::kFull, 100000);
        ASSERT_TRUE(recorder.Start());
        Feed(recorder, frames);
        EXPECT_TRUE(WaitUntil([&] { return !recorder.IsRunning(); }));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AVIFile: recording ended\n");
    recorder.Stop();
}

// A chunk of a RIFF file: its tag, its list type where it is a list, where
// it starts and the size its header gives.
struct Chunk {
    std::string tag;
    std::string type;
    size_t at = 0;
    uint32_t size = 0;
    size_t end() const { return at + 8 + size + (size & 1); }
};

uint32_t Le32(const Bytes& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
}

// The chunks one after the other in [from, to); one whose size reaches past
// to ends the list.
std::vector<Chunk> ChunksOf(const Bytes& file, size_t from, size_t to) {
    std::vector<Chunk> chunks;
    for (size_t at = from; at + 12 <= to;) {
        Chunk chunk{std::string(file.begin() + at, file.begin() + at + 4), "", at,
                    Le32(file, at + 4)};
        if (chunk.tag == "RIFF" || chunk.tag == "LIST") {
            chunk.type.assign(file.begin() + at + 8, file.begin() + at + 12);
        }
        chunks.push_back(chunk);
        if (chunk.end() > to) {
            break;
        }
        at = chunk.end();
    }
    return chunks;
}

// Where the disk fills.
enum class Fills {
    kInAKeyFrame,       // in the middle of the fourth second's key frame
    kAfterAPacketHead,  // one byte into that key frame's data: no room for the index
    kInTheIndex,        // in the middle of the index, at Stop
};

struct AviFullDiskCase {
    const char* label;
    const VideoSource* video;
    const AudioSource* audio;
    Fills fills;
    DiskRule rule = DiskRule::kFull;
};

void PrintTo(const AviFullDiskCase& c, std::ostream* out) {
    *out << c.label;
}

class AviFullDiskTest : public AviRecorderTest,
                        public ::testing::WithParamInterface<AviFullDiskCase> {
protected:
    static constexpr int kKeyFrame = 75;  // the fourth second's

    // Six seconds with sound, a key frame each second.
    std::vector<Frame> Frames() const {
        const AviFullDiskCase& c = GetParam();
        return Interleave(Repeat(VideoFrames(*c.video, 0), 3, 2000), Sound(*c.audio, 0, 6000));
    }

    // Where the disk fills, from the same recording written without a limit.
    int64_t LimitFrom(const std::string& whole) const {
        const Bytes file = ReadFile(whole);
        const std::vector<Chunk> chunks = ChunksOf(file, 12, file.size());
        if (GetParam().fills == Fills::kInTheIndex) {
            EXPECT_EQ(chunks.back().tag, "idx1");
            return static_cast<int64_t>(chunks.back().at + chunks.back().size / 2);
        }
        const int64_t data = PacketPositions(whole, "v").at(kKeyFrame);
        const int64_t size = PacketSizes(whole, "v").at(kKeyFrame);
        return data + (GetParam().fills == Fills::kInAKeyFrame ? size / 2 : 1);
    }
};

// A recording whose disk fills ends on its last whole packet: the error
// line, then a file that decodes without a message up to its last picture,
// with its index where that fits, and with the sizes of its header right
// where it does not. On a disk that writes behind, the failed sync cuts it
// back to what the last good sync covered, a second at most.
TEST_P(AviFullDiskTest, EndsOnItsLastWholePacket) {
    const AviFullDiskCase& c = GetParam();
    const std::vector<Frame> frames = Frames();
    Record(frames, "whole.avi");
    const std::string whole = dir_.file("whole.avi");
    const int64_t limit = LimitFrom(whole);

    recorder_.SetFileName(dir_.wide("rec.avi"));
    ASSERT_TRUE(recorder_.Start());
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
    const bool at_stop = c.fills == Fills::kInTheIndex;
    EXPECT_EQ(printed, at_stop ? "AVIFile: write failed\n" : "AVIFile: recording ended\n");
    EXPECT_EQ(running, at_stop);

    const std::string file = dir_.file("rec.avi");
    EXPECT_EQ(DecodeErrors(file), "");
    const int pictures = CountPackets(file, "v");
    if (at_stop) {
        EXPECT_EQ(pictures, 150);
    } else if (c.rule == DiskRule::kWritesBehind) {
        EXPECT_GE(pictures, kKeyFrame - 25);
        EXPECT_LE(pictures, kKeyFrame);
    } else {
        EXPECT_EQ(pictures, kKeyFrame);
    }
    const std::vector<std::string> sources = VideoFrameMd5(whole);
    ASSERT_GE(sources.size(), static_cast<size_t>(std::max(pictures, 0)));
    EXPECT_EQ(VideoFrameMd5(file),
              std::vector<std::string>(sources.begin(), sources.begin() + pictures));

    std::vector<Fields> streams = ProbeStreams(file);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["nb_frames"], std::to_string(pictures));

    const Bytes bytes = ReadFile(file);
    EXPECT_LE(static_cast<int64_t>(bytes.size()), limit);
    const std::vector<Chunk> riff = ChunksOf(bytes, 0, bytes.size());
    ASSERT_EQ(riff.size(), 1u);
    EXPECT_EQ(riff[0].type, "AVI ");
    EXPECT_EQ(riff[0].end(), bytes.size());
    const std::vector<Chunk> chunks = ChunksOf(bytes, 12, bytes.size());
    const bool indexed = c.fills == Fills::kInAKeyFrame;
    ASSERT_GE(chunks.size(), indexed ? 2u : 1u);
    const Chunk& movi = chunks[chunks.size() - (indexed ? 2 : 1)];
    EXPECT_EQ(movi.type, "movi");
    EXPECT_EQ(chunks.back().tag, indexed ? "idx1" : "LIST");
    EXPECT_EQ(chunks.back().end(), bytes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, AviFullDiskTest,
    ::testing::Values(
        AviFullDiskCase{"h264_alaw_in_a_key_frame", &kH264Cif, &kAlaw, Fills::kInAKeyFrame},
        AviFullDiskCase{"h265_aac_in_a_key_frame", &kH265Cif, &kAac, Fills::kInAKeyFrame},
        AviFullDiskCase{"h264_alaw_no_room_for_the_index", &kH264Cif, &kAlaw,
                        Fills::kAfterAPacketHead},
        AviFullDiskCase{"h265_aac_in_the_index", &kH265Cif, &kAac, Fills::kInTheIndex},
        AviFullDiskCase{"h264_alaw_written_behind", &kH264Cif, &kAlaw, Fills::kInAKeyFrame,
                        DiskRule::kWritesBehind},
        AviFullDiskCase{"h265_aac_written_behind", &kH265Cif, &kAac, Fills::kInAKeyFrame,
                        DiskRule::kWritesBehind},
        AviFullDiskCase{"h264_alaw_index_written_behind", &kH264Cif, &kAlaw, Fills::kInTheIndex,
                        DiskRule::kWritesBehind}),
    [](const auto& info) { return std::string(info.param.label); });

class AviWriteKilledTest : public ::testing::TestWithParam<WriteKilledCase> {};

// An AVI recording whose process dies at any write of its file, or inside
// one, leaves no file before its header and first packet are whole (the
// file has no name, or a hidden one the next sweep removes, until then);
// then a file that decodes without a message up to its last whole packet,
// holding no fewer pictures than one killed at an earlier write: the chunk
// of a packet whose write was cut short is one readers skip.
TEST_P(AviWriteKilledTest, EndsOnAWholePacketOrLeavesNoFile) {
    KillAtEachWrite(GetParam(), "rec.avi", "rec.avi");
}

// The writes, counted in the folder: the header (1), then each packet's
// chunk (its bytes, then its head put in place).
INSTANTIATE_TEST_SUITE_P(Recordings, AviWriteKilledTest,
                         ::testing::ValuesIn(SplitIntoCases({
                             {"h264_alaw", "avi", "h264", "alaw", "write-", 1, 12},
                             {"h264_alaw_in", "avi", "h264", "alaw", "in-write-", 1, 24},
                             {"h265_aac_in", "avi", "h265", "aac", "in-write-", 1, 12},
                             {"h264_alaw_in_on_a_share", "avi", "h264", "alaw", "in-write-", 1, 12,
                              Place::kNetworkShare},
                         })),
                         [](const auto& info) { return info.param.label; });

TEST_F(AviRecorderTest, StartAndStopDoNotRaceFrameInput) {
    const std::vector<Frame> frames = Interleave(VideoFrames(kH264Cif, 0), AudioFrames(kAlaw, 0));
    recorder_.SetFileName(dir_.wide("rec0.avi"));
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
        EXPECT_TRUE(WaitUntil([&] { return fed >= target; }));
    };
    for (int i = 1; i <= 6; ++i) {
        wait_for_frames();
        recorder_.Stop();
        recorder_.SetFileName(dir_.wide("rec" + std::to_string(i) + ".avi"));
        recorder_.Start();
    }
    wait_for_frames();
    done = true;
    feeder.join();
    recorder_.Stop();
    const std::vector<std::string> files = dir_.Files();
    EXPECT_EQ(files.size(), 7u);
    for (const std::string& name : files) {
        EXPECT_EQ(DecodeErrors(dir_.file(name)), "") << name;
    }
}

}  // namespace
}  // namespace record_test
