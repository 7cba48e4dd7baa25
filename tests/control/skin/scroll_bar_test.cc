// Skinned scroll bars on a marked window: the frame they take, the scroll
// numbers kept through the replaced functions, presses held with an injected
// clock, thumb drags, attach and detach handing the numbers over, and the bar
// as drawn compared with a picture ImageMagick composes from the skin file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "control/resources/resources.h"
#include "control/skin/skin_scroll_bar.h"
#include "platform/ui/painting.h"
#include "platform/ui/scroll_bars.h"
#include "tests/platform/display_test_util.h"
#include "tests/platform/ui_test_util.h"

namespace {

namespace ui = platform::ui;
using platform::Point;
using platform::Rect;
using platform::display::MouseButton;

class ScrollBarTest : public ui::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        InstallSkinScrollBarHooks();
        ASSERT_TRUE(skin_.LoadSkin(kIdBitmapScrollSkin));
        // 216 x 200 at (100, 100): a client area of 200 x 200 beside the bar,
        // whose track is 168 long (the list of 100 items with a page of 10).
        MakeTop(list_, {100, 100, 316, 300}, ui::kWsPopup | ui::kWsVisible | ui::kWsVScroll);
        ui::ScrollInfo system;
        system.mask = ui::kSifRange | ui::kSifPage | ui::kSifPos;
        system.min = 0;
        system.max = 99;
        system.page = 10;
        system.pos = 3;
        ui::SetScrollInfo(list_.handle(), ui::kSbVert, &system, false);
        ASSERT_EQ(SkinScrollBar_Attach(list_.handle(), skin_.skin()), 1);
        ui::PumpPendingMessages();
    }
    void TearDown() override {
        ui::ReleaseCapture();
        list_.Destroy();
        RemoveSkinScrollBarHooks();
        UiTest::TearDown();
    }
    // Scroll codes the window received, in order.
    std::vector<uint32_t> Codes() const {
        std::vector<uint32_t> codes;
        for (const ui::Message& m : list_.Received(ui::kWmVScroll)) {
            codes.push_back(uint32_t(m.wparam & 0xFFFF));
        }
        return codes;
    }
    void Button(Point screen, bool down) {
        ui::InjectMouseButton(screen, MouseButton::kLeft, down);
        ui::PumpPendingMessages();
    }
    void Move(Point screen) {
        ui::InjectMouseMove(screen);
        ui::PumpPendingMessages();
    }
    void Wait(uint64_t ms) {
        AdvanceMs(ms);
        ui::PumpPendingMessages();
    }

    CSkinScrollBar skin_;
    ui::RecordingWindow list_;
};

TEST_F(ScrollBarTest, MarkedWindowKeepsItsNumbersInTheSkin) {
    EXPECT_NE(SkinScrollBarStateOf(list_.handle()), nullptr);
    EXPECT_EQ(SkinScrollBar_Attach(list_.handle(), skin_.skin()), 0);  // already marked
    EXPECT_EQ(SkinScrollBar_Attach(ui::kNoWindow, skin_.skin()), 0);
    EXPECT_EQ(ui::GetClientRect(list_.handle()), (Rect{0, 0, 200, 200}));
    EXPECT_EQ(ui::GetScrollPos(list_.handle(), ui::kSbVert), 3);  // taken from the system
    EXPECT_EQ(ui::SendMessage(list_.handle(), ui::kWmNcHitTest, 0, ui::PointParam({308, 200})),
              ui::kHtVScroll);

    ui::ScrollInfo set;
    set.mask = ui::kSifPos;
    set.pos = 95;  // beyond max - (page - 1): limited
    EXPECT_EQ(ui::SetScrollInfo(list_.handle(), ui::kSbVert, &set, true), 90);  // as stored
    EXPECT_EQ(ui::GetScrollPos(list_.handle(), ui::kSbVert), 90);
    EXPECT_EQ(ui::SetScrollPos(list_.handle(), ui::kSbVert, 500, false), 90);
    EXPECT_EQ(ui::GetScrollPos(list_.handle(), ui::kSbVert), 500);  // stored unlimited
    EXPECT_EQ(ui::GetScrollPos(list_.handle(), ui::kSbCtl), 0);

    ui::ScrollInfo get;
    get.size = 12;  // a record of another size is refused
    get.mask = ui::kSifAll;
    EXPECT_FALSE(ui::GetScrollInfo(list_.handle(), ui::kSbVert, &get));
    get.size = sizeof(get);
    ASSERT_TRUE(ui::GetScrollInfo(list_.handle(), ui::kSbVert, &get));
    EXPECT_EQ(get.max, 99);
    EXPECT_EQ(get.page, 10u);

    EXPECT_TRUE(ui::SetScrollRange(list_.handle(), ui::kSbVert, 0, 0, false));  // hides the bar
    EXPECT_FALSE(ui::GetStyle(list_.handle()) & ui::kWsVScroll);
    EXPECT_EQ(ui::GetClientRect(list_.handle()), (Rect{0, 0, 216, 200}));

    EXPECT_FALSE(ui::EnableScrollBar(list_.handle(), ui::kSbCtl, ui::kEsbDisableBoth));
    EXPECT_TRUE(ui::EnableScrollBar(list_.handle(), ui::kSbBoth, ui::kEsbDisableLtUp));
    EXPECT_FALSE(ui::EnableScrollBar(list_.handle(), ui::kSbBoth, ui::kEsbDisableLtUp));
    EXPECT_EQ(SkinScrollBarStateOf(list_.handle())->disabled_arrows, 0x5u);
}

