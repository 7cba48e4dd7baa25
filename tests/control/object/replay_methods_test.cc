// The replay methods through the dispatch interface against the device
// simulator, with the control built in so that the replay panel's state can
// be read: a file search fills the record bar and plays the found range by
// itself across the gap between two recordings to its end, with calibration
// data announced; the control bar pauses, resumes, changes the player's speed
// and seeks; a segment search only fills the time line; local .dat playback;
// refusals and defaults; a window closed while a playback runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "control/base/epoch_time.h"
#include "control/panels/page_record_info_content.h"
#include "control/panels/page_replay_ctrl.h"
#include "control/panels/panel_replay.h"
#include "control/panels/record_info_slider.h"
#include "control/record/va_writer.h"
#include "platform/base/clock.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/prompts.h"
#include "platform/ui/windows.h"
#include "tests/control/object/in_process_fixture.h"
#include "tests/control/video/fixture_frames.h"

namespace control_test {
namespace {

namespace com = platform::com;
namespace ui = platform::ui;
using com::Variant;
using devicesim::Json;
using platform::Point;

constexpr int32_t kWidth = 640;

Variant I4(int32_t value) {
    return Variant::FromI4(value);
}
Variant Text(const std::string& ascii) {
    return Variant::FromBstr(com::Bstr(std::u16string(ascii.begin(), ascii.end())));
}

uint32_t At(int hour, int minute, int second) {
    return EpochSeconds(2026, 1, 5, hour, minute, second);
}

// A recording of the CIF fixture (50 frames, 2 s) from 10:00:ss.
Json Item(int second, int type = 1, const char* kind = "file") {
    char begin[32];
    char end[32];
    std::snprintf(begin, sizeof begin, "2026-01-05 10:00:%02d", second);
    std::snprintf(end, sizeof end, "2026-01-05 10:00:%02d", second + 2);
    return Json::Object({{"channel", 0},
                         {"stream", 1},
                         {"type", type},
                         {"kind", kind},
                         {"begin", begin},
                         {"end", end},
                         {"source", "h264_cif"}});
}

std::vector<Variant> Search(const std::string& begin = "2026-01-05 10:00:00",
                            const std::string& end = "2026-01-05 10:00:10") {
    return {I4(0), I4(1), I4(0), I4(1), Text(begin), Text(end)};
}

class ReplayMethodsTest : public InProcessTest {
protected:
    void SetUp() override {
        InProcessTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ui::SetPromptResponder([this](const ui::Prompt& prompt, ui::PromptReply reply) {
            prompts_.push_back(prompt.text);
            reply.Answer({ui::kIdOk, {}});
        });
    }
    void TearDown() override {
        control_.reset();
        ui::SetPromptResponder(nullptr);
        InProcessTest::TearDown();
    }
    // A control in replay mode, logged in to the simulator whose catalogue
    // holds the items; its panel settles at once after a stop.
    void ReplayControl(const std::vector<Json>& items, bool login = true) {
        Json list = Json::Array({});
        for (const Json& item : items) {
            list.Append(item);
        }
        Expect(sim().Call("set_catalogue", Json::Object({{"items", list}})));
        control_ = login ? LoggedInControl({0, 0, kWidth, 480}) : NewControl({0, 0, kWidth, 480});
        ASSERT_TRUE(control_);
        control_->Call(olv::kDispSetPlayType, {I4(64)});
        ui::EnumChildWindows(control_->window(), [&](ui::WindowHandle w) {
            panel_ = ObjectOf<CPanelReplay>(w);
            return panel_ == nullptr;
        });
        ASSERT_NE(panel_, nullptr);
        panel_->SetStopSettleMs(0);
    }
    CPageReplayCtrl& bar() { return *panel_->control_bar(); }
    CRecordInfoSlider& record_bar() { return *panel_->record_bar(); }
    void Click(uint32_t button) { ui::SendMessage(bar().handle(), ui::kWmCommand, button, 0); }
    void Mouse(uint32_t message, Point p, uintptr_t keys = 0) {
        ui::SendMessage(record_bar().handle(), message, keys, ui::PointParam(p));
    }
    Point BarPoint(uint32_t t) { return {int32_t(panel_->time_line().PixelOf(t)), 9}; }
    std::string Decoded(uint16_t command, int index, const char* field) {
        std::vector<Json> found = FromClient(command, index + 1);
        return found.size() > size_t(index) ? found[size_t(index)]["decoded"][field].AsString()
                                            : "";
    }
    // Marks of the record bar by kind.
    std::multiset<int32_t> MarkKinds() {
        std::multiset<int32_t> kinds;
        for (const CMark& mark : record_bar().Marks()) {
            kinds.insert(mark.kind);
        }
        return kinds;
    }

