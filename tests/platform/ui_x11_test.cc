// A window tree on a private Xvfb: it appears on the screen as painted, and
// input sent through the server reaches the child under the pointer.
#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/foreign_windows.h"
#include "platform/ui/input.h"
#include "platform/ui/painting.h"
#include "platform/ui/prompts.h"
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

    bool ScreenShows(const std::vector<std::pair<Point, uint32_t>>& probes) {
        std::string shot = TempPath("ui-x11.png");
        return PumpUntilShown([&] {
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
    ASSERT_TRUE(PumpUntilShown([&] { return right.Count(kWmLButtonDblClk) == 1; }));
    EXPECT_EQ(right.Count(kWmLButtonDown), 1);
    EXPECT_EQ(PointFromParam(right.Received(kWmLButtonDown)[0].lparam), (Point{7, 8}));
    EXPECT_EQ(left.Count(kWmLButtonDown), 0);

    // The window layer's own injection works the same on the server's screen.
    ASSERT_TRUE(InjectMouseButton({30 + 20, 20 + 30}, display::MouseButton::kRight, true));
    ASSERT_TRUE(PumpUntilShown([&] { return left.Count(kWmRButtonDown) == 1; }));
    InjectMouseButton({30 + 20, 20 + 30}, display::MouseButton::kRight, false);

    user.SendClose(x_window);
    ASSERT_TRUE(PumpUntilShown([&] { return top_.handle() == kNoWindow; }));  // closed by default
}

// side x side pixels as PNG: the left half opaque red, the right half transparent.
std::vector<uint8_t> HalfRedPng(int side) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, side / 2, side);
    cairo_fill(cr);
    cairo_destroy(cr);
    std::vector<uint8_t> png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* out, const unsigned char* data, unsigned int length) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(out);
            bytes->insert(bytes->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    return png;
}

// A caller's cursor with a registered picture appears as that picture on the
// server, hotspot included; one without stays the cross-hair.
TEST_F(UiX11Test, ARegisteredCursorPictureIsWhatTheServerShows) {
    // The registry lives as long as the process: each run takes ids it has not seen.
    static uint32_t next_id = 4242;
    const uint32_t kPictured = next_id++;
    const uint32_t kUnpictured = next_id++;
    std::vector<uint8_t> png = HalfRedPng(16);
    EXPECT_FALSE(RegisterCursorImage(kPictured, png.data(), png.size() / 2, {3, 5}));  // cut
    EXPECT_FALSE(RegisterCursorImage(kPictured, png.data(), png.size(), {16, 5}));     // outside
    EXPECT_EQ(FindCursorImage(kPictured), nullptr);
    ASSERT_TRUE(RegisterCursorImage(kPictured, png.data(), png.size(), {3, 5}));
    std::shared_ptr<const display::CursorImage> registered = FindCursorImage(kPictured);
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->size, (Size{16, 16}));

    std::atomic<uint32_t> wanted{kPictured};
    MakeTop(top_, {30, 20, 330, 220});
    top_.handler = [&](uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (m == kWmSetCursor) {
            SetCursor(wanted);
            return 1;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(ScreenShows({{{30 + 5, 20 + 5}, 0x2040C0}}));
    XUser user(xvfb_->display_name());
    ASSERT_TRUE(user.ok());
    user.WarpPointer({130, 120});
    ASSERT_TRUE(PumpUntilShown([&] { return GetCursor() == kPictured; }));
    display::CursorImage shown;  // the server's own cursor until the window's is set
    EXPECT_TRUE(PumpUntilShown(
        [&] { return user.ShownCursor(&shown) && shown.pixels == registered->pixels; }));
    EXPECT_EQ(shown.size, (Size{16, 16}));
    EXPECT_EQ(shown.hotspot, (Point{3, 5}));
    EXPECT_EQ(shown.pixels[16 * 4 + 2], 0xFFFF0000u);
    EXPECT_EQ(shown.pixels[16 * 4 + 12], 0u);

    wanted = kUnpictured;
    user.WarpPointer({140, 130});
    ASSERT_TRUE(PumpUntilShown([&] { return GetCursor() == kUnpictured; }));
    EXPECT_TRUE(PumpUntilShown(
        [&] { return user.ShownCursor(&shown) && shown.pixels != registered->pixels; }));
    top_.handler = nullptr;
}

class GreyDialog : public Dialog {
public:
    using Dialog::Dialog;
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
        if (message == kWmCtlColorDlg || message == kWmCtlColorStatic) {
            auto* dc = reinterpret_cast<gdi::DrawContext*>(wparam);
            dc->SetTextColor(gdi::Rgb(255, 255, 255));
            dc->SetBkMode(gdi::BackgroundMode::kTransparent);
            return reinterpret_cast<intptr_t>(&brush_);
        }
        return Dialog::WindowProc(message, wparam, lparam);
    }

private:
    gdi::Brush brush_ = gdi::Brush::Solid(gdi::Rgb(72, 72, 72));
};

