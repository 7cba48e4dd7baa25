// Image buttons: the frame drawn per style, state and frame count, hover
// tracking through the image's transparency, presses reported to the notify
// window, and the window shape cut to the opaque pixels.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/base/control_messages.h"
#include "control/resources/resources.h"
#include "control/skin/button_ex.h"
#include "control/skin/png_button.h"
#include "control/skin/png_resource.h"
#include "platform/gdi/draw_context.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/painting.h"
#include "tests/platform/display_test_util.h"
#include "tests/platform/ui_test_util.h"

namespace {

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using platform::Point;
using platform::Rect;

// Owner-drawn, so the face comes from the class's DrawItem, which the tests also call directly
// with a surface of their own.
constexpr uint32_t kButtonStyle = ui::kWsChild | ui::kWsVisible | ui::kBsOwnerDraw;

// Pictures are named by resource id, so 210 gives art/210.png in the source tree. They are the
// reference for the embedded copies and for drawn pixels.
std::string ArtPath(uint32_t id) {
    return std::string(LUMO_SOURCE_DIR) + "/control/resources/art/" + std::to_string(id) + ".png";
}

// The fixture holds one CButtonEx with the four-frame play picture, 88 x 22, inside a recording
// window that is also its notify window. Tests drive it through injected input, through messages
// sent straight to it, or by calling DrawItem on a surface in memory.
class SkinButtonTest : public ui::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        MakeTop(top_, {100, 100, 400, 300});
        ui::CreateParams p;
        p.class_name = ui::kButtonClass;
        p.style = kButtonStyle;
        p.rect = {10, 20, 10, 20};  // empty: SetImage sizes it
        p.parent = top_.handle();
        p.id = 4098;
        ASSERT_TRUE(button_.Create(p));
        ASSERT_TRUE(button_.SetImage(kIdPngReplayPlay));
        button_.notify_window = top_.handle();
    }
    void TearDown() override {
        button_.Destroy();
        top_.Destroy();
        UiTest::TearDown();
    }
    Point Screen(Point client) { return ui::ClientToScreen(button_.handle(), client); }
    void Move(Point client) {
        ui::InjectMouseMove(Screen(client));
        ui::PumpPendingMessages();
    }
    // Hovering takes two steps: the first pump delivers the move, which starts the tracking, and
    // the second delivers the hover once the clock has advanced 20 ms. Without the advance the
    // button would be tracking but not yet hovered.
    void Hover(Point client) {
        Move(client);
        AdvanceMs(20);
        ui::PumpPendingMessages();
    }
    // The button's face as DrawItem paints it, pixel by pixel.
    uint32_t DrawnPixel(uint32_t item_state, Point p) {
        platform::display::Surface surface({22, 22});
        gdi::DrawContext dc(surface);
        // The item state carries only selected and disabled. Hover is kept by the button itself,
        // so a test must set it before calling this.
        ui::DrawItemStruct item{ui::kOdtButton,   4098, ui::kOdaDrawEntire, item_state,
                                button_.handle(), &dc,  {0, 0, 22, 22},     0};
        // Caption text could cover the sampled pixels.
        button_.draw_caption = false;
        button_.DrawItem(item);
        return surface.PixelAt(p);
    }

    ui::RecordingWindow top_;
    CButtonEx button_;
};

TEST_F(SkinButtonTest, ImageSetsOneFrameAsTheWindowSize) {
    EXPECT_EQ(button_.frame_width(), 22);
    EXPECT_EQ(button_.image_height(), 22);
    // The window lies at (10, 20) in a parent at (100, 100), hence 110 and 120; the 22 x 22 frame
    // gives the other two edges.
    EXPECT_EQ(ui::GetWindowRect(button_.handle()), (Rect{110, 120, 132, 142}));
    EXPECT_FALSE(button_.SetImage(9999));  // no such resource
}

