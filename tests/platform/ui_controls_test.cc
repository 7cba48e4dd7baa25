/*
 * Exercises tooltips, the drag rectangle, the shell opener, the beep and shaped windows. Tooltip
 * timing is driven by hand: a test advances the clock with AdvanceMs and pumps messages before it
 * looks at the tip. The shell and beep calls are caught by handlers that the test installs and has
 * to take out again, as they capture its local variables.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/gdi/draw_context.h"
#include "platform/gdi/image.h"
#include "platform/ui/rect_tracker.h"
#include "platform/ui/shell.h"
#include "platform/ui/tooltip.h"
#include "tests/platform/display_test_util.h"
#include "tests/platform/ui_test_util.h"

namespace platform::ui {
namespace {

class ToolTipTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        MakeTop(top_, {100, 100, 500, 400});
        MakeChild(bar_, top_.handle(), {10, 10, 310, 28});
        ASSERT_TRUE(tip_.Create(top_.handle(), kTtsAlwaysTip | kTtsNoPrefix));
        tip_.SetMaxTipWidth(300);
        tip_.SetDelayTime(kTtdtAutomatic, 700);
        tip_.SetTipBkColor(gdi::Rgb(255, 255, 255));
        // A tool is known by its window and id; adding the same pair twice is refused. Its text is
        // empty until UpdateTipText gives one.
        ASSERT_TRUE(tip_.AddTool(bar_.handle(), "", {}, 1));
        EXPECT_FALSE(tip_.AddTool(bar_.handle(), "", {}, 1));
    }
    // What the owner's PreTranslateMessage does: relay the bar's mouse moves.
    void MoveOnBar(Point client) {
        InjectMouseMove(ClientToScreen(bar_.handle(), client));
        PumpPendingMessages();
        tip_.RelayEvent(Message{bar_.handle(), kWmMouseMove, 0, PointParam(client), 0, {}});
    }

    RecordingWindow top_;
    RecordingWindow bar_;
    // The last member, so it is destroyed before the windows it was set up with.
    ToolTip tip_;
};

TEST_F(ToolTipTest, ShowsAfterTheDelayWithTheLatestText) {
    tip_.UpdateTipText("2025-03-04\r\n 05:06:07", bar_.handle(), 1);
    MoveOnBar({50, 5});
    // One short of the 700 ms set in SetUp; the next single millisecond brings the tip up.
    AdvanceMs(699);
    PumpPendingMessages();
    EXPECT_FALSE(tip_.IsShown());
    AdvanceMs(1);
    PumpPendingMessages();
    ASSERT_TRUE(tip_.IsShown());
    EXPECT_EQ(tip_.ShownText(), "2025-03-04\r\n 05:06:07");
    EXPECT_TRUE(IsWindowVisible(tip_.handle()));
    Rect tip = GetWindowRect(tip_.handle());
    // The window's 100, the bar's 10 and the pointer's 5 make 115 on the screen; the tip starts 20
    // under that.
    EXPECT_EQ(tip.top, 100 + 10 + 5 + 20);  // below the pointer
    EXPECT_GT(tip.Height(), 2 * 13);        // two lines
    EXPECT_NE(GetForegroundWindow(), tip_.handle());

    // Replaces the text of a tip on show at once, with no new delay.
    tip_.UpdateTipText("2025-03-04\r\n 05:06:08", bar_.handle(), 1);
    EXPECT_EQ(tip_.ShownText(), "2025-03-04\r\n 05:06:08");
    MoveOnBar({52, 5});  // still the same tool: stays
    EXPECT_TRUE(tip_.IsShown());
    AdvanceMs(7000);  // the automatic pop-down
    PumpPendingMessages();
    EXPECT_FALSE(tip_.IsShown());
}

TEST_F(ToolTipTest, GoesOnAClickAndOutsideItsTools) {
    tip_.UpdateTipText("Play", bar_.handle(), 1);
    MoveOnBar({50, 5});
    AdvanceMs(700);
    PumpPendingMessages();
    ASSERT_TRUE(tip_.IsShown());
    tip_.RelayEvent(Message{bar_.handle(), kWmLButtonDown, kMkLButton, PointParam({50, 5}), 0, {}});
    EXPECT_FALSE(tip_.IsShown());
    EXPECT_FALSE(IsWindowVisible(tip_.handle()));
    // This message belongs to the top window, which has no tool, so waiting brings nothing up.
    tip_.RelayEvent(Message{top_.handle(), kWmMouseMove, 0, PointParam({350, 200}), 0, {}});
    AdvanceMs(1000);
    PumpPendingMessages();
    EXPECT_FALSE(tip_.IsShown());
    tip_.Activate(false);
    MoveOnBar({60, 5});
    AdvanceMs(1000);
    PumpPendingMessages();
    EXPECT_FALSE(tip_.IsShown());
}

class ControlsTest : public UiTest {};

// The drag rectangle of the record bar: a dotted border with handles outside.
TEST_F(ControlsTest, RectTrackerDrawsADottedBorderAndOutsideHandles) {
    display::Surface surface(Size{60, 40});
    surface.Fill(surface.bounds(), 0xFFFFFF);
    gdi::DrawContext dc(surface);
    RectTracker tracker;
    tracker.rect = {40, 30, 15, 10};  // normalised when drawn
    tracker.style = RectTracker::kDottedLine | RectTracker::kResizeOutside;
    tracker.handle_size = 4;
    tracker.Draw(dc);
    // Normalised, the rectangle runs from (15, 10) to (40, 30). The dots start at its corner, so
    // offsets 0 and 2 are black and 1 keeps the white.
    EXPECT_EQ(surface.PixelAt({15, 10}), 0u);
    EXPECT_EQ(surface.PixelAt({16, 10}), 0xFFFFFFu);  // dotted
    EXPECT_EQ(surface.PixelAt({17, 10}), 0u);
    EXPECT_EQ(surface.PixelAt({11, 6}), 0u);   // the top-left handle, outside
    EXPECT_EQ(surface.PixelAt({41, 31}), 0u);  // the bottom-right one
    EXPECT_EQ(surface.PixelAt({20, 20}), 0xFFFFFFu);
    // Handle 4 sits above the middle of the top edge: halfway between 15 and 40 is 27, rounded
    // down, less half of 4 gives 25, and it ends at the rectangle's top, 10.
    EXPECT_EQ(tracker.HandleRect(4), (Rect{25, 6, 29, 10}));
    EXPECT_EQ(tracker.HandleRect(8), Rect{});
}

TEST_F(ControlsTest, ShellOpenGoesThroughTheOpenerAndBeepsThroughTheSink) {
    std::vector<std::string> opened;
    ShellOpener previous = SetShellOpener([&](std::string_view target) {
        opened.emplace_back(target);
        return target == "/rec";
    });
    EXPECT_TRUE(ShellOpen("/rec"));
    EXPECT_FALSE(ShellOpen("label text"));
    EXPECT_EQ(opened, (std::vector<std::string>{"/rec", "label text"}));
    // From here on the calls go to the previous opener, no longer to the lambda.
    SetShellOpener(previous);
    EXPECT_FALSE(ShellOpen(""));
    EXPECT_FALSE(ShellOpen("/no/such/folder/anywhere"));  // the system's opener
    uint32_t beeped = 99;
    SetBeepSink([&](uint32_t type) { beeped = type; });
    MessageBeep(0);
    EXPECT_EQ(beeped, 0u);
    SetBeepSink(nullptr);
}

// A shaped skin button: the transparent pixels of its image are cut out of
// its region (the loop runs to width and height inclusive, and pixels outside
// the image count as opaque), so the pointer there reaches the parent.
TEST_F(ControlsTest, TransparentImagePixelsShapeHitTesting) {
    std::string raw = display::TempPath("shape.rgba");
    std::string png = display::TempPath("shape.png");
    // White and opaque, four bytes a pixel; the loop zeroes the fourth, the alpha, of pixels 0, 3,
    // 12 and 15.
    std::vector<uint8_t> rgba(4 * 4 * 4, 255);
    for (int i : {0, 3, 12, 15}) {  // the four corners are transparent
        rgba[i * 4 + 3] = 0;
    }
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<char*>(rgba.data()), std::streamsize(rgba.size()));
    display::RunCommand("convert -size 4x4 -depth 8 rgba:'" + raw + "' png:'" + png + "'");
    std::ifstream in(png, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    std::remove(raw.c_str());
    std::remove(png.c_str());
    auto image = gdi::Image::FromPng(bytes.data(), bytes.size());
    ASSERT_TRUE(image);

    RecordingWindow parent;
    RecordingWindow button;
    MakeTop(parent, {0, 0, 100, 100});
    MakeChild(button, parent.handle(), {10, 10, 14, 14});
    Rect client = GetClientRect(button.handle());
    Region region(client);
    for (int32_t i = 0; i <= client.Width(); ++i) {
        for (int32_t j = 0; j <= client.Height(); ++j) {
            if (image->AlphaAt({i, j}) == 0) {
                // Xor removes a pixel that lies in the region but would add one that lies outside.
                // At i or j = 4 that would happen if the image answered 0 there; it answers 255.
                region.Xor(Rect{i, j, i + 1, j + 1});
            }
        }
    }
    SetWindowRegion(button.handle(), &region, true);
    // Screen (10, 10) is the button's pixel (0, 0), a cut corner; (11, 10) is its pixel (1, 0),
    // which is opaque.
    EXPECT_EQ(WindowFromPoint({10, 10}), parent.handle());
    EXPECT_EQ(WindowFromPoint({11, 10}), button.handle());
    EXPECT_EQ(WindowFromPoint({13, 13}), parent.handle());
    EXPECT_EQ(WindowFromPoint({12, 12}), button.handle());
}

}  // namespace
}  // namespace platform::ui