TEST_F(ScrollBarTest, HeldArrowRepeatsAfterTheDelayAndPausesOffTheArrow) {
    Point arrow{308, 292};  // the second arrow: the last 16 pixels of the bar
    Button(arrow, true);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{ui::kSbLineDown}));
    Wait(399);
    EXPECT_EQ(Codes().size(), 1u);
    Wait(1);  // the delay ends; repeating starts 50 ms later
    Wait(50);
    EXPECT_EQ(Codes().size(), 2u);
    Wait(50);
    EXPECT_EQ(Codes().size(), 3u);
    Move({200, 200});  // off the arrow: paused
    Wait(50);
    Wait(50);
    EXPECT_EQ(Codes().size(), 3u);
    Move(arrow);  // back: resumed
    Wait(50);
    EXPECT_EQ(Codes().size(), 4u);
    Button(arrow, false);
    EXPECT_EQ(Codes().back(), ui::kSbEndScroll);
    Wait(500);
    EXPECT_EQ(Codes().size(), 5u);  // nothing after the release
    EXPECT_EQ(ui::GetCapture(), ui::kNoWindow);
}

TEST_F(ScrollBarTest, HeldTrackStopsOnceTheThumbPassedThePointer) {
    // The window moves its position by the page, as a list does.
    list_.handler = [this](uint32_t message, uintptr_t wparam,
                           intptr_t) -> std::optional<intptr_t> {
        if (message == ui::kWmVScroll && (wparam & 0xFFFF) == ui::kSbPageDown) {
            int32_t pos = ui::GetScrollPos(list_.handle(), ui::kSbVert);
            ui::ScrollInfo s;
            s.mask = ui::kSifPos;
            s.pos = pos + 10;
            ui::SetScrollInfo(list_.handle(), ui::kSbVert, &s, true);
            return 0;
        }
        return std::nullopt;
    };
    Point track{308, 100 + 16 + 60};  // 60 pixels into the track, below the thumb
    Button(track, true);
    for (int i = 0; i < 20; ++i) {
        Wait(50);
    }
    std::vector<uint32_t> codes = Codes();
    auto pages = std::count(codes.begin(), codes.end(), ui::kSbPageDown);
    // The thumb starts at 116 + MulDiv (pos, 151, 90) and is 17 long: at
    // position 33 it covers y 171 to 188, over the pointer.
    EXPECT_EQ(ui::GetScrollPos(list_.handle(), ui::kSbVert), 33);
    EXPECT_EQ(pages, 3);
    Button(track, false);
}

TEST_F(ScrollBarTest, DraggedThumbSendsTrackPositionsThenTheFinalOne) {
    int32_t thumb_top = 100 + 16 + 5;  // pos 3: offset MulDiv (3, 151, 90) = 5
    Button({308, thumb_top + 4}, true);
    Move({308, 116 + 4 + 76});  // MulDiv (76, 90, 151): position 45
    Move({308, 400});           // past the end: 90
    Button({308, 400}, false);
    auto sent = list_.Received(ui::kWmVScroll);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].wparam, (uintptr_t(45) << 16) | ui::kSbThumbTrack);
    EXPECT_EQ(sent[1].wparam, (uintptr_t(90) << 16) | ui::kSbThumbTrack);
    EXPECT_EQ(sent[2].wparam, (uintptr_t(90) << 16) | ui::kSbThumbPosition);
    EXPECT_EQ(sent[3].wparam, uintptr_t(ui::kSbEndScroll));
}

TEST_F(ScrollBarTest, DoubleClicksOnTheBarAreSwallowed) {
    EXPECT_EQ(ui::SendMessage(list_.handle(), ui::kWmNcLButtonDblClk, ui::kHtVScroll,
                              ui::PointParam({308, 200})),
              0);
    EXPECT_EQ(list_.Count(ui::kWmNcLButtonDblClk), 0);
}