    std::vector<std::string> prompts_;
    std::unique_ptr<Control> control_;
    CPanelReplay* panel_ = nullptr;
};

TEST_F(ReplayMethodsTest, AFileSearchPlaysTheFoundRangeAcrossTheGapToItsEnd) {
    // The device has calibration data: the replay still shows its pictures.
    Expect(sim().Call("set_answer", Json::Object({{"command", 717},
                                                  {"payload", Json::Object({{"hex", "0102"}})}})));
    ReplayControl({Item(0), Item(5)});
    EXPECT_EQ(control_->CallI4(olv::kDispSearchRecordFile, Search()), 0);
    EXPECT_EQ(Decoded(600, 0, "begin"), "2026-01-05 10:00:00");
    EXPECT_EQ(Decoded(600, 0, "end"), "2026-01-05 10:00:10");
    EXPECT_EQ(record_bar().MarkCount(), 2u);
    EXPECT_NE(panel_->calibration_mode(), 0);
    // The last answer starts the playback of the found range.
    ASSERT_TRUE(PumpUntil([&] { return panel_->remote_playing(); }));
    EXPECT_EQ(Decoded(610, 0, "begin"), "2026-01-05 10:00:00");
    EXPECT_EQ(Decoded(610, 0, "end"), "2026-01-05 10:00:07");
    // The position follows the pictures and moves over the gap to the second
    // recording when the stamps jump.
    std::set<uint32_t> positions;
    ASSERT_TRUE(PumpUntil([&] {
        if (record_bar().cursor_shown()) {
            positions.insert(record_bar().cursor_position());
        }
        return panel_->base_position() == At(10, 0, 5);
    }));
    for (uint32_t p : positions) {
        EXPECT_TRUE(p <= At(10, 0, 2) || p >= At(10, 0, 5)) << p - At(10, 0, 0);
    }
    // The end of the data ends the playback; the bar is idle again.
    ASSERT_TRUE(PumpUntil(
        [&] { return !panel_->remote_playing() && bar().state == CPageReplayCtrl::kIdle; }));
    EXPECT_GT(panel_->frames_delivered(), 50u);
    EXPECT_TRUE(prompts_.empty());
    ExpectNoViolations();
}

TEST_F(ReplayMethodsTest, TheControlBarPausesResumesChangesSpeedAndSeeks) {
    ReplayControl({Item(0), Item(5)});
    ASSERT_EQ(control_->CallI4(olv::kDispSearchRecordFile, Search()), 0);
    ASSERT_TRUE(PumpUntil([&] { return panel_->remote_playing(); }));
    Click(kIdReplayPause);
    EXPECT_TRUE(panel_->paused());
    EXPECT_EQ(bar().state, CPageReplayCtrl::kPaused);
    // Fast and Slow change the player's speed only; Play resumes and puts the
    // device's speed back to normal.
    Click(kIdReplayFast);
    Click(kIdReplaySlow);
    EXPECT_TRUE(Logged(604).empty());
    Click(kIdReplayPlay);
    EXPECT_FALSE(panel_->paused());
    EXPECT_EQ(bar().state, CPageReplayCtrl::kPlaying);
    EXPECT_EQ(FromClient(604)[0]["decoded"]["value"].AsInt(), 0);
    // A double click on the second recording plays from there to the end of the span.
    const Point p = BarPoint(At(10, 0, 6));
    Mouse(ui::kWmLButtonDown, p, ui::kMkLButton);
    Mouse(ui::kWmLButtonUp, p);
    Mouse(ui::kWmLButtonDblClk, p, ui::kMkLButton);
    Mouse(ui::kWmLButtonUp, p);
    const Json play = Json::Object({{"dir", "in"}, {"command", 610}});
    ASSERT_TRUE(PumpUntil([&] { return sim().WaitFor(play, 2, 0).ok; }));  // after a timer
    FromClient(603);
    EXPECT_EQ(Decoded(610, 1, "begin"), "2026-01-05 10:00:06");
    EXPECT_EQ(Decoded(610, 1, "end"), "2026-01-05 10:00:10");
    ASSERT_TRUE(PumpUntil([&] { return panel_->remote_playing(); }));
    Click(kIdReplayStop);
    EXPECT_FALSE(panel_->remote_playing());
    EXPECT_EQ(FromClient(603, 2).size(), 2u);
}

TEST_F(ReplayMethodsTest, ASegmentSearchFillsTheTimeLineOnly) {
    ReplayControl({Item(0, 1, "segment"), Item(3, 4, "segment"), Item(6, 1, "segment")});
    EXPECT_EQ(control_->CallI4(olv::kDispRemoteRecordPlay, Search()), 0);
    // Every record type is asked for, whatever the page gave.
    std::vector<Json> query = FromClient(609);
    EXPECT_EQ(query[0]["decoded"]["type"].AsInt(), 255);
    // Type 1 is a record of the time line, others are other recordings; the
    // flagged last one counts too. Nothing plays.
    EXPECT_EQ(MarkKinds(),
              (std::multiset<int32_t>{CMark::kRecord, CMark::kRecord, CMark::kOtherRecord}));
    EXPECT_EQ(panel_->mode(), CPanelReplay::kDevice);
    EXPECT_EQ(panel_->calibration_mode(), 0);
    PumpUntil([] { return false; }, 300);
    EXPECT_FALSE(panel_->remote_playing());
    EXPECT_TRUE(Logged(610).empty());
    // A second search clears the bar first.
    EXPECT_EQ(control_->CallI4(olv::kDispRemoteRecordPlay,
                               Search("2026-01-05 10:00:06", "2026-01-05 10:00:10")),
              0);
    EXPECT_EQ(MarkKinds(), (std::multiset<int32_t>{CMark::kRecord}));
}

TEST_F(ReplayMethodsTest, RefusalsAndDefaultsOfTheSearches) {
    ReplayControl({Item(0)}, false);
    // Without a session nothing can answer: -1, and nothing is asked.
    EXPECT_EQ(control_->CallI4(olv::kDispSearchRecordFile, Search()), -1);
    EXPECT_EQ(control_->CallI4(olv::kDispRemoteRecordPlay, Search()), -1);
    control_->Connect("127.0.0.1", sim_port());
    ASSERT_EQ(control_->CallI4(olv::kDispLogin), 0);
    // Source type 1 refuses file searches, 2 local files.
    EXPECT_EQ(control_->CallI4(olv::kDispSetRecPlayType, {I4(1)}), 0);
    EXPECT_EQ(panel_->source_type(), 1);
    EXPECT_EQ(control_->CallI4(olv::kDispSearchRecordFile, Search()), -1);
    EXPECT_EQ(control_->CallI4(olv::kDispSetRecPlayType, {I4(2)}), 0);
    EXPECT_EQ(control_->CallI4(olv::kDispLocalRecordPlay, {Text("/nowhere.dat")}), -1);
    EXPECT_EQ(control_->CallI4(olv::kDispSetRecPlayType, {I4(0)}), 0);
    EXPECT_TRUE(Logged(600).empty());
    // Dates that do not parse ask for today.
    const platform::LocalTime today = platform::LocalTimeNow();
    char day[16];
    std::snprintf(day, sizeof day, "%04d-%02d-%02d", today.year, today.month, today.day);
    EXPECT_EQ(control_->CallI4(olv::kDispSearchRecordFile, Search("yesterday", "2026-13-01")),
              int32_t(0x80008f13));  // nothing recorded today
    const std::string begin = Decoded(600, 0, "begin");
    if (begin.substr(0, 10) == day) {  // not across midnight
        EXPECT_EQ(begin, std::string(day) + " 00:00:00");
        EXPECT_EQ(Decoded(600, 0, "end"), std::string(day) + " 23:59:59");
    }
    // Outside replay mode the replay methods do nothing.
    control_->Call(olv::kDispSetPlayType, {I4(0)});
    EXPECT_EQ(control_->CallI4(olv::kDispSearchRecordFile, Search()), 0);
    EXPECT_EQ(control_->CallI4(olv::kDispLocalRecordPlay, {Text("/nowhere.dat")}), 0);
    EXPECT_EQ(Logged(600).size(), 1u);
}

TEST_F(ReplayMethodsTest, ALocalRecordingPlaysEveryFrame) {
    FixtureFrames frames;
    const std::string path = home().root() + "/local.dat";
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
    ReplayControl({}, false);
    EXPECT_EQ(control_->CallI4(olv::kDispLocalRecordPlay, {Text(home().root() + "/no.dat")}), 2);
    ASSERT_EQ(control_->CallI4(olv::kDispLocalRecordPlay, {Text(path)}), 0);
    EXPECT_EQ(panel_->mode(), CPanelReplay::kLocalFile);
    ASSERT_TRUE(PumpUntil([&] { return !panel_->local_playing(); }));
    EXPECT_EQ(panel_->frames_delivered(), 25u);
    EXPECT_EQ(bar().state, CPageReplayCtrl::kIdle);
}

// A control that only searched a session (another control logged in) is
// subscribed to it; closing its window while the playback runs leaves the
// session before the panel goes, so nothing reaches the released control.
TEST_F(ReplayMethodsTest, AClosedWindowLeavesTheSessionItSearched) {
    ReplayControl({Item(0), Item(5)});
    std::unique_ptr<Control> searcher = NewControl({0, 0, kWidth, 480});
    searcher->Connect("127.0.0.1", sim_port());
    searcher->Call(olv::kDispSetPlayType, {I4(64)});
    ASSERT_EQ(searcher->CallI4(olv::kDispSearchRecordFile, Search()), 0);
    const Json play = Json::Object({{"dir", "in"}, {"command", 611}});
    ASSERT_TRUE(PumpUntil([&] { return sim().WaitFor(play, 5, 0).ok; }));
    searcher->CloseWindow();
    searcher.reset();
    // The logged-in control's search sends its answers to every subscribed
    // control's window, and its playback's end reaches every consumer.
    ASSERT_EQ(control_->CallI4(olv::kDispSearchRecordFile, Search()), 0);
    EXPECT_EQ(record_bar().MarkCount(), 2u);
    ASSERT_TRUE(PumpUntil([&] { return panel_->remote_playing(); }));
    ASSERT_TRUE(PumpUntil([&] { return !panel_->remote_playing(); }));
    control_->CloseWindow();
    EXPECT_TRUE(PumpUntil([&] { return OpenConnections("replay") == 0; }));
}

}  // namespace
}  // namespace control_test