TEST_F(SkinButtonTest, FramePerStyleStateAndFrameCount) {
    struct Case {
        int32_t style;
        uint32_t state;
        bool hover;
        bool checked;
        int32_t frames;
        int32_t expected;
    };
    // For a push button, pressed beats disabled and disabled beats hover: selected with disabled
    // gives 2, disabled with hover gives 3. For the two-state style, disabled comes first, then
    // checked, then hover, and a press alone leaves frame 0.
    const Case cases[] = {
        {CButtonEx::kPushButton, 0, false, false, 4, 0},
        {CButtonEx::kPushButton, 0, true, false, 4, 1},
        {CButtonEx::kPushButton, ui::kOdsSelected, true, false, 4, 2},
        {CButtonEx::kPushButton, ui::kOdsSelected | ui::kOdsDisabled, false, false, 4, 2},
        {CButtonEx::kPushButton, ui::kOdsDisabled, true, false, 4, 3},
        {CButtonEx::kTwoState, 0, false, false, 4, 0},
        {CButtonEx::kTwoState, 0, false, true, 4, 1},
        {CButtonEx::kTwoState, 0, true, true, 4, 1},
        {CButtonEx::kTwoState, 0, true, false, 4, 2},
        {CButtonEx::kTwoStateAlt, 0, true, false, 4, 2},
        {CButtonEx::kTwoState, 0, true, false, 2, 0},  // no hover face in two frames
        {CButtonEx::kTwoState, ui::kOdsDisabled, true, true, 4, 3},
        {CButtonEx::kTwoState, ui::kOdsSelected, false, false, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " state " << c.state << " hover "
                                        << c.hover << " checked " << c.checked);
        button_.style = c.style;
        button_.checked = c.checked;
        button_.frame_count = c.frames;
        // Sent straight to the button, so hover changes without pointer movement or clock. A row
        // without hover needs the leave message, because the flag stays set from the row before.
        ui::SendMessage(button_.handle(), c.hover ? ui::kWmMouseHover : ui::kWmMouseLeave, 0,
                        ui::PointParam({11, 11}));
        // Stops here if the hover flag is wrong, since the frame below depends on it.
        ASSERT_EQ(button_.hover(), c.hover);
        EXPECT_EQ(button_.FrameFor(c.state), c.expected);
    }
}

TEST_F(SkinButtonTest, DrawsTheChosenFrameOfTheImage) {
    // The centre of each frame, as ImageMagick reads the resource file.
    const std::string art = ArtPath(kIdPngReplayPlay);
    for (int32_t frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        // Frames 2 and 3 are reached through the item state, frame 1 through the hover message on
        // the next line, and frame 0 when neither applies.
        uint32_t state = frame == 2 ? ui::kOdsSelected : frame == 3 ? ui::kOdsDisabled : 0;
        ui::SendMessage(button_.handle(), frame == 1 ? ui::kWmMouseHover : ui::kWmMouseLeave, 0,
                        ui::PointParam({11, 11}));
        // The frames lie side by side, so the reference point shifts by 22 per frame: for frame 2
        // the centre is read at x = 2 * 22 + 11 = 55. The second sample, nearer the left edge,
        // uses the same shift.
        EXPECT_EQ(DrawnPixel(state, {11, 10}),
                  platform::display::PixelOfImage(art, {frame * 22 + 11, 10}));
        EXPECT_EQ(DrawnPixel(state, {4, 11}),
                  platform::display::PixelOfImage(art, {frame * 22 + 4, 11}));
    }
    // The selected overlay draws the pressed face over the normal one.
    ui::SendMessage(button_.handle(), ui::kWmMouseLeave, 0, 0);
    button_.selected_overlay = true;
    // State 0 without hover would draw frame 0, so a match with frame 2 can come only from the
    // overlay.
    EXPECT_EQ(DrawnPixel(0, {11, 10}), platform::display::PixelOfImage(art, {2 * 22 + 11, 10}));
}

TEST_F(SkinButtonTest, TransparentPixelsStartNoHover) {
    Hover({0, 0});  // a rounded corner: alpha 0
    EXPECT_FALSE(button_.tracking());
    EXPECT_FALSE(button_.hover());
    Hover({11, 11});
    EXPECT_TRUE(button_.tracking());
    EXPECT_TRUE(button_.hover());
    // Client (150, 150) is (260, 270) on the screen, outside the 22 x 22 button but still over its
    // parent. Leaving clears both flags.
    Move({150, 150});  // off the button: leave
    ui::PumpPendingMessages();
    EXPECT_FALSE(button_.tracking());
    EXPECT_FALSE(button_.hover());
}

