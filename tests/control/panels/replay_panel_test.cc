// The replay panel against the device simulator, driven as the control drives
// it: a test control subscribed to the session hands the panel the record
// answers, the replay and download frames and the ends of readings. Also the
// position table of the play time and the local .dat playback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>

#include "control/base/epoch_time.h"
#include "control/base/olv_player_app.h"
#include "control/panels/page_record_info_content.h"
#include "control/panels/page_replay_ctrl.h"
#include "control/panels/panel_replay.h"
#include "control/panels/record_info_slider.h"
#include "control/record/va_writer.h"
#include "control/session/session_registry.h"
#include "platform/base/event.h"
#include "platform/ui/input.h"
#include "platform/ui/messaging.h"
#include "platform/ui/prompts.h"
#include "platform/ui/windows.h"
#include "tests/control/session/session_fixture.h"
#include "tests/control/video/fixture_frames.h"
#include "tests/platform/display_test_util.h"

namespace {

namespace ui = platform::ui;
using control_test::Delivered;
using control_test::TestConsumer;
using devicesim::Json;
using platform::Point;

constexpr int32_t kPanelWidth = 640;

uint32_t At(int hour, int minute, int second) {
    return EpochSeconds(2026, 1, 5, hour, minute, second);
}

// A recording of the CIF fixture (50 frames, 2 s) from 10:mm:ss to two seconds later.
Json Item(int minute, int second) {
    char begin[32];
    char end[32];
    std::snprintf(begin, sizeof begin, "2026-01-05 10:%02d:%02d", minute, second);
    std::snprintf(end, sizeof end, "2026-01-05 10:%02d:%02d", minute, second + 2);
    return Json::Object({{"channel", 0},
                         {"stream", 1},
                         {"type", 1},
                         {"begin", begin},
                         {"end", end},
                         {"source", "h264_cif"}});
}

// What the control does with the session's deliveries for its replay panel.
class TestControl : public TestConsumer {
public:
    int OnReplayData(int kind, const uint8_t* frame, int length, int percentage) override {
        TestConsumer::OnReplayData(kind, frame, length, percentage);
        if (kind != 1 || !panel || length < 28) {
            return -1;
        }
        uint32_t ms = uint32_t(frame[8]) | uint32_t(frame[9]) << 8 | uint32_t(frame[10]) << 16 |
                      uint32_t(frame[11]) << 24;
        return panel->OnFrame(frame, length, uint16_t(frame[2] & 0x7F), ms, percentage);
    }
    int OnDownloadData(int kind, const uint8_t* frame, int length, int percentage) override {
        TestConsumer::OnDownloadData(kind, frame, length, percentage);
        if (panel && frame && length > 2 && (frame[2] & 0x7F) != 8) {
            panel->WriteDownloadFrame(frame, length);
        }
        return 0;
    }
    int OnReadEnd(int which) override {
        TestConsumer::OnReadEnd(which);
        if (panel) {
            panel->OnReadEnd(which);
        }
        return 0;
    }
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
        if (message == WM_SESSION_EVENT && wparam == 19 && panel) {
            panel->AddRecordFile(reinterpret_cast<const NetRecordFileEvent*>(lparam));
        }
        return TestConsumer::WindowProc(message, wparam, lparam);
    }
    CPanelReplay* panel = nullptr;
};

// Holds a frame source's thread in one frame until released.
struct FrameGate {
    std::atomic<bool> armed{false};  // the next frame holds
    platform::Event held{platform::ResetPolicy::kManual, false};
    platform::Event release{platform::ResetPolicy::kManual, false};
};

// The panel with a gate in front of its frame source's deliveries: a local
// playback that the gate holds cannot end meanwhile.
class GatedPanel : public CPanelReplay {
public:
    explicit GatedPanel(FrameGate& gate) : gate_(gate) {}
    int32_t OnFrame(const uint8_t* frame, int32_t length, uint16_t frame_type, uint32_t time_ms,
                    double percentage) override {
        int32_t result = CPanelReplay::OnFrame(frame, length, frame_type, time_ms, percentage);
        if (gate_.armed.exchange(false)) {
            gate_.held.Set();
            gate_.release.Wait(control_test::kGuardMs);
        }
        return result;
    }

private:
    FrameGate& gate_;
};

