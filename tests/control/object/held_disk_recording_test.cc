// Recording through the control onto a disk that takes no write at all (a
// share whose server has stopped), also where not even a lookup of the
// folder returns: switching recording on, off, on again while it runs, and
// closing the control each return within their bound; a recording switched
// on again has a name of its own; another control records into another
// folder meanwhile as if nothing were held; each recording's writer finishes
// alone once the disk answers, its file whole. The folder settings and a
// snapshot return at once too, and their folders and file come once the
// disk answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "control/base/olv_player_app.h"
#include "control/panels/page_tip_wnd.h"
#include "control/record/queued_recorder.h"
#include "control/record/writer_end.h"
#include "tests/control/object/in_process_fixture.h"
#include "tests/control/object/recording_fixture.h"
#include "tests/control/record/disk_stand_in.h"
#include "tests/support/files.h"

namespace control_test {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using Clock = std::chrono::steady_clock;
using record_test::DiskRule;
using record_test::ScopedDisk;

// A guard that the recorder's own bound (a second) stays far inside.
constexpr auto kCallGuard = std::chrono::seconds(8);
// The simulator's stream has a key frame every 25 pictures; a second of it
// may be on its way to the control when a recording ends.
constexpr int64_t kKeyFrameInterval = 25;
constexpr int64_t kOnTheirWay = 25;

// Lets the disk's writes go when the guard passes before it is disarmed, so
// that a call that waits for them returns and the test fails instead of
// hanging.
class Watchdog {
public:
    explicit Watchdog(ScopedDisk& disk)
        : thread_([this, &disk] {
              std::unique_lock<std::mutex> guard(lock_);
              if (!disarmed_changed_.wait_for(guard, kCallGuard, [this] { return disarmed_; })) {
                  disk.Release();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            disarmed_ = true;
        }
        disarmed_changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable disarmed_changed_;
    bool disarmed_ = false;  // lock_
    std::thread thread_;
};

enum class Ending {
    kOff,      // EnableRecord 0
    kRestart,  // EnableRecord 1 while recording, then 0
    kClosed,   // the control released
};

struct HeldCase {
    const char* label;
    int format;  // 0 MP4, 1 AVI
    Ending ending;
    size_t files;
    DiskRule rule = DiskRule::kHeld;
    // Another control records into another folder while the recording
    // switches on.
    bool beside = false;
};

void PrintTo(const HeldCase& c, std::ostream* out) {
    *out << c.label;
}

class HeldDiskFixture : public RecordingFixture<InProcessTest> {
protected:
    // Whether the call returned within the guard.
    static bool InTime(ScopedDisk& disk, const std::function<void()>& call) {
        const Clock::time_point start = Clock::now();
        {
            Watchdog watchdog(disk);
            call();
        }
        return Clock::now() - start < kCallGuard;
    }
    static void EnableRecord(Control& control, bool on) {
        EXPECT_EQ(control.CallI4(olv::kDispEnableRecord, {On(on)}), 0);
    }
    // Whether the file is there, and whole, before the guard ends.
    bool AwaitPlayable(const std::string& file) {
        const std::string probe =
            "ffmpeg -v error -nostdin -i '" + file + "' -f null - && echo decoded";
        return PumpUntil([&] { return RunCommand(probe).output == "decoded\n"; });
    }
};

class HeldDiskRecordingTest : public HeldDiskFixture,
                              public ::testing::WithParamInterface<HeldCase> {
protected:
    // Records until its writer waits for the disk at a write and a second of
    // frames more has come; the frames the simulator sent from the switch on.
    int64_t RecordOnHeldDisk(Control& control, ScopedDisk& disk) {
        const int before = disk.held();
        EXPECT_TRUE(InTime(disk, [&] { EnableRecord(control, true); }))
            << "switching on waited for the disk";
        return UntilWriteHeld(disk, before, SentFrames());
    }
    // Until a write more than before waits and a second of frames more has
    // come; the frames the simulator sent since start. Where lookups are
    // held, they go on until then, so that the writer reaches its file with
    // the frames.
    int64_t UntilWriteHeld(ScopedDisk& disk, int before, int64_t start) {
        disk.Change(DiskRule::kHeld, 0);
        EXPECT_TRUE(PumpUntil([&] { return disk.held() > before; })) << "no write held";
        AwaitFrames(25);
        disk.Change(GetParam().rule, 0);
        return SentFrames() - start;
    }
    // The control switches recording on on a thread of its own, its folder
    // not answering; once that has read the record folder, the other control
    // records into a folder of its own, each switch of the other within the
    // guard, and its file plays. The frames the simulator sent to the first
    // control's recording. (An AVI recording: no sweep of the folder looks
    // into it meanwhile.)
    int64_t RecordBeside(Control& control, Control& other, ScopedDisk& disk) {
        const int before = disk.held();
        const int lookups = disk.held_lookups();
        std::atomic<bool> started{false};
        std::thread start([&] {
            EnableRecord(control, true);
            started = true;
        });
        // Returned, or waiting for the folder: its recording's name is given.
        EXPECT_TRUE(InTime(
            disk, [&] { PumpUntil([&] { return started || disk.held_lookups() > lookups; }); }));
        const std::string elsewhere = home().root() + "/elsewhere";
        EXPECT_TRUE(InTime(disk, [&] { other.Put(olv::kDispRecPath, Text(elsewhere)); }));
        EXPECT_TRUE(InTime(disk, [&] { EnableRecord(other, true); }))
            << "a recording elsewhere waited to start";
        AwaitFrames(100);  // of both controls: a key frame and more of the other's
        EXPECT_TRUE(InTime(disk, [&] { EnableRecord(other, false); }))
            << "a recording elsewhere waited to stop";
        // The first's call asks the windows' thread, this one, to show its text.
        EXPECT_TRUE(InTime(disk, [&] { PumpUntil([&] { return started.load(); }); }))
            << "switching on waited for the disk";
        start.join();
        // Its writer may finish after the switch (its bound is a second): the
        // file takes its name once whole.
        std::vector<std::string> files;
        EXPECT_TRUE(PumpUntil([&] {
            files = test_support::filesIn(elsewhere);
            return files.size() == 1 && files[0].front() != '.';
        })) << ::testing::PrintToString(files);
        for (const std::string& file : files) {
            EXPECT_TRUE(AwaitPlayable(elsewhere + "/" + file)) << file;
        }
        return UntilWriteHeld(disk, before, SentFrames());
    }
};

TEST_P(HeldDiskRecordingTest, ReturnsInTimeAndTheWriterFinishesLater) {
    const HeldCase& c = GetParam();
    COlvPlayerV4App::Instance().Settings().Change(
        [&c](SysSettings& s) { s.record_format = c.format; });
    std::unique_ptr<Control> control = Previewing();
    // Made before the disk is held: its preview sets the held folder too.
    std::unique_ptr<Control> other = c.beside ? Previewing("cam", 0) : nullptr;
    std::vector<int64_t> sent;
    {
        ScopedDisk held(records_, c.rule, 0);
        sent.push_back(c.beside ? RecordBeside(*control, *other, held)
                                : RecordOnHeldDisk(*control, held));
        if (c.ending == Ending::kRestart) {
            const int before = held.held();
            EXPECT_TRUE(InTime(held, [&] { EnableRecord(*control, true); }))
                << "switching on again waited for the disk";
            sent.push_back(UntilWriteHeld(held, before, SentFrames()));
        }
        if (c.ending == Ending::kClosed) {
            EXPECT_TRUE(InTime(held, [&] { control.reset(); })) << "closing waited for the disk";
        } else {
            EXPECT_TRUE(InTime(held, [&] {
                EXPECT_EQ(control->CallI4(olv::kDispEnableRecord, {On(false)}), 0);
            })) << "switching off waited for the disk";
        }
    }
    const auto guard = Clock::now() + std::chrono::seconds(60);
    EXPECT_EQ(record::AwaitHandedOn(guard), std::vector<std::u16string>());

    const std::vector<std::string> files = test_support::filesIn(records_);
    ASSERT_EQ(files.size(), c.files) << ::testing::PrintToString(files);
    int64_t pictures = 0;
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::string file = records_ + "/" + name;
        EXPECT_EQ(VideoOf(file), "h264,352,288");
        EXPECT_EQ(RunCommand("ffmpeg -v error -nostdin -i '" + file + "' -f null - && echo decoded")
                      .output,
                  "decoded\n");
        pictures += std::atoll(RunCommand("ffprobe -v error -select_streams v:0 -count_packets "
                                          "-show_entries stream=nb_read_packets -of csv=p=0 '" +
                                          file + "'")
                                   .output.c_str());
    }
    // What each recording was sent but the pictures before its first key
    // frame and those still on their way when it ended.
    int64_t least = 0;
    for (int64_t frames : sent) {
        least += frames - kKeyFrameInterval - kOnTheirWay;
    }
    EXPECT_GE(pictures, least);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, HeldDiskRecordingTest,
    ::testing::Values(
        HeldCase{"mp4_off", 0, Ending::kOff, 1}, HeldCase{"mp4_restarted", 0, Ending::kRestart, 2},
        HeldCase{"mp4_closed", 0, Ending::kClosed, 1}, HeldCase{"avi_off", 1, Ending::kOff, 1},
        HeldCase{"avi_restarted", 1, Ending::kRestart, 2},
        HeldCase{"avi_closed", 1, Ending::kClosed, 1},
        HeldCase{"mp4_lookups_held_off", 0, Ending::kOff, 1, DiskRule::kHeldWithLookups},
        HeldCase{"avi_lookups_held_beside", 1, Ending::kOff, 1, DiskRule::kHeldWithLookups, true},
        HeldCase{"mp4_lookups_held_restarted", 0, Ending::kRestart, 2, DiskRule::kHeldWithLookups},
        HeldCase{"avi_lookups_held_closed", 1, Ending::kClosed, 1, DiskRule::kHeldWithLookups}),
    [](const auto& info) { return std::string(info.param.label); });

class HeldFolderTest : public HeldDiskFixture {
protected:
    static CPageTipWnd* TipOf(const Control& control) {
        return ObjectOf<CPageTipWnd>(ui::GetParent(control.Child(kIdOperationLabel)));
    }
    // Switches recording on within the guard; the status bar's text after.
    std::string SwitchOn(Control& control, ScopedDisk& disk) {
        CPageTipWnd* tip = TipOf(control);
        const std::string before = tip->operation_label().text();
        EXPECT_TRUE(InTime(disk, [&] { EnableRecord(control, true); }))
            << "switching on waited for the disk";
        EXPECT_TRUE(PumpUntil([&] { return tip->operation_label().text() != before; })) << before;
        return tip->operation_label().text();
    }
};

// Restarts while the disk takes no write: each recording's writer is left to
// finish alone, a few at most; a restart past them records nothing and says
// so at once, and once the disk answers every file is whole and recording
// starts again.
TEST_F(HeldFolderTest, RestartsPastTheWritersLeftWaitingAreRefused) {
    std::unique_ptr<Control> control = Previewing();
    ASSERT_NE(TipOf(*control), nullptr);
    constexpr size_t kMostStarted = record::QueuedRecorder::kMaxWritersLeft;
    size_t started = 0;
    std::string said;
    {
        ScopedDisk held(records_, DiskRule::kHeld, 0);
        while (started <= kMostStarted) {
            const int before = held.held();
            said = SwitchOn(*control, held);
            if (said.rfind("Record Path:", 0) != 0) {
                break;
            }
            ++started;
            EXPECT_TRUE(PumpUntil([&] { return held.held() > before; })) << "no write held";
        }
        EXPECT_EQ(said, "Record Failed!");
        EXPECT_EQ(started, kMostStarted);
        EXPECT_TRUE(InTime(held, [&] { EnableRecord(*control, false); }))
            << "switching off waited for the disk";
    }
    const auto guard = Clock::now() + std::chrono::seconds(60);
    EXPECT_EQ(record::AwaitHandedOn(guard), std::vector<std::u16string>());
    const std::vector<std::string> files = test_support::filesIn(records_);
    ASSERT_EQ(files.size(), started) << ::testing::PrintToString(files);
    for (const std::string& file : files) {
        EXPECT_TRUE(AwaitPlayable(records_ + "/" + file)) << file;
    }
    ScopedDisk answering(records_, DiskRule::kSlow, 0);
    EXPECT_EQ(SwitchOn(*control, answering).rfind("Record Path:", 0), 0u);
    EnableRecord(*control, false);
}

// The folder settings and a snapshot into folders whose lookups are held:
// each returns within the guard, and nothing is made or written until the
// disk answers; then the folders are there, the snapshot's file plays, and
// the status bar says it was written.
TEST_F(HeldFolderTest, FolderSettingsAndSnapshotsDoNotWaitForTheDisk) {
    std::unique_ptr<Control> control = Previewing();
    ASSERT_TRUE(PumpUntil([&] { return control->MediaText().rfind(" H.264", 0) == 0; }))
        << "no pictures";
    CPageTipWnd* tip = TipOf(*control);
    ASSERT_NE(tip, nullptr);
    const std::string share = home().root() + "/share";
    const std::string videos = share + "/videos";
    const std::string shots = share + "/shots";
    fs::create_directories(share);
    {
        ScopedDisk held(share, DiskRule::kHeldWithLookups, 0);
        EXPECT_TRUE(InTime(held, [&] { control->Put(olv::kDispRecPath, Text(videos)); }))
            << "the record folder's setting waited for the disk";
        EXPECT_TRUE(InTime(held, [&] { control->Put(olv::kDispSnapshotPath, Text(shots)); }))
            << "the snapshot folder's setting waited for the disk";
        EXPECT_TRUE(InTime(held, [&] { EXPECT_EQ(control->CallI4(olv::kDispSnapshot), 0); }))
            << "the snapshot waited for the disk";
        EXPECT_TRUE(PumpUntil([&] { return held.held_lookups() >= 2; }))
            << "the folders not asked for";
        EXPECT_NE(tip->operation_label().text(), "Snapshot Success!");
    }
    EXPECT_TRUE(PumpUntil([&] { return fs::is_directory(videos); }));
    EXPECT_TRUE(PumpUntil([&] { return tip->operation_label().text() == "Snapshot Success!"; }))
        << tip->operation_label().text();
    const std::vector<std::string> files = test_support::filesIn(shots);
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    EXPECT_TRUE(NamedAt(files[0], "127.0.0.1", "000.jpg")) << files[0];
    EXPECT_EQ(VideoOf(shots + "/" + files[0]), "mjpeg,352,288");
}

}  // namespace
}  // namespace control_test
