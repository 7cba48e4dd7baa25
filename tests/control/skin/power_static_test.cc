// Link labels: which press and release make a click in each link mode, what
// the click does, the cursor over the link, and the layout of text and link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/skin/power_static.h"
#include "control/base/control_messages.h"
#include "platform/gdi/draw_context.h"
#include "platform/ui/painting.h"
#include "platform/ui/shell.h"
#include "tests/platform/ui_test_util.h"

namespace {

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using platform::Point;
using platform::Rect;

// The fixture puts one label in a recording top window and replaces the shell opener and the beep.
// A click therefore shows up as a message at the parent, an entry in opened_ or a count in beeps_.
// Tests set link_mode, call SetTextLink, paint, and then aim at link_rect().
class PowerStaticTest : public ui::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        MakeTop(top_, {0, 0, 400, 100});
        ASSERT_TRUE(label_.Create("", ui::kWsVisible, {0, 0, 300, 20}, top_.handle(), 4103));
        // Records the target and reports success just when it equals accepted_, so a test can
        // choose which attempt fails. The lambda holds this, so TearDown must clear it before the
        // fixture goes away.
        ui::SetShellOpener([this](std::string_view target) {
            opened_.emplace_back(target);
            return target == accepted_;
        });
        ui::SetBeepSink([this](uint32_t) { ++beeps_; });
    }
    void TearDown() override {
        ui::SetShellOpener(nullptr);
        ui::SetBeepSink(nullptr);
        // The label goes first because it is a child of top_.
        label_.Destroy();
        top_.Destroy();
        UiTest::TearDown();
    }
    // Paints at once instead of waiting for a pump. Tests call it after SetTextLink and before
    // they read link_rect().
    void Paint() {
        ui::InvalidateRect(label_.handle(), nullptr, true);
        ui::UpdateWindow(label_.handle());
    }
    // Both points are in label coordinates and may differ, for a press in one place and a release
    // in another. The move between them takes the pointer to the release point first.
    void Click(Point down, Point up) {
        ui::InjectMouseButton(ui::ClientToScreen(label_.handle(), down),
                              platform::display::MouseButton::kLeft, true);
        ui::InjectMouseMove(ui::ClientToScreen(label_.handle(), up));
        ui::InjectMouseButton(ui::ClientToScreen(label_.handle(), up),
                              platform::display::MouseButton::kLeft, false);
        ui::PumpPendingMessages();
        AdvanceMs(1000);  // no double clicks between the cases
    }

    ui::RecordingWindow top_;
    CPowerStatic label_;
    std::vector<std::string> opened_;
    std::string accepted_;
    int beeps_ = 0;
};

TEST_F(PowerStaticTest, LinkModeTwoClicksOnlyInsideTheLinkAfterAPressOnTheLabel) {
    label_.link_mode = CPowerStatic::kNotifyParent;
    label_.SetTextLink("Download done. ", "Open", true);
    Paint();
    Rect link = label_.link_rect();
    ASSERT_FALSE(link.IsEmpty());
    EXPECT_EQ(link.right, 298);  // right-aligned, 2 pixels in
    EXPECT_EQ(label_.link_colour(), gdi::Rgb(0, 167, 255));

    Click({10, 10}, {link.left - 20, 10});  // released on the text, outside the link
    EXPECT_EQ(top_.Count(WM_LINK_CLICKED), 0);
    EXPECT_EQ(label_.link_colour(), gdi::Rgb(0, 167, 255));

    // The message carries this client point, not a screen point. In this mode the shell opener is
    // left alone, and the click turns the link from blue to purple.
    Point inside{link.left + 2, 10};
    Click(inside, inside);
    auto clicks = top_.Received(WM_LINK_CLICKED);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].lparam, ui::PointParam(inside));
    EXPECT_EQ(label_.link_colour(), gdi::Rgb(128, 0, 128));
    EXPECT_TRUE(opened_.empty());
}

TEST_F(PowerStaticTest, WithoutLinkTextNothingIsClickable) {
    // An empty link part disables clicking in modes 0, 1 and 2 alike, although the label still has
    // text under the pointer.
    for (int32_t mode : {0, 1, 2}) {
        label_.link_mode = mode;
        label_.SetTextLink("plain", "", true);
        Paint();
        EXPECT_FALSE(label_.clickable());
        Click({5, 10}, {5, 10});
    }
    EXPECT_EQ(top_.Count(WM_LINK_CLICKED), 0);
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(beeps_, 0);
}

TEST_F(PowerStaticTest, LinkModeOneTriesTheTargetThenTheWindowText) {
    struct Case {
        std::string target;
        std::string window_text;
        std::string accepted;
        std::vector<std::string> tried;
        int beeps;
    };
    // The target is tried before the window text, an empty one is skipped, and one beep follows
    // when no attempt succeeds. In the second row /tmp/gone.mp4 is refused and /tmp accepted: two
    // attempts, no beep. "none" equals no string that is tried.
    const Case cases[] = {
        {"/tmp/a.mp4", "/tmp", "/tmp/a.mp4", {"/tmp/a.mp4"}, 0},
        {"/tmp/gone.mp4", "/tmp", "/tmp", {"/tmp/gone.mp4", "/tmp"}, 0},
        {"", "/tmp", "none", {"/tmp"}, 1},
        {"/x", "", "none", {"/x"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " | " + c.window_text);
        // The records carry over from row to row, so they are cleared before the next click.
        opened_.clear();
        beeps_ = 0;
        accepted_ = c.accepted;
        label_.link_mode = CPowerStatic::kOpenLink;
        label_.link_target = c.target;
        ui::SetWindowText(label_.handle(), c.window_text);
        label_.SetTextLink("", "Open", true);
        Paint();
        Point inside{label_.link_rect().left + 3, 10};
        Click(inside, inside);
        EXPECT_EQ(opened_, c.tried);
        EXPECT_EQ(beeps_, c.beeps);
    }
}

TEST_F(PowerStaticTest, HandCursorOnlyOverTheLink) {
    label_.link_mode = CPowerStatic::kNotifyParent;
    label_.SetTextLink("Text ", "Link", true);
    Paint();
    Rect link = label_.link_rect();
    // Starting from the arrow shows that the hand comes from the move and not from an earlier
    // state.
    ui::SetCursor(ui::kIdcArrow);
    ui::InjectMouseMove(ui::ClientToScreen(label_.handle(), {link.left + 1, 5}));
    ui::PumpPendingMessages();
    EXPECT_EQ(ui::GetCursor(), ui::kIdcHand);
    ui::SetCursor(ui::kIdcArrow);
    ui::InjectMouseMove(ui::ClientToScreen(label_.handle(), {5, 5}));
    ui::PumpPendingMessages();
    EXPECT_NE(ui::GetCursor(), ui::kIdcHand);
}

TEST_F(PowerStaticTest, AnswersForTheDialogManagerAndHitTesting) {
    EXPECT_EQ(ui::SendMessage(label_.handle(), ui::kWmGetDlgCode, 0, 0), 128);
    // A Win32 static without SS_NOTIFY answers this as transparent and mouse input passes to the
    // window beneath. Answering as client area keeps presses on the label.
    EXPECT_EQ(ui::SendMessage(label_.handle(), ui::kWmNcHitTest, 0, ui::PointParam({5, 5})),
              ui::kHtClient);
}

}  // namespace