class ReplayPanelTest : public control_test::ControlSimTest {
protected:
    void SetUp() override {
        ControlSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        record_folder_ = home_.root() + "/records";
        std::filesystem::create_directories(record_folder_);
        COlvPlayerV4App::Instance().Settings().Change(
            [&](SysSettings& s) { s.record_path = record_folder_; });
        ui::SetPromptResponder([this](const ui::Prompt& prompt, ui::PromptReply reply) {
            prompts_.push_back(prompt.text);
            reply.Answer({ui::kIdOk, {}});
        });
        control_ = std::make_unique<TestControl>();
        panel_ = std::make_unique<GatedPanel>(gate_);
        control_->panel = panel_.get();
        ui::MoveWindow(control_->handle(), {0, 0, kPanelWidth, 480}, true);
        ASSERT_TRUE(panel_->CreateDialog(control_->handle()));
        ui::MoveWindow(panel_->handle(), {0, 0, kPanelWidth, 480}, true);
        ui::ShowWindow(panel_->handle(), ui::kSwShow);
        panel_->SetStopSettleMs(0);
    }
    void TearDown() override {
        if (session_) {
            session_->RemoveConsumer(control_.get());
        }
        gate_.release.Set();
        panel_.reset();
        control_.reset();
        session_.reset();
        CSessionRegistry::Instance().ClearSessions();
        ui::SetPromptResponder(nullptr);
        ControlSimTest::TearDown();
    }
    // Logs in, opens the replay connection and searches 10:00:00 to 10:00:10
    // as the control's SearchRecordFile does; answers 19 become marks.
    void Search(const std::vector<Json>& items, const uint8_t* calibration = nullptr,
                uint32_t calibration_length = 0) {
        Json list = Json::Array({});
        for (const Json& item : items) {
            list.Append(item);
        }
        Expect(sim().Call("set_catalogue", Json::Object({{"items", list}})));
        session_ = LoggedInSession({control_.get()});
        ASSERT_EQ(session_->OpenReplay(), 0);
        panel_->SetDeviceKey(DeviceInfo().GetRegistryKey());
        NetRecordTime begin = ToRecordTime(At(10, 0, 0));
        NetRecordTime end = ToRecordTime(At(10, 0, 10));
        panel_->SetSearchParam(0, 1, 0, 1, begin, end);
        panel_->PrepareRemote(1, calibration, calibration_length, 1);
        ASSERT_EQ(session_->Replay().SearchRecordFile(0, 1, begin, end, 1, 0), 0);
        ASSERT_EQ(panel_->record_bar()->MarkCount(), items.size());
    }
    CPageReplayCtrl& bar() { return *panel_->control_bar(); }
    // The record bar's client point of a time (the whole span across the page).
    Point BarPoint(uint32_t t) { return {int32_t(panel_->time_line().PixelOf(t)), 9}; }
    // Mouse messages as the window system hands them to the record bar.
    void Mouse(uint32_t message, Point p, uintptr_t keys = 0) {
        ui::SendMessage(panel_->record_bar()->handle(), message, keys, ui::PointParam(p));
    }
    // True when the client sent `count` requests of the command, and no more
    // follow within a short while.
    bool SentExactly(uint16_t command, int count) {
        Json match = Json::Object({{"dir", "in"}, {"command", command}});
        return (count == 0 || sim().WaitFor(match, count, control_test::kGuardMs).ok) &&
               !sim().WaitFor(match, count + 1, 300).ok;
    }
    std::string Decoded(uint16_t command, int index, const char* field) {
        std::vector<Json> found = FromClient(command, index + 1);
        return found.size() > size_t(index) ? found[size_t(index)]["decoded"][field].AsString()
                                            : "";
    }
    std::string ExpectedDownload() const {
        return record_folder_ + "/127.0.0.1_download_20260105100000_20260105100002-0.mp4";
    }

    FrameGate gate_;
    std::string record_folder_;
    std::vector<std::string> prompts_;
    std::unique_ptr<TestControl> control_;
    std::unique_ptr<CPanelReplay> panel_;
    std::shared_ptr<CDeviceObj> session_;
};

