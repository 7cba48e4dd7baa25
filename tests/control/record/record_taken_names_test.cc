// A recording never empties or replaces a file that is there: a file of the
// name a recording's file would take (its first, or a numbered one after a
// change of format), also one that comes while the recording writes its
// head, sends it to the next free number, and stays as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "control/record/avi_recorder.h"
#include "control/record/mp4_recorder.h"
#include "tests/control/record/disk_stand_in.h"
#include "tests/control/record/record_test_util.h"

namespace record_test {
namespace {

struct TakenCase {
    const char* label;
    std::function<std::unique_ptr<record::QueuedRecorder>()> recorder;
    const char* name;
    bool format_changes;  // the picture size changes after two seconds
    std::vector<std::string> taken;
    std::vector<std::string> recorded;  // the files the recording makes
};

void PrintTo(const TakenCase& c, std::ostream* out) {
    *out << c.label;
}

class TakenNameTest : public ::testing::TestWithParam<TakenCase> {};

TEST_P(TakenNameTest, GoesToTheNextFreeNumber) {
    const TakenCase& c = GetParam();
    TempDir dir;
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    for (const std::string& name : c.taken) {
        WriteFile(dir.file(name), earlier);
    }
    std::vector<Frame> frames = VideoFrames(kH264Cif, 0);
    if (c.format_changes) {
        const std::vector<Frame> hd = VideoFrames(kH264Hd, 2000);
        frames.insert(frames.end(), hd.begin(), hd.end());
    }
    std::unique_ptr<record::QueuedRecorder> recorder = c.recorder();
    recorder->SetFileName(dir.wide(c.name));
    ASSERT_TRUE(recorder->Start());
    for (const Frame& frame : frames) {
        recorder->InputFrame(frame.header, frame.payload.data(),
                             static_cast<uint32_t>(frame.payload.size()));
    }
    recorder->Stop();

    std::vector<std::string> all = c.taken;
    all.insert(all.end(), c.recorded.begin(), c.recorded.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(dir.Files(), all);
    for (const std::string& name : c.taken) {
        EXPECT_EQ(ReadFile(dir.file(name)), earlier) << name;
    }
    for (const std::string& name : c.recorded) {
        EXPECT_EQ(DecodeErrors(dir.file(name)), "") << name;
        EXPECT_GT(CountPackets(dir.file(name), "v"), 0) << name;
    }
}

std::unique_ptr<record::QueuedRecorder> Mp4() {
    return std::make_unique<CMp4Recorder>();
}

std::unique_ptr<record::QueuedRecorder> Avi() {
    return std::make_unique<CAviRecorder>();
}

INSTANTIATE_TEST_SUITE_P(
    Recorders, TakenNameTest,
    ::testing::Values(
        TakenCase{"mp4_first", Mp4, "rec.mp4", false, {"rec-0.mp4"}, {"rec-1.mp4"}},
        TakenCase{"mp4_first_two",
                  Mp4,
                  "rec.mp4",
                  true,
                  {"rec-0.mp4", "rec-1.mp4"},
                  {"rec-2.mp4", "rec-3.mp4"}},
        TakenCase{
            "mp4_after_a_change", Mp4, "rec.mp4", true, {"rec-1.mp4"}, {"rec-0.mp4", "rec-2.mp4"}},
        TakenCase{"avi_first", Avi, "rec.avi", false, {"rec.avi"}, {"rec-0.avi"}},
        TakenCase{
            "avi_after_a_change", Avi, "rec.avi", true, {"rec-0.avi"}, {"rec-1.avi", "rec.avi"}}),
    [](const auto& info) { return std::string(info.param.label); });

// A file that comes under an MP4 recording's name after its first key frame,
// while the recording's head is written (its writes held), sends it to the
// next number too, and stays as it is: the recording takes its name only once
// its head and first fragment are whole.
TEST(TakenNameWhileWritingTest, GoesToTheNextNumberAndLeavesTheFile) {
    TempDir dir;
    TempDir elsewhere;
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    WriteFile(elsewhere.file("earlier"), earlier);
    const std::vector<Frame> frames = VideoFrames(kH264Cif, 0);
    CMp4Recorder recorder;
    recorder.SetFileName(dir.wide("rec.mp4"));
    ASSERT_TRUE(recorder.Start());
    {
        ScopedDisk held(dir.path(), DiskRule::kHeld, 0);
        const Frame& key = frames[0];
        recorder.InputFrame(key.header, key.payload.data(),
                            static_cast<uint32_t>(key.payload.size()));
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (held.held() == 0 && std::chrono::steady_clock::now() < guard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(held.held(), 1);
        // Taken without a write into the folder, which would wait too.
        ASSERT_EQ(link(elsewhere.file("earlier").c_str(), dir.file("rec-0.mp4").c_str()), 0)
            << std::strerror(errno);
    }
    for (size_t i = 1; i < frames.size(); ++i) {
        recorder.InputFrame(frames[i].header, frames[i].payload.data(),
                            static_cast<uint32_t>(frames[i].payload.size()));
    }
    recorder.Stop();
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"rec-0.mp4", "rec-1.mp4"}));
    EXPECT_EQ(ReadFile(dir.file("rec-0.mp4")), earlier);
    EXPECT_EQ(CountPackets(dir.file("rec-1.mp4"), "v"), 50);
    EXPECT_EQ(DecodeErrors(dir.file("rec-1.mp4")), "");
}

}  // namespace
}  // namespace record_test