TEST_F(UiX11Test, ADialogWithItsControlsAppears) {
    DialogTemplate t;
    t.style = kWsPopup | kWsVisible;
    t.units = {10, 10, 10 + 200, 10 + 100};
    t.items = {{kStaticClass, "Media", 217, kWsVisible, 0, {7, 7, 7 + 100, 7 + 12}},
               {kButtonClass, "Download", 301, kWsVisible, 0, {120, 70, 120 + 60, 70 + 16}}};
    GreyDialog dialog(t);
    ASSERT_TRUE(dialog.CreateDialog(kNoWindow));
    Rect button = GetWindowRect(GetDlgItem(dialog.handle(), 301));
    Rect frame = GetWindowRect(dialog.handle());
    EXPECT_TRUE(ScreenShows({{{frame.left + 150, frame.top + 60}, 0x484848},
                             {{button.left + 3, button.top + 3}, 0xF0F0F0},
                             {{button.left, button.top}, 0xFFFFFF},
                             {{button.right - 1, button.bottom - 1}, 0x696969}}));
    std::string shot = TempPath("ui-x11-dialog.png");
    ASSERT_TRUE(xvfb_->Screenshot(shot));
    display::Surface screen = LoadPng(shot);
    std::remove(shot.c_str());
    int light = 0;  // the static's white text
    for (int32_t y = frame.top + 11; y < frame.top + 30; ++y) {
        for (int32_t x = frame.left + 11; x < frame.left + 160; ++x) {
            light += (screen.PixelAt({x, y}) & 0xFF) > 0xA0;
        }
    }
    EXPECT_GT(light, 20);
}

// Without a responder, a message box on an X server is a form a person answers.
TEST_F(UiX11Test, AMessageBoxFormIsAnsweredThroughTheServer) {
    MakeTop(top_, {30, 20, 330, 220});
    SetPromptResponder(nullptr);
    std::atomic<bool> clicked{false};
    std::thread clicker([&] {
        XUser user(xvfb_->display_name());
        unsigned long form = user.WaitForTitle("Download");
        // The form is ready once it is in front with its buttons.
        WindowHandle shown = kNoWindow;
        for (int attempt = 0; attempt < 400 && GetDlgItem(shown, kIdCancel) == kNoWindow;
             ++attempt) {
            SleepMs(25);
            shown = GetForegroundWindow();
        }
        Rect cancel = GetWindowRect(GetDlgItem(shown, kIdCancel));
        Rect whole = GetWindowRect(shown);
        if (form && !cancel.IsEmpty()) {
            Point at{cancel.left - whole.left + 5, cancel.top - whole.top + 5};
            user.SendButton(form, true, 1, at, 0);
            user.SendButton(form, false, 1, at, 1u << 8);
            clicked = true;
        }
    });
    top_.handler = [](uint32_t m, uintptr_t w, intptr_t) -> std::optional<intptr_t> {
        if (m == kWmTimer && w == 99) {
            PostQuitMessage(0);  // watchdog: the box ends unanswered and the test fails
        }
        return std::nullopt;
    };
    SetTimer(top_.handle(), 99, 30000);
    int32_t answer = MessageBox(top_.handle(), "Downloading, please try again later!", "Download",
                                kMbOkCancel | kMbIconQuestion);
    KillTimer(top_.handle(), 99);
    clicker.join();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(answer, int32_t(kIdCancel));
}

// A window of this process shown inside another program's window: found as
// the active window, placed by screen pixels, closed when its parent goes.
TEST_F(UiX11Test, AWindowLiesInsideAnotherProgramsWindow) {
    XUser user(xvfb_->display_name());
    ASSERT_TRUE(user.ok());
    EXPECT_EQ(GetActiveForeignWindow(), std::nullopt);  // no window manager names one
    const Rect outer{50, 40, 350, 240};
    const unsigned long other = user.OpenWindow(outer, 0x00C000);
    user.SetActiveWindow(other);
    EXPECT_EQ(GetActiveForeignWindow(), std::optional<ForeignWindow>(other));
    EXPECT_TRUE(IsForeignWindow(other));
    EXPECT_FALSE(IsForeignWindow(other + 0x100000));
    EXPECT_EQ(GetForeignWindowRect(other), outer);

    MakeTop(top_, {0, 0, 100, 80});
    EXPECT_FALSE(EmbedInForeignWindow(top_.handle(), other + 0x100000));
    ASSERT_TRUE(EmbedInForeignWindow(top_.handle(), other));
    MoveWindow(top_.handle(), {outer.left + 10, outer.top + 20, outer.left + 110, outer.top + 100},
               true);
    EXPECT_TRUE(PumpUntilShown([&] {
        auto children = user.Children(other);
        return children.size() == 1 && children[0].second == Rect{10, 20, 110, 100};
    }));
    EXPECT_EQ(GetWindowRect(top_.handle()),
              (Rect{outer.left + 10, outer.top + 20, outer.left + 110, outer.top + 100}));
    EXPECT_TRUE(ScreenShows({{{outer.left + 15, outer.top + 25}, 0x2040C0},
                             {{outer.left + 200, outer.top + 150}, 0x00C000}}));

    user.CloseWindow(other);  // the window inside goes with it, closed by its own code
    EXPECT_TRUE(PumpUntilShown([&] { return top_.Count(kWmClose) == 1; }));
}