TEST_F(ReplayPanelTest, ASearchPlaysItsRangeAcrossAJumpToTheEnd) {
    // Calibration data announced by the session does not hide the pictures.
    const uint8_t calibration[4] = {1, 2, 3, 4};
    Search({Item(0, 0), Item(0, 5)}, calibration, sizeof calibration);
    EXPECT_EQ(panel_->calibration_mode(), 2);
    EXPECT_EQ(panel_->mode(), CPanelReplay::kDevice);
    // The last answer starts the playback of the whole range by itself.
    ASSERT_TRUE(PumpUntil([&] { return panel_->remote_playing(); }));
    EXPECT_EQ(bar().state, CPageReplayCtrl::kPlaying);
    std::vector<Json> play = FromClient(610);
    EXPECT_EQ(play[0]["decoded"]["begin"].AsString(), "2026-01-05 10:00:00");
    EXPECT_EQ(play[0]["decoded"]["end"].AsString(), "2026-01-05 10:00:07");
    EXPECT_EQ(panel_->time_line().last_record_end, At(10, 0, 7));
    // The position follows the decoded pictures; the stamps jump by three
    // seconds between the recordings, and the position moves to the second.
    std::set<uint32_t> positions;
    ASSERT_TRUE(PumpUntil([&] {
        if (panel_->record_bar()->cursor_shown()) {
            positions.insert(panel_->record_bar()->cursor_position());
        }
        return panel_->base_position() == At(10, 0, 5);
    }));
    EXPECT_TRUE(positions.count(At(10, 0, 1)) || positions.count(At(10, 0, 0)));
    for (uint32_t p : positions) {
        EXPECT_TRUE(p <= At(10, 0, 2) || p >= At(10, 0, 5)) << p - At(10, 0, 0);
    }
    // The end of the data ends the playback; the bar returns to idle.
    ASSERT_TRUE(PumpUntil(
        [&] { return !panel_->remote_playing() && bar().state == CPageReplayCtrl::kIdle; }));
    EXPECT_TRUE(ui::IsWindowEnabled(bar().button(kIdReplayPlay).handle()));
    EXPECT_FALSE(ui::IsWindowEnabled(bar().button(kIdReplayPause).handle()));
}

TEST_F(ReplayPanelTest, ControlBarPausesResumesSpeedsSeeksAndStops) {
    Search({Item(0, 0), Item(0, 5)});
    ASSERT_TRUE(PumpUntil([&] { return panel_->remote_playing(); }));
    bar().OnFast();
    bar().OnSlow();
    bar().OnPause();
    EXPECT_TRUE(panel_->paused());
    EXPECT_EQ(bar().state, CPageReplayCtrl::kPaused);
    EXPECT_TRUE(ui::IsWindowEnabled(bar().button(kIdReplayPlay).handle()));
    EXPECT_FALSE(ui::IsWindowEnabled(bar().button(kIdReplayFast).handle()));
    EXPECT_TRUE(ui::IsWindowEnabled(bar().button(kIdReplayStop).handle()));
    // Play while paused only resumes; it puts the device's speed back first.
    bar().OnPlay();
    EXPECT_FALSE(panel_->paused());
    EXPECT_EQ(bar().state, CPageReplayCtrl::kPlaying);
    EXPECT_EQ(FromClient(604)[0]["decoded"]["value"].AsInt(), 0);
    EXPECT_TRUE(SentExactly(610, 1));
    // Stop tells the device; the bar returns to idle.
    bar().OnStop();
    EXPECT_FALSE(panel_->remote_playing());
    FromClient(603);
    ASSERT_TRUE(PumpUntil([&] { return bar().state == CPageReplayCtrl::kIdle; }));
    // Play from idle plays the bar's range again.
    bar().OnPlay();
    EXPECT_EQ(Decoded(610, 1, "begin"), "2026-01-05 10:00:00");
    // A double click on the second recording stops and plays from there to
    // the end of the span.
    Point p = BarPoint(At(10, 0, 6));
    Mouse(ui::kWmLButtonDown, p, ui::kMkLButton);
    Mouse(ui::kWmLButtonUp, p);
    Mouse(ui::kWmLButtonDblClk, p, ui::kMkLButton);
    Mouse(ui::kWmLButtonUp, p);
    Json play = Json::Object({{"dir", "in"}, {"command", 610}});
    ASSERT_TRUE(PumpUntil([&] { return sim().WaitFor(play, 3, 0).ok; }));
    FromClient(603, 2);
    EXPECT_EQ(Decoded(610, 2, "begin"), "2026-01-05 10:00:06");
    EXPECT_EQ(Decoded(610, 2, "end"), "2026-01-05 10:00:10");
}