TEST_F(SkinButtonTest, PressesAndADoubleClickReachTheNotifyWindow) {
    Point at = Screen({11, 11});
    // The clock does not advance between the two rounds, so the second press falls within the
    // double-click time. The button must report it as another press, or quick clicking would lose
    // every second one.
    for (int i = 0; i < 2; ++i) {
        ui::InjectMouseButton(at, platform::display::MouseButton::kLeft, true);
        ui::InjectMouseButton(at, platform::display::MouseButton::kLeft, false);
    }
    ui::PumpPendingMessages();
    auto downs = top_.Received(WM_PTZ_BUTTON_DOWN);
    ASSERT_EQ(downs.size(), 2u);  // the second press arrives as a double click
    // The notification identifies its button by control id in wparam.
    EXPECT_EQ(downs[1].wparam, 4098u);
    EXPECT_EQ(top_.Count(WM_PTZ_BUTTON_UP), 2);
}

TEST_F(SkinButtonTest, ShapedButtonIsCutToItsOpaquePixels) {
    button_.shaped = true;
    // The region is cut while painting, so the flag has to be set before this repaint is requested
    // and pumped.
    ui::InvalidateRect(button_.handle(), nullptr, true);
    ui::PumpPendingMessages();
    platform::Region shape;
    ASSERT_TRUE(ui::GetWindowRegion(button_.handle(), &shape));
    EXPECT_FALSE(shape.Contains({0, 0}));
    EXPECT_TRUE(shape.Contains({11, 11}));
    // Outside the region the button does not exist for hit testing, so the corner belongs to the
    // parent window.
    EXPECT_EQ(ui::WindowFromPoint(Screen({0, 0})), top_.handle());
    EXPECT_EQ(ui::WindowFromPoint(Screen({11, 11})), button_.handle());
}

TEST_F(SkinButtonTest, TooltipShowsItsText) {
    // Empty text creates no tooltip window; the first real text does.
    button_.SetTooltip("");
    EXPECT_FALSE(button_.tooltip().IsCreated());
    button_.SetTooltip("Play");
    ASSERT_TRUE(button_.tooltip().IsCreated());
    Hover({11, 11});
    // The tip appears after a delay, which this advance gets past without real waiting.
    AdvanceMs(1000);
    ui::PumpPendingMessages();
    EXPECT_EQ(button_.tooltip().ShownText(), "Play");
}

class PngButtonTest : public ui::UiTest {};

TEST_F(PngButtonTest, ShowsTheArrowAndReportsPressAndRelease) {
    ui::RecordingWindow top;
    MakeTop(top, {0, 0, 200, 200});
    CPngButton arrow;
    ui::CreateParams p;
    p.class_name = ui::kButtonClass;
    p.style = kButtonStyle;
    // Zero width and height; SetImage grows it to the 20 x 20 picture and keeps the corner at (8,
    // 90).
    p.rect = {8, 90, 8, 90};
    p.parent = top.handle();
    p.id = 220;
    ASSERT_TRUE(arrow.Create(p));
    // An unknown id is refused and leaves the button usable, as the next call shows.
    EXPECT_FALSE(arrow.SetImage(1));
    ASSERT_TRUE(arrow.SetImage(kIdPngPtzLeft));
    EXPECT_EQ(ui::GetWindowRect(arrow.handle()), (Rect{8, 90, 28, 110}));
    arrow.notify_window = top.handle();

    platform::display::Surface surface({20, 20});
    gdi::DrawContext dc(surface);
    ui::DrawItemStruct item{ui::kOdtButton, 220, 0, 0, arrow.handle(), &dc, {0, 0, 20, 20}, 0};
    arrow.DrawItem(item);
    // The triangle's inside is light, the disc around it dark, the corner untouched.
    EXPECT_EQ(surface.PixelAt({9, 9}), platform::display::PixelOfImage(ArtPath(210), {9, 9}));
    // Zero is what the fresh surface holds, so the transparent corner was not painted over.
    EXPECT_EQ(surface.PixelAt({0, 0}), 0u);

    // This is (10, 10) inside the arrow, near its centre.
    ui::InjectMouseButton({18, 100}, platform::display::MouseButton::kLeft, true);
    ui::InjectMouseButton({18, 100}, platform::display::MouseButton::kLeft, false);
    ui::PumpPendingMessages();
    // Checks the order as well as the arrival: the press must be reported before its release.
    EXPECT_EQ(top.Sequence({WM_PTZ_BUTTON_DOWN, WM_PTZ_BUTTON_UP}),
              (std::vector<uint32_t>{WM_PTZ_BUTTON_DOWN, WM_PTZ_BUTTON_UP}));
    EXPECT_EQ(top.Received(WM_PTZ_BUTTON_UP)[0].wparam, 220u);
    arrow.Destroy();
    top.Destroy();
}

