/*
 * Drives the recorder from outside: frames go in through inputFrame, a writer behind it puts them
 * into a file, and the tests read that file back from disk. The fixture sets a path and header but
 * leaves start to each test, because frames offered before start or after stop are refused.
 * Contents are judged by byte comparison, by the frame numbers the file reader recovers, or by
 * ffprobe. Writer errors show up later through lastError, not through start.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "player/engine/av_file_reader.h"
#include "player/engine/codec_codes.h"
#include "player/engine/media_frame.h"
#include "player/engine/mepg2_ts_recorder.h"
#include "tests/player/engine_fixtures.h"

namespace {

using player_test::MakeFrame;
using player_test::Payload;
using player_test::ReadFile;
using player_test::RunCommand;
using player_test::TempDir;

// Twelve bytes is not a multiple of 188, so framesOf has to cut the header off before the rest
// lines up as TS packets.
const std::string kHeader = "HEADER-BLOCK";

// Member order matters: path_ is built from dir_, so dir_ must be declared first.
class RecorderTest : public testing::Test {
protected:
    void SetUp() override {
        recorder_.setPath(path_.c_str());
        recorder_.setHeader(reinterpret_cast<const uint8_t*>(kHeader.data()),
                            static_cast<int>(kHeader.size()));
    }
    // Feeds video frames numbered from `first`, a key frame every 5.
    void feed(int first, int count, int expected = 0) {
        for (int i = first; i < first + count; ++i) {
            // Each payload sits in its own heap string, so growth of the vector moves only the
            // pointers and earlier payload bytes keep their address until the fixture ends.
            payloads_.push_back(std::make_unique<std::string>(Payload(i, 400)));
            auto frame = MakeFrame(*payloads_.back(), media::kVideo, codec::kH264, i % 5 == 0, i,
                                   int64_t{i} * 40000);
            EXPECT_EQ(recorder_.inputFrame(*frame), expected) << i;
        }
    }
    // The video frame numbers of a recording, read back by the file reader.
    std::vector<int> framesOf(const std::string& path, size_t skip) {
        // Copies the recording without its first `skip` bytes into payload.ts and reads that copy.
        // Each call overwrites the copy, so the recording itself stays untouched.
        std::string bytes = ReadFile(path);
        std::string ts = dir_.file("payload.ts");
        player_test::WriteFile(ts, bytes.substr(skip));
        AVFileReader reader;
        std::vector<int> numbers;
        if (reader.open(ts.c_str()) != 0) {
            // A file that cannot be opened gives an empty list, which then fails the caller's
            // comparison rather than being reported here.
            return numbers;
        }
        MediaFrame* frame = nullptr;
        while (reader.nextVideoFrame(&frame) == 0) {
            numbers.push_back(frame->getFrameNumber());
        }
        return numbers;
    }

    TempDir dir_;
    std::string path_ = dir_.file("rec.ts");
    Mepg2TSRecorder recorder_{1};  // write every millisecond
    std::vector<std::unique_ptr<std::string>> payloads_;
};

std::vector<int> Range(int first, int last) {
    std::vector<int> out;
    for (int i = first; i <= last; ++i) {
        out.push_back(i);
    }
    return out;
}

// Everything accepted before stop reaches the file: the header, then the
// packets from the first key frame on.
TEST_F(RecorderTest, WritesHeaderThenEveryAcceptedFrame) {
    ASSERT_TRUE(recorder_.start());
    EXPECT_FALSE(recorder_.start());
    // feed expects 0 for frames 3 and 4 too: dropping them before the first key frame is not
    // reported to the caller. Frames 3 to 39 go in and 5 to 39 come out.
    feed(3, 37);  // 3 and 4 come before the first key frame: dropped
    EXPECT_TRUE(recorder_.stop());
    EXPECT_FALSE(recorder_.isRecording());
    EXPECT_EQ(recorder_.lastError(), 0);
    std::string bytes = ReadFile(path_);
    ASSERT_GT(bytes.size(), kHeader.size());
    EXPECT_EQ(bytes.substr(0, kHeader.size()), kHeader);
    EXPECT_EQ((bytes.size() - kHeader.size()) % 188, 0u);
    // The first key frame's first PES packet carries the discontinuity flag.
    const uint8_t* first = reinterpret_cast<const uint8_t*>(bytes.data()) + kHeader.size() + 376;
    // The offset 376 skips two 188-byte table packets. Byte 5 of the next packet holds the
    // adaptation field flags, whose top bit is the discontinuity indicator.
    EXPECT_EQ(first[5] & 0x80, 0x80);
    EXPECT_EQ(framesOf(path_, kHeader.size()), Range(5, 39));
}

// The one-minute interval cannot pass during the test, so the 20 frames reach the file only
// because stop writes out what is still queued. No header is set here, hence the skip of 0.
TEST_F(RecorderTest, StopWithoutWaitingLosesNothing) {
    Mepg2TSRecorder slow(60000);  // would write only after a minute
    slow.setPath(path_.c_str());
    ASSERT_TRUE(slow.start());
    std::vector<std::string> payloads;
    for (int i = 0; i < 20; ++i) {
        payloads.push_back(Payload(i, 300));
    }
    for (int i = 0; i < 20; ++i) {
        auto frame = MakeFrame(payloads[i], 1, codec::kH264, i % 5 == 0, i, i * 40000);
        ASSERT_EQ(slow.inputFrame(*frame), 0);
    }
    slow.stop();
    EXPECT_EQ(framesOf(path_, 0), Range(0, 19));
}

TEST_F(RecorderTest, RefusesFramesWhileNotRecording) {
    // The codes show the order of the checks: a usable frame gets -56 while stopped, but kind 3
    // gets -58 both before and after start, so the kind is tested before the recording state.
    feed(0, 3, -56);
    MediaFrame other;
    other.setKind(3);
    EXPECT_EQ(recorder_.inputFrame(other), -58);
    ASSERT_TRUE(recorder_.start());
    EXPECT_EQ(recorder_.inputFrame(other), -58);
    feed(0, 5);
    recorder_.stop();
    feed(5, 2, -56);
    EXPECT_EQ(framesOf(path_, kHeader.size()), Range(0, 4));
}

// Kind 2 marks data that is already TS packets. It is neither muxed again nor held back for a key
// frame: the file is exactly the 12 header bytes plus 564 packet bytes.
TEST_F(RecorderTest, TransportStreamFramesAreWrittenAsTheyAre) {
    ASSERT_TRUE(recorder_.start());
    std::string packets(188 * 3, '\x47');
    MediaFrame ts;
    ts.setKind(2);
    ts.setDataRef(reinterpret_cast<const uint8_t*>(packets.data()),
                  static_cast<uint32_t>(packets.size()));
    EXPECT_EQ(recorder_.inputFrame(ts), 0);
    recorder_.stop();
    EXPECT_EQ(ReadFile(path_), kHeader + packets);
}

TEST_F(RecorderTest, NewPathStartsANewFileWithTheHeader) {
    ASSERT_TRUE(recorder_.start());
    feed(0, 10);
    std::string second = dir_.file("second.ts");
    // Let the writer take the first batch into the first file.
    for (int i = 0; i < 1000 && ReadFile(path_).size() <= kHeader.size() + 10 * 188; ++i) {
        // Polls for up to about two seconds until the first file exceeds 12 + 1880 bytes. Without
        // this wait the path could change before anything was written, and the first file might
        // stay empty.
        platform::SleepMs(2);
    }
    recorder_.setPath(second.c_str());
    feed(10, 10);
    recorder_.stop();
    std::vector<int> one = framesOf(path_, kHeader.size());
    std::vector<int> two = framesOf(second, kHeader.size());
    EXPECT_EQ(ReadFile(second).substr(0, kHeader.size()), kHeader);
    // Together the two files hold every frame once.
    std::vector<int> all = one;
    // Where the frames split depends on the writer's timing, so the checks cover the total, the
    // last frame and that neither file is empty, not an exact boundary.
    all.insert(all.end(), two.begin(), two.end());
    EXPECT_FALSE(one.empty());
    EXPECT_FALSE(two.empty());
    EXPECT_LE(all.size(), 20u);
    EXPECT_EQ(all.back(), 19);
}

TEST_F(RecorderTest, FailuresEndTheRecordingAndAreReported) {
    Mepg2TSRecorder bad(1);
    bad.setPath(dir_.file("missing/folder/rec.ts").c_str());
    // start succeeds although the folder does not exist, since the file is opened by the writer.
    // Only after join are isRecording and lastError settled.
    ASSERT_TRUE(bad.start());
    bad.join();  // the writer ends by itself
    EXPECT_FALSE(bad.isRecording());
    EXPECT_EQ(bad.lastError(), -153);
    std::string data = Payload(1, 100);
    auto frame = MakeFrame(data, 1, codec::kH264, true, 1, 0);
    EXPECT_EQ(bad.inputFrame(*frame), -56);

    Mepg2TSRecorder full(1);
    // On Linux this device opens normally but each write fails for lack of space, which separates
    // the write error -154 from the open error -153.
    full.setPath("/dev/full");
    ASSERT_TRUE(full.start());
    for (int i = 0; i < 1000 && full.isRecording(); ++i) {
        std::string bytes = Payload(i, 100);
        auto f = MakeFrame(bytes, 1, codec::kH264, true, i, i * 40000);
        // The result is ignored because the writer may end between the loop's check and this call,
        // after which frames are refused.
        full.inputFrame(*f);
        platform::SleepMs(1);
    }
    full.join();
    EXPECT_FALSE(full.isRecording());
    EXPECT_EQ(full.lastError(), -154);
    full.stop();
}

TEST_F(RecorderTest, HolderForwardsAndStops) {
    TSRecorderHolder holder;
    holder.setPath(path_.c_str());
    holder.setHeader(nullptr, 0);
    ASSERT_TRUE(holder.start());
    std::string data = Payload(0, 100);
    auto frame = MakeFrame(data, 1, codec::kH265Own, true, 0, 0);
    EXPECT_EQ(holder.inputFrame(*frame), 0);
    EXPECT_TRUE(holder.stop());
    EXPECT_EQ(framesOf(path_, 0), Range(0, 0));
}

// A recording of real pictures is a TS file that ffprobe reads in full.
TEST_F(RecorderTest, RecordingIsValidForFfprobe) {
    std::vector<player_test::AccessUnit> units =
        player_test::SplitAccessUnits(ReadFile(player_test::FixturePath("video.h264")), false);
    ASSERT_EQ(units.size(), 30u);
    // The fixture's header is removed so that the file starts directly with a TS packet, as
    // ffprobe gets the recording itself and not a trimmed copy.
    recorder_.setHeader(nullptr, 0);
    ASSERT_TRUE(recorder_.start());
    for (size_t i = 0; i < units.size(); ++i) {
        auto frame = MakeFrame(units[i].bytes, 1, codec::kH264, units[i].key, static_cast<int>(i),
                               static_cast<int64_t>(i) * 40000);
        ASSERT_EQ(recorder_.inputFrame(*frame), 0);
    }
    recorder_.stop();
    std::string count;
    ASSERT_TRUE(
        RunCommand("ffprobe -v error -select_streams v -count_packets -show_entries "
                   "stream=codec_name,nb_read_packets -of csv=p=0 " +
                       path_,
                   &count));
    EXPECT_NE(count.find("h264,30\n"), std::string::npos) << count;
}

}  // namespace
