// The video window on a real X server (Xvfb): pictures of the player library
// shown in the window, a mask area dragged with real pointer input from
// xdotool, and the area's red box seen on the screen over the video.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "control/video/page_ipc_wnd.h"
#include "platform/display/backend.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/windows.h"
#include "tests/control/video/fixture_frames.h"
#include "tests/platform/display_test_util.h"
#include "tests/platform/display_xvfb.h"
#include "tests/platform/ui_test_util.h"

namespace {

namespace ui = platform::ui;
using platform::Point;
using platform::Rect;

class NoPanel : public CVideoPanel {
public:
    CPageIpcWnd* Navigator() override { return nullptr; }
    int32_t PanelChannel() const override { return 0; }
};

class VideoX11Test : public ui::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        if (!platform::display::XvfbSession::Available() ||
            platform::display::RunCommand("command -v xdotool").empty()) {
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        }
        ui::InstallTimerClock(nullptr);  // real time: the server and the player run in it
        xvfb_ = std::make_unique<platform::display::XvfbSession>(platform::Size{400, 340});
        ASSERT_TRUE(xvfb_->ok());
        auto backend = platform::display::MakeX11Backend(xvfb_->display_name());
        ASSERT_TRUE(backend);
        platform::display::InstallBackend(backend);
    }
    void TearDown() override {
        UiTest::TearDown();
        xvfb_.reset();
    }
    void Xdotool(const std::string& args) {
        std::string command = "DISPLAY=" + xvfb_->display_name() + " xdotool " + args;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    std::unique_ptr<platform::display::XvfbSession> xvfb_;
};

TEST_F(VideoX11Test, MaskDraggedWithThePointerShowsOverTheVideo) {
    ui::RecordingWindow top;
    MakeTop(top, {20, 20, 20 + kPictureWidth, 20 + kPictureHeight});
    NoPanel panel;
    CPageIpcWnd window(&panel);
    ASSERT_TRUE(window.CreateDialog(top.handle()));
    ui::MoveWindow(window.handle(), {0, 0, kPictureWidth, kPictureHeight}, true);
    ui::ShowWindow(window.handle(), ui::kSwShow);
    window.OpenPlayer("", 1);
    window.SetWndType(PLAYER_WND_MASK, 0);

    FixtureFrames frames;
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (uint32_t n = 0; !stop; ++n) {
            std::vector<uint8_t> frame = frames.Frame(n, n);
            window.InputData(0, 1, frame.data(), int32_t(frame.size()));
            platform::SleepMs(40);
        }
    });

    // The pointer drags from (50, 50) to (200, 150) of the window.
    Xdotool("mousemove 70 70 mousedown 1 mousemove 150 120 mousemove 220 170 mouseup 1");
    ASSERT_TRUE(ui::PumpUntilShown([&] { return !window.OverlaySnapshot().mask_area.IsEmpty(); }));
    EXPECT_EQ(window.OverlaySnapshot().mask_area, (Rect{14, 17, 56, 51}));

    // The box's top edge at y 48 of the picture, from x 49 to 196, drawn in red
    // on every picture the player shows.
    std::string shot = platform::display::TempPath("video-x11.png");
    auto red_edge = [&] {
        if (!xvfb_->Screenshot(shot)) {
            return false;
        }
        platform::display::Surface screen = platform::display::LoadPng(shot);
        for (int32_t y = 20 + 46; y <= 20 + 50; ++y) {
            uint32_t pixel = screen.PixelAt({20 + 120, y});
            if ((pixel >> 16 & 0xFF) > 200 && (pixel >> 8 & 0xFF) < 60 && (pixel & 0xFF) < 60) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(ui::PumpUntilShown(red_edge));
    stop = true;
    feeder.join();
    window.ClosePlayer();
    window.Destroy();
    top.Destroy();
}

}  // namespace