TEST_F(ReplayPanelTest, ADownloadWritesAnMp4OfTheSelectedSpan) {
    Search({Item(0, 0), Item(0, 5)});
    ASSERT_TRUE(PumpUntil([&] { return panel_->remote_playing(); }));
    // Refused while playing.
    EXPECT_EQ(panel_->AddDownload(At(10, 0, 0), At(10, 0, 2)), -1);
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0], "Playing, please stop and try again!");
    bar().OnStop();
    ASSERT_TRUE(PumpUntil([&] { return bar().state == CPageReplayCtrl::kIdle; }));

    // Select the first recording by dragging over it and into the gap, then
    // the context menu's Download.
    CRecordInfoSlider& bar_window = *panel_->record_bar();
    Point from = BarPoint(At(10, 0, 0));
    Point to = BarPoint(At(10, 0, 3));
    Mouse(ui::kWmLButtonDown, {from.x + 2, from.y}, ui::kMkLButton);
    Mouse(ui::kWmMouseMove, to, ui::kMkLButton);
    Mouse(ui::kWmLButtonUp, to);
    ASSERT_EQ(bar_window.selection().size(), 1u);
    prompts_.clear();
    ui::SendMessage(panel_->time_line_page()->handle(), ui::kWmCommand, kIdDownloadCommand, 0);
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0],
              "Whether to download the following video?\r\n"
              "2026-01-05 10:00:00 -- 2026-01-05 10:00:02\r\n");
    ASSERT_TRUE(panel_->downloading());
    ASSERT_EQ(panel_->downloads().size(), 1u);
    // The end of the earlier playback, handled late, does not end the download.
    ui::SendMessage(panel_->handle(), WM_PLAY_END, 0, CPanelReplay::kEndPlayback);
    EXPECT_TRUE(panel_->downloading());
    // Refused while downloading: another download, Play, a double click.
    prompts_.clear();
    EXPECT_EQ(panel_->AddDownload(At(10, 0, 5), At(10, 0, 7)), -2);
    bar().OnPlay();
    Mouse(ui::kWmLButtonDblClk, to, ui::kMkLButton);
    EXPECT_EQ(prompts_, std::vector<std::string>(3, "Downloading, please try again later!"));
    EXPECT_FALSE(panel_->remote_playing());

    ASSERT_TRUE(PumpUntil([&] { return !panel_->downloading(); }));
    EXPECT_TRUE(SentExactly(610, 2));  // the playback's and the download's
    EXPECT_EQ(bar().StatusText(), "Download Finish!" + record_folder_);
    EXPECT_TRUE(bar_window.selection().empty());
    ASSERT_TRUE(std::filesystem::exists(ExpectedDownload()));
    std::string probe = platform::display::RunCommand(
        "ffprobe -v error -show_entries format=duration:stream=codec_name,nb_frames -of "
        "default=nw=1 '" +
        ExpectedDownload() + "'");
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_frames=50"), std::string::npos) << probe;
    size_t at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    EXPECT_NEAR(std::stod(probe.substr(at + 9)), 2.0, 0.25) << probe;
}

TEST_F(ReplayPanelTest, FailedStartsAndMissingSessionsLeaveThePanelUsable) {
    Search({Item(0, 0)});
    ASSERT_TRUE(PumpUntil([&] { return panel_->remote_playing(); }));
    bar().OnStop();
    ASSERT_TRUE(PumpUntil([&] { return bar().state == CPageReplayCtrl::kIdle; }));
    // A download start with nothing queued fails and refuses nothing later.
    EXPECT_EQ(panel_->StartNextDownload(), -1);
    EXPECT_FALSE(panel_->downloading());
    EXPECT_EQ(panel_->AddDownload(At(10, 0, 0), 0), -3);
    ASSERT_EQ(panel_->AddDownload(At(10, 0, 0), At(10, 0, 2)), 0);
    // The same with a session that is gone: -2, and Play shows nothing playing.
    panel_->SetDeviceKey("gone");
    EXPECT_EQ(panel_->StartNextDownload(), -2);
    EXPECT_FALSE(panel_->downloading());
    EXPECT_TRUE(panel_->downloads().empty());
    EXPECT_EQ(panel_->AddDownload(At(10, 0, 0), At(10, 0, 2)), -4);
    bar().OnPlay();
    EXPECT_EQ(bar().state, CPageReplayCtrl::kIdle);
    EXPECT_FALSE(panel_->remote_playing());
    EXPECT_EQ(panel_->PlayRange(At(10, 0, 0), At(10, 0, 2)), 0);
    EXPECT_EQ(panel_->PlayRange(At(10, 0, 2), At(10, 0, 2)), -1);
    EXPECT_TRUE(SentExactly(610, 1));
    EXPECT_TRUE(prompts_.empty());
}