TEST_F(ScrollBarTest, DetachHandsTheNumbersBackToTheSystem) {
    ui::ScrollInfo s;
    s.mask = ui::kSifPos;
    s.pos = 42;
    ui::SetScrollInfo(list_.handle(), ui::kSbVert, &s, false);
    ui::EnableScrollBar(list_.handle(), ui::kSbVert, ui::kEsbDisableRtDn);
    EXPECT_EQ(SkinScrollBar_Detach(list_.handle()), 1);
    EXPECT_EQ(SkinScrollBar_Detach(list_.handle()), 0);
    EXPECT_EQ(SkinScrollBarStateOf(list_.handle()), nullptr);
    ui::ScrollInfo back;
    back.mask = ui::kSifAll;
    ASSERT_TRUE(ui::SystemScrollBarFunctions().get_scroll_info(list_.handle(), ui::kSbVert, &back));
    EXPECT_EQ(back.pos, 42);
    EXPECT_EQ(back.max, 99);
    EXPECT_EQ(back.page, 10u);
    // The system answers now: its bar is disabled by what the skin held.
    EXPECT_FALSE(ui::EnableScrollBar(list_.handle(), ui::kSbVert, ui::kEsbDisableRtDn));
}

TEST_F(ScrollBarTest, DestroyedWindowIsDetached) {
    ui::WindowHandle gone = list_.handle();
    list_.Destroy();
    EXPECT_EQ(SkinScrollBarStateOf(gone), nullptr);  // and no leak under the sanitizer
}

TEST_F(ScrollBarTest, UnmarkedWindowsKeepTheSystemFunctions) {
    ui::RecordingWindow plain;
    MakeTop(plain, {400, 100, 500, 200}, ui::kWsPopup | ui::kWsVisible | ui::kWsVScroll);
    EXPECT_EQ(ui::SetScrollRange(plain.handle(), ui::kSbVert, 0, 50, false), true);
    EXPECT_EQ(ui::SetScrollPos(plain.handle(), ui::kSbVert, 80, false), 0);
    EXPECT_EQ(ui::GetScrollPos(plain.handle(), ui::kSbVert), 50);  // the system limits it
    plain.Destroy();
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) {
            return false;
        }
    }
    return true;
}

// The drawn bar against a picture composed by ImageMagick from the skin file:
// arrows copied, the track cell stretched, the thumb built from its ends and body.
TEST_F(ScrollBarTest, DrawnBarMatchesTheSkinComposedIndependently) {
    std::string skin = std::string(LUMO_SOURCE_DIR) + "/control/resources/art/241.png";
    std::string expected = platform::display::TempPath("bar-expected.png");
    std::string drawn = platform::display::TempPath("bar-drawn.png");
    // Position 3: thumb from y 21 to 38 in the bar (17 pixels), track 16 to 184.
    std::string cmd =
        "convert -size 16x200 xc:white"
        " \\( " +
        skin +
        " -crop 16x16+224+0 +repage -sample 16x168! \\) -geometry +0+16 -composite"
        " \\( " +
        skin +
        " -crop 16x4+128+0 +repage \\) -geometry +0+21 -composite"
        " \\( " +
        skin +
        " -crop 16x8+128+4 +repage \\) -geometry +0+25 -composite"
        " \\( " +
        skin +
        " -crop 16x1+128+4 +repage \\) -geometry +0+33 -composite"
        " \\( " +
        skin +
        " -crop 16x4+128+12 +repage \\) -geometry +0+34 -composite"
        " \\( " +
        skin +
        " -crop 16x16+0+0 +repage \\) -geometry +0+0 -composite"
        " \\( " +
        skin + " -crop 16x16+64+0 +repage \\) -geometry +0+184 -composite " + expected;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(ui::WriteWindowPng(list_.handle(), drawn));
    platform::display::Surface want = platform::display::LoadPng(expected);
    platform::display::Surface got = platform::display::LoadPng(drawn);
    ASSERT_EQ(want.width(), 16);
    int mismatches = 0;
    for (int32_t y = 0; y < 200; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            uint32_t a = want.PixelAt({x, y}) & 0xFFFFFF;
            uint32_t b = got.PixelAt({200 + x, y}) & 0xFFFFFF;
            // Smoothed stretching may round an edge row by one level.
            if (!Near(a, b)) {
                ADD_FAILURE_AT(__FILE__, __LINE__)
                    << "at " << x << "," << y << std::hex << " " << a << " " << b;
                if (++mismatches > 5) {
                    return;
                }
            }
        }
    }
}

}  // namespace
