// A window tree on a private Xvfb: it appears on the screen as painted, and
// input sent through the server reaches the child under the pointer.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/ui/painting.h"
#include "tests/platform/display_test_util.h"
#include "tests/platform/display_x11_peer.h"
#include "tests/platform/display_xvfb.h"
#include "tests/platform/ui_test_util.h"

namespace platform::ui {
namespace {

using display::LoadPng;
using display::TempPath;
using display::XUser;
using display::XvfbSession;

class SolidWindow : public RecordingWindow {
public:
    explicit SolidWindow(gdi::Color color) : color_(color) {}
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
        if (message == kWmPaint) {
            PaintContext paint(handle());
            paint.dc().FillSolidRect(GetClientRect(handle()), color_);
            return 0;
        }
        return RecordingWindow::WindowProc(message, wparam, lparam);
    }

private:
    gdi::Color color_;
};

class UiX11Test : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        if (!XvfbSession::Available()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        InstallTimerClock(nullptr);  // real time: the server's events take real time
        xvfb_ = std::make_unique<XvfbSession>(Size{400, 300});
        ASSERT_TRUE(xvfb_->ok());
        auto backend = display::MakeX11Backend(xvfb_->display_name());
        ASSERT_TRUE(backend);
        display::InstallBackend(backend);
    }
    void TearDown() override {
        top_.Destroy();
        UiTest::TearDown();  // drops the backend before the server goes
        xvfb_.reset();
    }

    // Handles messages until the condition holds or a watchdog of 30 s ends.
    bool PumpUntil(const std::function<bool()>& condition) {
        uint64_t deadline = MonotonicMicros() + 30'000'000;
        while (!condition()) {
            if (MonotonicMicros() > deadline) {
                return false;
            }
            PumpPendingMessages();
            SleepMs(10);
        }
        return true;
    }

    bool ScreenShows(const std::vector<std::pair<Point, uint32_t>>& probes) {
        std::string shot = TempPath("ui-x11.png");
        return PumpUntil([&] {
            bool all = xvfb_->Screenshot(shot);
            display::Surface screen = all ? LoadPng(shot) : display::Surface();
            for (const auto& [p, rgb] : probes) {
                all = all && screen.PixelAt(p) == rgb;
            }
            return all;
        });
    }

    std::unique_ptr<XvfbSession> xvfb_;
    SolidWindow top_{gdi::Rgb(0x20, 0x40, 0xC0)};
};

TEST_F(UiX11Test, AWindowWithChildrenAppearsAndTakesInput) {
    MakeTop(top_, {30, 20, 330, 220}, kWsPopup | kWsVisible | kWsClipChildren);
    SetWindowText(top_.handle(), "lumo-ui-x11");
    SolidWindow left(gdi::Rgb(0xE0, 0x10, 0x10));
    SolidWindow right(gdi::Rgb(0x10, 0xE0, 0x10));
    MakeChild(left, top_.handle(), {10, 10, 110, 110}, 1);
    MakeChild(right, top_.handle(), {150, 10, 250, 110}, 2, kWsChild | kWsVisible, "TestDblClk");
    EXPECT_TRUE(ScreenShows({{{30 + 5, 20 + 5}, 0x2040C0},
                             {{30 + 60, 20 + 60}, 0xE01010},
                             {{30 + 200, 20 + 60}, 0x10E010},
                             {{30 + 299, 20 + 199}, 0x2040C0}}));

    XUser user(xvfb_->display_name());
    ASSERT_TRUE(user.ok());
    unsigned long x_window = user.WaitForTitle("lumo-ui-x11");
    ASSERT_NE(x_window, 0u);
    user.SendButton(x_window, true, 1, {150 + 7, 10 + 8}, 0);
    user.SendButton(x_window, false, 1, {150 + 7, 10 + 8}, 1u << 8);
    user.SendButton(x_window, true, 1, {150 + 7, 10 + 8}, 0);
    ASSERT_TRUE(PumpUntil([&] { return right.Count(kWmLButtonDblClk) == 1; }));
    EXPECT_EQ(right.Count(kWmLButtonDown), 1);
    EXPECT_EQ(PointFromParam(right.Received(kWmLButtonDown)[0].lparam), (Point{7, 8}));
    EXPECT_EQ(left.Count(kWmLButtonDown), 0);

    // The window layer's own injection works the same on the server's screen.
    ASSERT_TRUE(InjectMouseButton({30 + 20, 20 + 30}, display::MouseButton::kRight, true));
    ASSERT_TRUE(PumpUntil([&] { return left.Count(kWmRButtonDown) == 1; }));
    InjectMouseButton({30 + 20, 20 + 30}, display::MouseButton::kRight, false);

    user.SendClose(x_window);
    ASSERT_TRUE(PumpUntil([&] { return top_.handle() == kNoWindow; }));  // closed by default
}

}  // namespace
}  // namespace platform::ui
