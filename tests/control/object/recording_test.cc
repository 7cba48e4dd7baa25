// Local recording and snapshots through the dispatch interface: MP4 and AVI
// files named after the device address that ffprobe reads, names that stay in
// their folder whatever the page gives as address, recordings within one
// second kept apart, and BMP and JPEG snapshots of the live picture.
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <filesystem>

#include "platform/ui/windows.h"
#include "tests/control/object/component_fixture.h"
#include "tests/control/object/recording_fixture.h"
#include "tests/support/files.h"

namespace control_test {
namespace {

namespace com = platform::com;
namespace fs = std::filesystem;
using com::Variant;
using devicesim::Json;
using test_support::filesIn;

class RecordingTest : public RecordingFixture<ComponentTest> {};

TEST_F(RecordingTest, Mp4FileIsNamedAfterTheDeviceAndReadsBack) {
    std::unique_ptr<Control> control = Previewing();
    Record(*control);
    const std::vector<std::string> files = filesIn(records_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(NamedAt(files[0], "127.0.0.1", "-0.mp4")) << files[0];
    EXPECT_EQ(VideoOf(records_ + "/" + files[0]), "h264,352,288");
}

TEST_F(RecordingTest, AviFileWithTheOtherFormat) {
    WriteSettings("[RECORD]\nRECFORMAT=1\n");
    std::unique_ptr<Control> control = Previewing();
    Record(*control);
    const std::vector<std::string> files = filesIn(records_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(NamedAt(files[0], "127.0.0.1", ".avi")) << files[0];
    EXPECT_EQ(VideoOf(records_ + "/" + files[0]), "h264,352,288");
}

// A second control on the same session (by AuthId) whose address is a path
// or an IPv6 address names its files so that they stay in the folder.
TEST_F(RecordingTest, PageGivenAddressesGiveSafeFileNames) {
    WriteSettings("[RECORD]\nRECFORMAT=1\n");  // AVI files open at once
    std::unique_ptr<Control> device = Previewing("cam");
    struct Case {
        const char* address;
        const char* name;  // before "_<time>.avi"
    };
    const Case cases[] = {
        {"../x", ".._x"}, {"[fe80::1%eth0]", "fe80__1%eth0"}, {"a/b\\c:d*e", "a_b_c_d_e"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::unique_ptr<Control> other = NewControl();
        other->Connect(c.address, 9);
        other->Call(olv::kDispSetAuthId, {Text("cam")});
        other = Start(std::move(other));
        Record(*other, 30);
        const std::vector<std::string> files = filesIn(records_);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(NamedAt(files[0], c.name, ".avi")) << files[0];
        fs::remove(records_ + "/" + files[0]);
    }
    EXPECT_EQ(filesIn(home().root()),
              (std::vector<std::string>{"config", "data", "module", "records", "snapshots"}));
}

class Ipv6RecordingTest : public RecordingTest {
protected:
    devicesim::DeviceSimClient::Options SimulatorOptions() const override {
        devicesim::DeviceSimClient::Options options;
        options.ipv6 = true;
        return options;
    }
};

TEST_F(Ipv6RecordingTest, AnIpv6DeviceRecordsUnderAValidName) {
    std::unique_ptr<Control> control = NewControl();
    control->Connect("[::1]", sim().tcp6_port());
    EXPECT_EQ(control->GetText(olv::kDispServerIP), u"::1");
    control = Start(std::move(control));
    Record(*control);
    const std::vector<std::string> files = filesIn(records_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(NamedAt(files[0], "__1", "-0.mp4")) << files[0];
    EXPECT_EQ(VideoOf(records_ + "/" + files[0]), "h264,352,288");
}

// Switching recording on again while it runs closes the file and starts the
// next one.
TEST_F(RecordingTest, SwitchingOnAgainStartsTheNextFile) {
    std::unique_ptr<Control> control = Previewing();
    ASSERT_EQ(control->CallI4(olv::kDispEnableRecord, {On(true)}), 0);
    const int64_t until = SentFrames() + 50;
    EXPECT_TRUE(PumpUntil([&] { return SentFrames() >= until; }));
    Record(*control);
    const std::vector<std::string> files = filesIn(records_);
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& file : files) {
        EXPECT_EQ(VideoOf(records_ + "/" + file), "h264,352,288") << file;
    }
}

struct TakenCase {
    const char* label;
    const char* ini;
    const char* first_file;  // of a recording named "%Y%m%d%H%M%S"
    const char* kept_as;     // the suffix of the recording's first file
};

void PrintTo(const TakenCase& c, std::ostream* out) {
    *out << c.label;
}

class TakenNameTest : public RecordingFixture<ComponentTest>,
                      public ::testing::WithParamInterface<TakenCase> {};

// A recording whose name is taken (by a file of the same second, which the
// control does not look for) goes to the writer's next free number: the
// earlier file stays as it was.
TEST_P(TakenNameTest, ATakenNameIsNotOverwritten) {
    const TakenCase& c = GetParam();
    WriteSettings(c.ini);
    std::unique_ptr<Control> control = Previewing();
    std::vector<std::string> taken;
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now - 1; t <= now + 10; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        char name[64];
        std::strftime(name, sizeof name, (std::string("127.0.0.1_") + c.first_file).c_str(),
                      &local);
        WriteFile(records_ + "/" + name, "earlier");
        taken.push_back(name);
    }
    Record(*control);
    std::vector<std::string> files = filesIn(records_);
    ASSERT_EQ(files.size(), taken.size() + 1);
    for (const std::string& name : taken) {
        EXPECT_EQ(ReadFile(records_ + "/" + name), "earlier") << name;
        files.erase(std::find(files.begin(), files.end(), name));
    }
    EXPECT_TRUE(NamedAt(files[0], "127.0.0.1", c.kept_as)) << files[0];
    EXPECT_EQ(VideoOf(records_ + "/" + files[0]), "h264,352,288");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TakenNameTest,
    ::testing::Values(TakenCase{"avi", "[RECORD]\nRECFORMAT=1\n", "%Y%m%d%H%M%S.avi", "-0.avi"},
                      TakenCase{"mp4", "[RECORD]\nRECFORMAT=0\n", "%Y%m%d%H%M%S-0.mp4", "-1.mp4"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RecordingTest, RecordingNeedsASessionAndThePlainLiveView) {
    std::unique_ptr<Control> control = NewControl();
    control->Call(olv::kDispSetPlayType, {I4(0)});
    EXPECT_EQ(control->CallI4(olv::kDispEnableRecord, {On(true)}), -1);
    control.reset();
    control = Previewing();
    for (int32_t type : {64, 3, 1}) {
        control->Call(olv::kDispSetPlayType, {I4(type)});
        EXPECT_EQ(control->CallI4(olv::kDispEnableRecord, {On(true)}), -2) << type;
    }
    EXPECT_TRUE(filesIn(records_).empty());
}

TEST_F(RecordingTest, SnapshotsOfTheLivePictureInBmpAndJpeg) {
    std::unique_ptr<Control> control = Previewing();
    EXPECT_TRUE(PumpUntil([&] { return control->MediaText().rfind(" H.264", 0) == 0; }));
    struct Case {
        int32_t format;
        const char* extension;
        const char* codec;
    };
    for (const Case& c : {Case{0, "bmp", "bmp"}, Case{1, "jpg", "mjpeg"}}) {
        SCOPED_TRACE(c.extension);
        control->Put(olv::kDispPictureFormat, I4(c.format));
        EXPECT_EQ(control->CallI4(olv::kDispSnapshot), 0);
        // Written on a thread of the control's own, beside its name, which it
        // takes once whole.
        std::vector<std::string> files;
        EXPECT_TRUE(PumpUntil([&] {
            files = filesIn(snapshots_);
            return files.size() == 1 && files[0].front() != '.';
        })) << ::testing::PrintToString(files);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(NamedAt(files[0], "127.0.0.1", std::string("000.") + c.extension)) << files[0];
        EXPECT_EQ(VideoOf(snapshots_ + "/" + files[0]), std::string(c.codec) + ",352,288");
        fs::remove(snapshots_ + "/" + files[0]);
    }
    control->Call(olv::kDispSetPlayType, {I4(64)});
    EXPECT_EQ(control->CallI4(olv::kDispSnapshot), 0);  // replay mode: nothing
    EXPECT_TRUE(filesIn(snapshots_).empty());
}

TEST_F(RecordingTest, NoSnapshotWithoutAPicture) {
    std::unique_ptr<Control> control = NewControl();
    EXPECT_EQ(control->CallI4(olv::kDispSnapshot), -1);  // no session
    control->Connect("127.0.0.1", sim_port());
    control->Put(olv::kDispSnapshotPath, Text(snapshots_));
    control->Call(olv::kDispSetPlayType, {I4(0)});
    EXPECT_EQ(control->CallI4(olv::kDispLogin), 0);
    EXPECT_EQ(control->CallI4(olv::kDispSnapshot), 0);  // not reported
    EXPECT_TRUE(filesIn(snapshots_).empty());
}

}  // namespace
}  // namespace control_test