TEST_F(ReplayPanelTest, ThePositionFollowsThePlayTimeAcrossJumpsToTheEnd) {
    panel_->SetSearchParam(0, 1, 0, 1, ToRecordTime(At(10, 0, 0)), ToRecordTime(At(10, 1, 0)));
    panel_->PrepareRemote(1, nullptr, 0, 1);
    CRecordInfoSlider& bar_window = *panel_->record_bar();
    bar_window.AddMark(At(10, 0, 0), At(10, 0, 10), CMark::kRecord);
    bar_window.AddMark(At(10, 0, 20), At(10, 0, 25), CMark::kRecord);
    ASSERT_EQ(panel_->PlayRange(At(10, 0, 3), At(10, 0, 25)), 0);  // no session: nothing asked
    FixtureFrames frames;
    std::vector<uint8_t> key = frames.Frame(0, 0);
    panel_->OnFrame(key.data(), int32_t(key.size()), 1, 0, 0);
    ASSERT_EQ(panel_->base_position(), At(10, 0, 3));
    // Stamps of decoded pictures, less than a second apart except at the jump.
    struct Step {
        uint32_t stamp;
        uint32_t cursor;  // 0: not shown yet
    } steps[] = {
        {50000, 0},  // the first stamp
        {50400, At(10, 0, 3)},
        {51200, At(10, 0, 4)},
        {52000, At(10, 0, 5)},
        {52900, At(10, 0, 5)},
        {53800, At(10, 0, 6)},
        {90000, At(10, 0, 6)},  // a jump: on to the next mark's begin
        {91000, At(10, 0, 21)},
        {91900, At(10, 0, 21)},
        {92800, At(10, 0, 22)},
        {93700, At(10, 0, 23)},
        {94600, At(10, 0, 24)},
        {95500, At(10, 0, 25)},
        {96400, At(10, 0, 25)},  // past the last record's end: the end
    };
    for (const Step& s : steps) {
        ui::SendMessage(panel_->handle(), WM_PLAY_TIME, s.stamp, 0);
        EXPECT_EQ(bar_window.cursor_shown(), s.cursor != 0) << s.stamp;
        if (s.cursor) {
            EXPECT_EQ(bar_window.cursor_position(), s.cursor) << s.stamp;
        }
    }
    EXPECT_EQ(panel_->base_position(), At(10, 0, 20));
    EXPECT_EQ(bar().state, CPageReplayCtrl::kIdle);
    // A jump with no later mark stops where the records end.
    ui::SendMessage(panel_->handle(), WM_PLAY_TIME, 200000, 0);
    EXPECT_EQ(panel_->base_position(), At(10, 0, 20));
}

TEST_F(ReplayPanelTest, ALocalRecordingPlaysPausesAndEnds) {
    FixtureFrames frames;
    std::string path = home_.root() + "/local.dat";
    {
        CVAWriter writer;
        writer.SetFilePath(path);
        writer.SetMediaInfo("H264", 1);
        for (uint32_t n = 0; n < 25; ++n) {
            std::vector<uint8_t> frame = frames.Frame(n, n + 1);
            writer.Write(frame.data(), uint32_t(frame.size()));
        }
        ASSERT_TRUE(writer.Close());
    }
    EXPECT_EQ(panel_->PlayLocalFile(home_.root() + "/missing.dat"), 2);
    EXPECT_EQ(panel_->mode(), CPanelReplay::kLocalFile);
    // Held in its first frame, the playback is surely still on when paused.
    gate_.armed = true;
    ASSERT_EQ(panel_->PlayLocalFile(path), 0);
    ASSERT_TRUE(gate_.held.Wait(control_test::kGuardMs));
    auto shown = [](ui::WindowHandle h) { return (ui::GetStyle(h) & ui::kWsVisible) != 0; };
    EXPECT_TRUE(shown(panel_->video()->handle()));
    EXPECT_TRUE(shown(panel_->control_bar()->handle()));
    EXPECT_FALSE(shown(panel_->time_line_page()->handle()));
    EXPECT_EQ(bar().state, CPageReplayCtrl::kPlaying);
    bar().OnPause();
    EXPECT_TRUE(panel_->paused());
    EXPECT_EQ(bar().state, CPageReplayCtrl::kPaused);
    gate_.release.Set();  // into the reader's pause
    bar().OnPlay();
    EXPECT_FALSE(panel_->paused());
    // Every frame reaches the player; the end returns the bar to idle.
    ASSERT_TRUE(PumpUntil([&] { return !panel_->local_playing(); }));
    EXPECT_EQ(panel_->frames_delivered(), 25u);
    EXPECT_EQ(bar().state, CPageReplayCtrl::kIdle);
    // Play again starts from the beginning.
    bar().OnPlay();
    EXPECT_TRUE(panel_->local_playing());
    ASSERT_TRUE(PumpUntil([&] { return !panel_->local_playing(); }));
    EXPECT_EQ(panel_->frames_delivered(), 50u);
}

}  // namespace