// Every resource of the control file is embedded as its committed picture
// and loads at its size; the tiles carry their colours (read by ImageMagick).
TEST(ControlResourcesTest, EveryResourceLoadsAsItsCommittedPicture) {
    struct Case {
        uint32_t id;
        int32_t width, height;
        uint32_t band;  // tiles: the band's colour at row 8; 0 for the rest
    };
    const Case cases[] = {
        {kIdCursor3D, 32, 32, 0},
        {kIdPngPtzLeft, 20, 20, 0},
        {kIdPngPtzRight, 20, 20, 0},
        {kIdPngPtzUp, 20, 20, 0},
        {kIdPngPtzDown, 20, 20, 0},
        {kIdPngReplayOpen, 88, 22, 0},
        {kIdPngReplayPlay, 88, 22, 0},
        {kIdPngReplayPause, 88, 22, 0},
        {kIdPngReplayStop, 88, 22, 0},
        {kIdPngReplayFast, 88, 22, 0},
        {kIdPngReplaySlow, 88, 22, 0},
        {kIdBitmapScrollSkin, 240, 48, 0},
        {kIdBitmapRecordBackground, 64, 16, 0x63666D},
        {kIdBitmapRecordBand, 8, 16, 0x63666D},
        {kIdBitmapRecordKind0, 8, 16, 0x76C8FF},
        {kIdBitmapRecordSelection, 8, 16, 0x2E97E1},
        {kIdBitmapRecordKind1, 8, 16, 0xF4213F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::ifstream file(ArtPath(c.id), std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        std::vector<uint8_t> committed((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
        std::span<const uint8_t> embedded = FindPngResource(c.id);
        // A file that failed to open would read as empty and could equal an empty resource, so
        // this check comes before the comparison.
        ASSERT_FALSE(committed.empty());
        EXPECT_EQ(std::vector<uint8_t>(embedded.begin(), embedded.end()), committed);
        std::unique_ptr<gdi::Image> image = LoadPngResource(c.id);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), (platform::Size{c.width, c.height}));
        if (c.band) {
            // Samples the first and last column, 0 and 7 for a tile 8 wide. Rows 0 and 15 share
            // one edge colour in all five tiles, and row 8 shows the band that tells them apart.
            for (int32_t x : {0, c.width - 1}) {
                EXPECT_EQ(platform::display::PixelOfImage(ArtPath(c.id), {x, 0}), 0x4E515Au);
                EXPECT_EQ(platform::display::PixelOfImage(ArtPath(c.id), {x, 8}), c.band);
                EXPECT_EQ(platform::display::PixelOfImage(ArtPath(c.id), {x, 15}), 0x4E515Au);
            }
        }
    }
    // An id without a resource gives an empty span from the lookup and null from the loader, so
    // callers can test either.
    EXPECT_TRUE(FindPngResource(204).empty());
    EXPECT_EQ(LoadPngResource(204), nullptr);
}

// The 3D cursor becomes the window layer's picture for its id, once.
TEST(ControlResourcesTest, TheThreeDimensionalCursorIsRegisteredWithItsHotspot) {
    EXPECT_FALSE(RegisterCursorResource(204, {0, 0}));  // no such resource
    ASSERT_TRUE(RegisterCursorResource(kIdCursor3D, {kCursor3DHotspotX, kCursor3DHotspotY}));
    auto image = ui::FindCursorImage(kIdCursor3D);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size, (platform::Size{32, 32}));
    EXPECT_EQ(image->hotspot, (Point{15, 15}));
    ASSERT_EQ(image->pixels.size(), 32u * 32u);
    // Pixels are stored row by row, so the hotspot (15, 15) is at index 15 * 32 + 15 = 495.
    EXPECT_EQ(image->pixels[15 * 32 + 15], 0xFFFFFFFFu);  // a white dot on the hotspot
    EXPECT_EQ(image->pixels[0], 0u);                      // transparent corners
    EXPECT_EQ(image->pixels[32 * 32 - 1], 0u);
    ASSERT_TRUE(RegisterCursorResource(kIdCursor3D, {kCursor3DHotspotX, kCursor3DHotspotY}));
    // Registering again succeeds but keeps the first picture, so a pointer obtained earlier still
    // matches the registered one.
    EXPECT_EQ(ui::FindCursorImage(kIdCursor3D), image);  // the same picture, not a new one
}

}  // namespace
