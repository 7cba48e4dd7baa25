// The replay panel on a real X server (Xvfb): after a search its time line
// shows the ruler and the found recordings as marks on the record bar, with a
// selected part and the play cursor; a screenshot shows them in their colours.
#include <gtest/gtest.h>

#include "control/base/epoch_time.h"
#include "control/panels/page_record_info_content.h"
#include "control/panels/panel_replay.h"
#include "control/panels/record_info_slider.h"
#include "control/session/control_module.h"
#include "platform/display/backend.h"
#include "platform/ui/painting.h"
#include "tests/control/base/control_test_env.h"
#include "tests/platform/display_test_util.h"
#include "tests/platform/display_xvfb.h"
#include "tests/platform/ui_test_util.h"

namespace {

namespace ui = platform::ui;

// Epoch seconds of a time on 5 January 2026, the day that the search in the test covers from
// midnight to midnight.
uint32_t At(int hour, int minute) {
    return EpochSeconds(2026, 1, 5, hour, minute, 0);
}

class ReplayX11Test : public ui::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // A skip or a failed assertion returns from SetUp at that point, and the test body does
        // not run. TearDown still does, so it has to cope with a null xvfb_ and a module that was
        // not loaded.
        if (!platform::display::XvfbSession::Available()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ui::InstallTimerClock(nullptr);
        xvfb_ = std::make_unique<platform::display::XvfbSession>(platform::Size{760, 460});
        ASSERT_TRUE(xvfb_->ok());
        auto backend = platform::display::MakeX11Backend(xvfb_->display_name());
        ASSERT_TRUE(backend);
        platform::display::InstallBackend(backend);
        ASSERT_TRUE(LoadControlModule(home_.module_folder()));
    }
    // xvfb_ goes last, so the display session still exists while the module and the base fixture
    // shut down.
    void TearDown() override {
        UnloadControlModule();
        UiTest::TearDown();
        xvfb_.reset();
    }

    control_test::TempHome home_;
    std::unique_ptr<platform::display::XvfbSession> xvfb_;
};

TEST_F(ReplayX11Test, MarksSelectionAndCursorOnTheScreen) {
    ui::RecordingWindow top;
    MakeTop(top, {20, 20, 740, 440});
    CPanelReplay panel;
    ASSERT_TRUE(panel.CreateDialog(top.handle()));
    // The width sets the scale of all positions below: 86400 s over 720 pixels is 120 s a pixel,
    // or 30 pixels an hour.
    ui::MoveWindow(panel.handle(), {0, 0, 720, 420}, true);
    ui::ShowWindow(panel.handle(), ui::kSwShow);
    panel.SetStopSettleMs(0);
    panel.SetSearchParam(0, 1, 0, 1, ToRecordTime(At(0, 0)), ToRecordTime(At(0, 0) + 86400));
    panel.PrepareRemote(1, nullptr, 0, 1);
    CRecordInfoSlider& bar = *panel.record_bar();
    bar.AddMark(At(1, 0), At(4, 0), CMark::kRecord);       // pixels 30 to 120
    bar.AddMark(At(8, 0), At(9, 0), CMark::kOtherRecord);  // 240 to 270
    bar.AddMark(At(14, 0), At(18, 0), CMark::kRecord);     // 420 to 540
    panel.time_line_page()->ResetView();
    bar.SetPlayCursor(At(16, 0));  // 480
    // A drag from 490 to 520 selects part of the third mark.
    for (auto [message, x] : {std::pair{ui::kWmLButtonDown, 490},
                              {ui::kWmMouseMove, 505},
                              {ui::kWmMouseMove, 520},
                              {ui::kWmLButtonUp, 520}}) {
        // At 120 s a pixel the drag runs from 16:20 to 17:20, inside the mark from 14:00 to 18:00;
        // y 9 is halfway down the bar.
        ui::SendMessage(bar.handle(), message, 0, ui::PointParam({x, 9}));
    }
    ASSERT_EQ(bar.selection().size(), 1u);
    ui::InvalidateRect(bar.handle(), nullptr, false);

    // The bar lies 18 pixels high at the bottom of the panel, under the ruler.
    platform::Rect on_screen = ui::GetWindowRect(bar.handle());
    // The sampled positions hold only at this width, so another one ends the test here.
    ASSERT_EQ(on_screen.Width(), 720);
    std::string shot = platform::display::TempPath("replay-panel.png");
    // Samples a row near the bar's middle and drops the top byte, leaving the 24 colour bits to
    // compare.
    auto colour_at = [&](platform::display::Surface& screen, int32_t x) {
        return screen.PixelAt({on_screen.left + x, on_screen.top + 8}) & 0xFFFFFF;
    };
    bool seen = false;
    // 30 seconds in microseconds. The loop ends at the first screenshot that matches, so only a
    // failing run takes that long.
    uint64_t deadline = platform::MonotonicMicros() + 30'000'000;
    while (!seen && platform::MonotonicMicros() < deadline) {
        ui::PumpPendingMessages();
        if (xvfb_->Screenshot(shot)) {
            platform::display::Surface screen = platform::display::LoadPng(shot);
            // One screenshot has to show all seven: both kinds of mark (60, 250), the gap between
            // them (200), the cursor (480), the selection (505), and the third mark unselected on
            // either side of it (450, 530).
            seen = colour_at(screen, 60) == 0x76C8FF && colour_at(screen, 250) == 0xF4213F &&
                   colour_at(screen, 450) == 0x76C8FF && colour_at(screen, 200) == 0x63666D &&
                   colour_at(screen, 480) == 0xFFFFFF && colour_at(screen, 505) == 0x2E97E1 &&
                   colour_at(screen, 530) == 0x76C8FF;
        }
        if (!seen) {
            platform::SleepMs(20);
        }
    }
    EXPECT_TRUE(seen) << "screenshot " << shot;
    panel.Destroy();
    top.Destroy();
}

}  // namespace
