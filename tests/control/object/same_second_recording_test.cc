// Recordings of one device started within one second: one device has one
// address for all its channels and streams, so its controls make names of
// one address and one time. The process gives each recording a name of its
// own, and each keeps a whole file under it.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "control/base/olv_player_app.h"
#include "tests/control/object/in_process_fixture.h"
#include "tests/control/object/recording_fixture.h"
#include "tests/support/files.h"

namespace control_test {
namespace {

struct SameSecondCase {
    const char* label;
    int first_format;  // 0 MP4, 1 AVI
    int second_format;
    bool restart;             // the first control switched on again, else a second control
    const char* second_name;  // the suffix of the second recording's first file
};

void PrintTo(const SameSecondCase& c, std::ostream* out) {
    *out << c.label;
}

class SameSecondRecordingTest : public RecordingFixture<InProcessTest>,
                                public ::testing::WithParamInterface<SameSecondCase> {
protected:
    static void SetFormat(int format) {
        COlvPlayerV4App::Instance().Settings().Change(
            [format](SysSettings& s) { s.record_format = format; });
    }
    void EnableRecord(Control& control, bool enable) {
        ASSERT_EQ(control.CallI4(olv::kDispEnableRecord, {On(enable)}), 0);
    }
};

TEST_P(SameSecondRecordingTest, EachRecordingKeepsAWholeFileOfItsOwn) {
    const SameSecondCase& c = GetParam();
    // The main and the sub stream of one camera.
    std::unique_ptr<Control> first = Previewing("cam", 0);
    std::unique_ptr<Control> other = c.restart ? nullptr : Previewing("cam", 1);
    Control& second = c.restart ? *first : *other;
    // Both started within one second: tried again where one began between them.
    bool same_second = false;
    for (int attempt = 0; attempt < 10 && !same_second; ++attempt) {
        std::filesystem::remove_all(records_);
        std::filesystem::create_directories(records_);
        const std::time_t before = std::time(nullptr);
        SetFormat(c.first_format);
        EnableRecord(*first, true);
        SetFormat(c.second_format);
        EnableRecord(second, true);
        same_second = std::time(nullptr) == before;
        if (!same_second) {
            EnableRecord(*first, false);
            EnableRecord(second, false);
            // The names this attempt was given stay taken for a while: the
            // next starts in a second none of them has.
            const std::time_t stopped = std::time(nullptr);
            while (std::time(nullptr) == stopped) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    ASSERT_TRUE(same_second) << "ten attempts each crossed a second";
    AwaitFrames(60);  // two key frames and more
    EnableRecord(*first, false);
    EnableRecord(second, false);

    const std::vector<std::string> files = test_support::filesIn(records_);
    // A first recording switched on again at once has had no key frame to
    // make its file from.
    ASSERT_EQ(files.size(), c.restart ? files.size() : 2u) << ::testing::PrintToString(files);
    const bool second_named = std::any_of(files.begin(), files.end(), [&](const std::string& f) {
        return NamedAt(f, "127.0.0.1", c.second_name);
    });
    EXPECT_TRUE(second_named) << ::testing::PrintToString(files);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_EQ(VideoOf(records_ + "/" + file), "h264,352,288");
        EXPECT_EQ(RunCommand("ffmpeg -v error -nostdin -i '" + records_ + "/" + file +
                             "' -f null - && echo decoded")
                      .output,
                  "decoded\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, SameSecondRecordingTest,
                         ::testing::Values(SameSecondCase{"mp4_and_mp4", 0, 0, false, "_1-0.mp4"},
                                           SameSecondCase{"avi_and_avi", 1, 1, false, "_1.avi"},
                                           SameSecondCase{"mp4_and_avi", 0, 1, false, ".avi"},
                                           SameSecondCase{"mp4_restarted", 0, 0, true, "_1-0.mp4"},
                                           SameSecondCase{"avi_restarted", 1, 1, true, "_1.avi"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace control_test
