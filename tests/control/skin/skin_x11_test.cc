// The skin controls on a real X server (Xvfb), driven by real pointer input
// from xdotool and seen through screenshots: an image button shows its hover
// face and reports its press, and a skinned scroll bar is dragged by its thumb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "control/base/control_messages.h"
#include "control/resources/resources.h"
#include "control/skin/button_ex.h"
#include "control/skin/skin_scroll_bar.h"
#include "platform/display/backend.h"
#include "platform/ui/controls.h"
#include "platform/ui/painting.h"
#include "platform/ui/scroll_bars.h"
#include "tests/platform/display_test_util.h"
#include "tests/platform/display_xvfb.h"
#include "tests/platform/ui_test_util.h"

namespace {

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using platform::Point;
using platform::Rect;

// Drives real controls on a private X server and judges them from outside. The fixture starts the
// server and installs a backend for it. Each test then puts the top window at a fixed screen
// position, sends pointer commands in screen coordinates, and pumps messages until a screenshot
// pixel, a control's state or a recorded message shows the effect. Waiting after each command
// matters, because xdotool and the window run apart. The window class here paints a plain dark
// background, so probed pixels stand out from the controls' art.
class Filled : public ui::RecordingWindow {
public:
    // Paint messages stop here. The others go on to the recording base class, whose record the
    // tests read through Count and Received.
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
        if (message == ui::kWmPaint) {
            ui::PaintContext paint(handle());
            paint.dc().FillSolidRect(ui::GetClientRect(handle()), gdi::Rgb(40, 40, 40));
            return 0;
        }
        return RecordingWindow::WindowProc(message, wparam, lparam);
    }
};

class SkinX11Test : public ui::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // GTEST_SKIP returns from SetUp, so xvfb_ stays null. TearDown still runs, and resetting a
        // null pointer does nothing.
        if (!platform::display::XvfbSession::Available() ||
            platform::display::RunCommand("command -v xdotool").empty()) {
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        }
        ui::InstallTimerClock(nullptr);  // the server's events take real time
        xvfb_ = std::make_unique<platform::display::XvfbSession>(platform::Size{400, 300});
        ASSERT_TRUE(xvfb_->ok());
        auto backend = platform::display::MakeX11Backend(xvfb_->display_name());
        ASSERT_TRUE(backend);
        platform::display::InstallBackend(backend);
    }
    void TearDown() override {
        // The window is destroyed while its server still runs, and the server goes last.
        top_.Destroy();
        UiTest::TearDown();
        xvfb_.reset();
    }
    // The assertion leaves only this helper, so a test carries on after a failed command and then
    // fails at its next wait.
    void Xdotool(const std::string& args) {
        std::string command = "DISPLAY=" + xvfb_->display_name() + " xdotool " + args;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // A failed screenshot gives 0xFFFFFFFF, which no 24-bit colour equals, so ScreenShows counts
    // it as not shown yet.
    uint32_t ScreenPixel(Point p) {
        std::string shot = platform::display::TempPath("skin-x11.png");
        if (!xvfb_->Screenshot(shot)) {
            return 0xFFFFFFFF;
        }
        return platform::display::LoadPng(shot).PixelAt(p) & 0xFFFFFF;
    }
    bool ScreenShows(Point p, uint32_t rgb) {
        return ui::PumpUntilShown([&] { return ScreenPixel(p) == rgb; });
    }

    std::unique_ptr<platform::display::XvfbSession> xvfb_;
    Filled top_;
};

