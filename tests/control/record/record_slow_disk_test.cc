// Recorders on a disk that does not keep up (a network share whose server
// is busy or gone for a while, stood in for on the local disk and on a real
// share by writes held until the test lets them go): the thread that gives
// the frames never waits
// for the disk; the queue holds what the disk has not taken yet, and where it
// cannot, whole groups of pictures are left out, counted and said once, and
// the file plays without a message. A download, which has no pace of its
// own, waits for room instead and loses nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "control/record/avi_recorder.h"
#include "control/record/mp4_recorder.h"
#include "tests/control/record/disk_stand_in.h"
#include "tests/control/record/record_test_util.h"

namespace record_test {
namespace {

constexpr const char* kLeftOut = "WARNING:Pictures left out, the disk is too slow.\n";

void Feed(record::QueuedRecorder& recorder, const std::vector<Frame>& frames) {
    for (const Frame& frame : frames) {
        recorder.InputFrame(frame.header, frame.payload.data(),
                            static_cast<uint32_t>(frame.payload.size()));
    }
}

// Six seconds with sound, a key frame each second: 150 pictures.
std::vector<Frame> Stream() {
    return Interleave(Repeat(VideoFrames(kH264Cif, 0), 3, 2000), Sound(kAlaw, 0, 6000));
}

// The pictures of the files in the folder, each of which plays with its sound.
int PicturesIn(const TempDir& dir) {
    int pictures = 0;
    for (const std::string& name : dir.Files()) {
        SCOPED_TRACE(name);
        const std::string file = dir.file(name);
        EXPECT_EQ(DecodeErrors(file), "");
        EXPECT_EQ(ProbeStreams(file).size(), 2u);
        pictures += CountPackets(file, "v");
    }
    return pictures;
}

struct SlowCase {
    const char* label;
    std::function<std::unique_ptr<record::QueuedRecorder>(size_t queue_bytes)> recorder;
    const char* name;
    size_t queue_bytes;  // the queue's bound
    bool holds_all;      // the stream fits in it
    Place place = Place::kLocalDisk;
};

void PrintTo(const SlowCase& c, std::ostream* out) {
    *out << c.label;
}

std::unique_ptr<record::QueuedRecorder> Mp4(size_t queue_bytes) {
    return std::make_unique<CMp4Recorder>(record::Overflow::kLeaveOut, queue_bytes);
}

std::unique_ptr<record::QueuedRecorder> Avi(size_t queue_bytes) {
    return std::make_unique<CAviRecorder>(record::RecordQueue::kMaxFrames, queue_bytes);
}

class SlowDiskTest : public ::testing::TestWithParam<SlowCase> {};

// Every write waits until the test lets it go: the frames are all given
// meanwhile.
TEST_P(SlowDiskTest, TheFramesAreGivenWhileTheDiskTakesNothing) {
    const SlowCase& c = GetParam();
    RecordingFolder folder(c.place);
    REQUIRE_RECORDING_FOLDER(folder);
    const TempDir& dir = folder.dir();
    const std::vector<Frame> frames = Stream();
    std::unique_ptr<record::QueuedRecorder> recorder = c.recorder(c.queue_bytes);
    recorder->SetFileName(dir.wide(c.name));
    testing::internal::CaptureStdout();
    {
        ScopedDisk held(dir.path(), DiskRule::kHeld, 0);
        ASSERT_TRUE(recorder->Start());
        std::atomic<bool> given{false};
        std::thread feeder([&] {
            Feed(*recorder, frames);
            given = true;
        });
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!given && std::chrono::steady_clock::now() < guard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(given) << "the frames waited for the disk: " << held.held() << " writes held";
        held.Release();
        feeder.join();
        recorder->Drain();
        EXPECT_TRUE(recorder->IsRunning());
        recorder->Stop();
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    const int pictures = PicturesIn(dir);
    if (c.holds_all) {
        EXPECT_EQ(printed, "");
        EXPECT_EQ(recorder->LeftOutPictures(), 0u);
        EXPECT_EQ(pictures, 150);
    } else {
        EXPECT_EQ(printed, kLeftOut);
        EXPECT_GT(recorder->LeftOutPictures(), 0u);
        EXPECT_GT(pictures, 0);
        EXPECT_EQ(pictures + static_cast<int>(recorder->LeftOutPictures()), 150);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recorders, SlowDiskTest,
    ::testing::Values(SlowCase{"mp4_queue_holds_all", Mp4, "rec.mp4", 4 << 20, true},
                      SlowCase{"mp4_queue_holds_a_part", Mp4, "rec.mp4", 100 << 10, false},
                      SlowCase{"avi_queue_holds_all", Avi, "rec.avi", 4 << 20, true},
                      SlowCase{"avi_queue_holds_a_part", Avi, "rec.avi", 100 << 10, false},
                      SlowCase{"mp4_queue_holds_all_on_a_share", Mp4, "rec.mp4", 4 << 20, true,
                               Place::kNetworkShare},
                      SlowCase{"mp4_queue_holds_a_part_on_a_share", Mp4, "rec.mp4", 100 << 10,
                               false, Place::kNetworkShare}),
    [](const auto& info) { return std::string(info.param.label); });

// A download through a queue far smaller than it, on a disk whose every
// write takes a while: the reader waits for room, and every picture arrives.
TEST(DownloadOnASlowDiskTest, WaitsForRoomAndLosesNothing) {
    TempDir dir;
    CMp4Recorder download(record::Overflow::kWait, 20 << 10);
    download.SetFileName(dir.wide("download.mp4"));
    testing::internal::CaptureStdout();
    {
        ScopedDisk slow(dir.path(), DiskRule::kSlow, 2);
        ASSERT_TRUE(download.Start());
        Feed(download, Stream());
        download.Stop();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(download.LeftOutPictures(), 0u);
    EXPECT_EQ(PicturesIn(dir), 150);
}

}  // namespace
}  // namespace record_test