// A window's region is the shape of its X window, wherever it has one of its
// own: set while shown or hidden, kept as the window moves, resizes and is
// shown inside another program's window, given to the X window a child gets
// when it becomes top-level; removed, the whole window shows again. Outside
// the shape the window below shows.
TEST_F(UiX11Test, AWindowsRegionIsTheShapeOfItsXWindow) {
    constexpr uint32_t kBelow = 0x00C000;
    constexpr uint32_t kOwn = 0x2040C0;
    XUser user(xvfb_->display_name());
    ASSERT_TRUE(user.ok());
    const unsigned long below = user.OpenWindow({0, 0, 400, 300}, kBelow);
    MakeTop(top_, {30, 20, 330, 220});
    SetWindowText(top_.handle(), "lumo-ui-shape");
    const unsigned long id = user.WaitForTitle("lumo-ui-shape");
    ASSERT_NE(id, 0u);
    auto expect_shape = [&](unsigned long x_window, const std::vector<Rect>& rects) {
        EXPECT_EQ(user.WaitForShape(x_window, rects), rects);
    };

    const Region lower(Rect{0, 50, 300, 200});
    SetWindowRegion(top_.handle(), &lower, true);
    expect_shape(id, {{0, 50, 300, 200}});
    EXPECT_TRUE(ScreenShows({{{30 + 150, 20 + 49}, kBelow}, {{30 + 150, 20 + 50}, kOwn}}));
    SetWindowRegion(top_.handle(), nullptr, true);
    expect_shape(id, {{0, 0, 300, 200}});
    EXPECT_TRUE(ScreenShows({{{30 + 150, 20 + 49}, kOwn}}));

    // Set while hidden; then moved and resized.
    ShowWindow(top_.handle(), kSwHide);
    const Region lowest(Rect{0, 100, 300, 200});
    SetWindowRegion(top_.handle(), &lowest, true);
    expect_shape(id, {{0, 100, 300, 200}});
    ShowWindow(top_.handle(), kSwShowNormal);
    MoveWindow(top_.handle(), {50, 40, 250, 240}, true);
    expect_shape(id, {{0, 100, 300, 200}});
    EXPECT_TRUE(ScreenShows({{{50 + 100, 40 + 99}, kBelow}, {{50 + 100, 40 + 100}, kOwn}}));

    // Inside another program's window, placed there by screen pixels.
    ASSERT_TRUE(EmbedInForeignWindow(top_.handle(), below));
    MoveWindow(top_.handle(), {60, 30, 260, 230}, true);
    expect_shape(id, {{0, 100, 300, 200}});
    EXPECT_TRUE(ScreenShows({{{60 + 100, 30 + 99}, kBelow}, {{60 + 100, 30 + 100}, kOwn}}));

    // A child with a region gets an X window, shaped, when it becomes top-level.
    SolidWindow child(gdi::Rgb(0xE0, 0x10, 0x10));
    MakeChild(child, top_.handle(), {10, 10, 110, 110});
    SetWindowText(child.handle(), "lumo-ui-shaped-child");
    const Region right(Rect{60, 0, 100, 100});
    SetWindowRegion(child.handle(), &right, true);
    SetParent(child.handle(), kNoWindow);
    SetStyle(child.handle(), (GetStyle(child.handle()) & ~kWsChild) | kWsPopup);
    MoveWindow(child.handle(), {300, 150, 400, 250}, true);
    const unsigned long child_id = user.WaitForTitle("lumo-ui-shaped-child");
    ASSERT_NE(child_id, 0u);
    expect_shape(child_id, {{60, 0, 100, 100}});
    EXPECT_TRUE(ScreenShows({{{300 + 59, 150 + 50}, kBelow}, {{300 + 60, 150 + 50}, 0xE01010}}));
    child.Destroy();
}

}  // namespace
}  // namespace platform::ui