TEST_F(SkinX11Test, ImageButtonHoversAndReportsItsPress) {
    MakeTop(top_, {50, 40, 250, 160});
    CButtonEx button;
    ui::CreateParams p;
    p.class_name = ui::kButtonClass;
    p.style = ui::kWsChild | ui::kWsVisible | ui::kBsOwnerDraw;
    p.rect = {20, 20, 20, 20};
    p.parent = top_.handle();
    p.id = 4100;
    ASSERT_TRUE(button.Create(p));
    ASSERT_TRUE(button.SetImage(kIdPngReplayStop));
    button.notify_window = top_.handle();
    std::string art = std::string(LUMO_SOURCE_DIR) + "/control/resources/art/238.png";
    Point glyph{50 + 20 + 10, 40 + 20 + 10};  // the stop square's inside
    ASSERT_TRUE(ScreenShows(glyph, platform::display::PixelOfImage(art, {10, 10})));

    Xdotool("mousemove " + std::to_string(glyph.x) + " " + std::to_string(glyph.y));
    // Hover is awaited before the repaint below, as the pointer event arrives some time after
    // xdotool ends.
    ASSERT_TRUE(ui::PumpUntilShown([&] { return button.hover(); }));
    ui::InvalidateRect(button.handle(), nullptr, true);
    // The hover face lies 22 pixels to the right of the normal one in the same image, so the same
    // spot is sampled at x 32.
    EXPECT_TRUE(ScreenShows(glyph, platform::display::PixelOfImage(art, {22 + 10, 10})));

    Xdotool("click 1");
    // Waiting for the release means that the press has been recorded too, so at(0) is there to
    // read.
    ASSERT_TRUE(ui::PumpUntilShown([&] { return top_.Count(WM_PTZ_BUTTON_UP) == 1; }));
    EXPECT_EQ(top_.Received(WM_PTZ_BUTTON_DOWN).at(0).wparam, 4100u);
    button.Destroy();
}

TEST_F(SkinX11Test, SkinnedBarIsDraggedByItsThumb) {
    InstallSkinScrollBarHooks();
    CSkinScrollBar skin;
    ASSERT_TRUE(skin.LoadSkin(kIdBitmapScrollSkin));
    MakeTop(top_, {50, 40, 266, 240}, ui::kWsPopup | ui::kWsVisible | ui::kWsVScroll);
    ui::ScrollInfo s;
    s.mask = ui::kSifRange | ui::kSifPage | ui::kSifPos;
    // Range 0 to 99 with a page of 10 leaves 99 - 10 + 1 = 90 as the last position, the 90 in the
    // sum below.
    s.max = 99;
    s.page = 10;
    ui::SetScrollInfo(top_.handle(), ui::kSbVert, &s, false);
    ASSERT_EQ(SkinScrollBar_Attach(top_.handle(), skin.skin()), 1);
    std::string art = std::string(LUMO_SOURCE_DIR) + "/control/resources/art/241.png";
    // The first arrow's cell at the bar's top; the thumb 17 long below it.
    ASSERT_TRUE(ScreenShows({50 + 200 + 8, 40 + 3}, platform::display::PixelOfImage(art, {8, 3})));

    Xdotool("mousemove 258 64 mousedown 1");
    // The drag must have begun before the pointer moves, or the move would not count as dragging.
    ASSERT_TRUE(ui::PumpUntilShown([&] { return SkinScrollBarStateOf(top_.handle())->tracking; }));
    Xdotool("mousemove 258 140");
    ASSERT_TRUE(ui::PumpUntilShown([&] { return top_.Count(ui::kWmVScroll) >= 1; }));
    Xdotool("mouseup 1");
    ASSERT_TRUE(ui::PumpUntilShown([&] {
        auto sent = top_.Received(ui::kWmVScroll);
        return !sent.empty() && (sent.back().wparam & 0xFFFF) == ui::kSbEndScroll;
    }));
    auto sent = top_.Received(ui::kWmVScroll);
    ASSERT_GE(sent.size(), 3u);
    // The end message is last, so the one before it tells where the thumb was dropped: the code in
    // the low 16 bits, the position above them.
    uintptr_t final_position = sent[sent.size() - 2].wparam;
    EXPECT_EQ(final_position & 0xFFFF, ui::kSbThumbPosition);
    // Pressed 8 pixels into the thumb at y 24, released at y 100: MulDiv (76, 90, 151) = 45.
    EXPECT_EQ(final_position >> 16, 45u);
    // The window is destroyed here and not left to TearDown, because the local skin attached to it
    // ends with this test.
    top_.Destroy();
    RemoveSkinScrollBarHooks();
}

}  // namespace
