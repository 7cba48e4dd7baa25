// Recordings whose files may grow no further than a size: the largest file of
// FAT32 (USB sticks, memory cards), or what a file-size limit gives, both
// refusing the write with EFBIG. A file-size limit stands in for FAT32, which
// this kernel may lack. The recording goes on in numbered files, each of
// which plays, and loses at most a group of pictures at each cut; a full disk
// (ENOSPC) still ends it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "control/record/avi_recorder.h"
#include "control/record/mp4_recorder.h"
#include "tests/control/record/disk_stand_in.h"
#include "tests/control/record/record_test_util.h"
#include "tests/support/file_size_limit.h"

namespace record_test {
namespace {

using test_support::FileSizeLimit;

constexpr int64_t kLimit = 400000;  // some six seconds of the stream
constexpr int kPicturesInAGroup = 25;

struct LimitCase {
    const char* label;
    std::function<std::unique_ptr<record::QueuedRecorder>()> recorder;
    const char* name;
    const AudioSource* audio;
    // The limit holds from the start, or comes once the first file is
    // written: then only a refused write tells of it.
    bool known_at_the_start;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.label;
}

std::unique_ptr<record::QueuedRecorder> Mp4() {
    return std::make_unique<CMp4Recorder>();
}

std::unique_ptr<record::QueuedRecorder> Avi() {
    return std::make_unique<CAviRecorder>();
}

class SizeLimitTest : public ::testing::TestWithParam<LimitCase> {
protected:
    // Twelve seconds with sound, a key frame each second.
    std::vector<Frame> Frames() const {
        return Interleave(Repeat(VideoFrames(kH264Cif, 0), 6, 2000),
                          Sound(*GetParam().audio, 0, 12000));
    }

    TempDir dir_;
};

TEST_P(SizeLimitTest, GoesOnInNumberedFilesThatEachPlay) {
    const LimitCase& c = GetParam();
    const std::vector<Frame> frames = Frames();
    std::unique_ptr<record::QueuedRecorder> recorder = c.recorder();
    recorder->SetFileName(dir_.wide(c.name));
    testing::internal::CaptureStdout();
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (c.known_at_the_start) {
            limit = std::make_unique<FileSizeLimit>(kLimit);
        }
        ASSERT_TRUE(recorder->Start());
        for (size_t i = 0; i < frames.size(); ++i) {
            recorder->InputFrame(frames[i].header, frames[i].payload.data(),
                                 static_cast<uint32_t>(frames[i].payload.size()));
            if (!limit && i == 10) {
                recorder->Drain();  // the first file is open
                limit = std::make_unique<FileSizeLimit>(kLimit);
            }
        }
        recorder->Drain();
        EXPECT_TRUE(recorder->IsRunning());
        recorder->Stop();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    const std::vector<std::string> files = dir_.Files();
    ASSERT_GE(files.size(), 2u) << ::testing::PrintToString(files);
    int pictures = 0;
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::string file = dir_.file(name);
        EXPECT_LE(static_cast<int64_t>(ReadFile(file).size()), kLimit);
        EXPECT_EQ(DecodeErrors(file), "");
        EXPECT_EQ(ProbeStreams(file).size(), 2u);
        const int in_file = CountPackets(file, "v");
        EXPECT_GT(in_file, 0);
        EXPECT_EQ(PacketFlags(file, "v").at(0)[0], 'K');
        pictures += in_file;
    }
    const int fed = 300;
    const int cuts = static_cast<int>(files.size()) - 1;
    EXPECT_LE(pictures, fed);
    // Where the limit is known, a file ends before a group that might not fit.
    EXPECT_GE(pictures, c.known_at_the_start ? fed : fed - cuts * kPicturesInAGroup);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, SizeLimitTest,
    ::testing::Values(LimitCase{"mp4_alaw_known", Mp4, "rec.mp4", &kAlaw, true},
                      LimitCase{"mp4_aac_met", Mp4, "rec.mp4", &kAac, false},
                      LimitCase{"avi_alaw_known", Avi, "rec.avi", &kAlaw, true},
                      LimitCase{"avi_alaw_met", Avi, "rec.avi", &kAlaw, false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace record_test
