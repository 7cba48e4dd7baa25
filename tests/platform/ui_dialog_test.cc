/*
 * Checks dialogs built from templates held in memory: their layout in dialog units, control
 * colours, binding of controls to objects, owner-drawn buttons, keys, and modal runs. The fixture
 * supplies one top-level host window, and the tests make their dialogs under it or owned by it.
 * RecordingDialog keeps the commands that arrive and then lets the base class handle them, so a
 * test sees both the message and its default effect. Injected input is queued and reaches a window
 * when messages are pumped, either by the test or by the modal loop, so the expectations come
 * after that.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/base/event.h"
#include "platform/gdi/draw_context.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/painting.h"
#include "tests/platform/display_test_util.h"
#include "tests/platform/ui_test_util.h"

namespace platform::ui {
namespace {

// The video window's template: four owner-drawn arrow buttons and the
// picture surface, in dialog units of "MS Shell Dlg" 8.
DialogTemplate VideoWindowTemplate() {
    DialogTemplate t;
    t.style = kWsChild;
    t.units = {0, 0, 521, 291};
    // Each rectangle is left, top, right, bottom, written as start plus size: the left button
    // spans x 7 to 27 and y 130 to 144. The tests find these controls by the ids 220 and 223.
    t.items = {
        {kButtonClass, "Left", 220, kWsVisible | kBsOwnerDraw, 0, {7, 130, 7 + 20, 130 + 14}},
        {kStaticClass, "PlayWnd", 223, kWsVisible | kSsCenter, 0, {30, 20, 30 + 460, 20 + 250}},
        {kButtonClass, "Right", 225, kWsVisible | kBsOwnerDraw, 0, {494, 130, 494 + 20, 130 + 14}},
    };
    return t;
}

class RecordingDialog : public Dialog {
public:
    using Dialog::Dialog;
    // The lookup comes before the base call, so the flag shows that the children already exist
    // when initialisation begins.
    bool OnInitDialog() override {
        controls_at_init = GetDlgItem(handle(), 223) != kNoWindow;
        return Dialog::OnInitDialog();
    }
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
        // The whole parameter is kept, control id and notification code together. There is no
        // early return, so the base class still acts on the command and can end the dialog.
        if (message == kWmCommand) {
            commands.push_back(uint32_t(wparam));
        }
        // A control passes its draw context in wparam and takes the returned address as its
        // background brush. Returning here keeps the base class from answering with its own
        // colours.
        if (message == kWmCtlColorStatic || message == kWmCtlColorDlg) {
            auto* dc = reinterpret_cast<gdi::DrawContext*>(wparam);
            dc->SetBkMode(gdi::BackgroundMode::kTransparent);
            dc->SetTextColor(gdi::Rgb(255, 255, 255));
            return reinterpret_cast<intptr_t>(&brush);
        }
        return Dialog::WindowProc(message, wparam, lparam);
    }
    bool controls_at_init = false;
    std::vector<uint32_t> commands;
    // A member, because its address is handed out and must outlive the message. 72 is 0x48, the
    // grey the pixel test looks for.
    gdi::Brush brush = gdi::Brush::Solid(gdi::Rgb(72, 72, 72));
};

class DialogTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // 1000 by 600 pixels, which leaves room for the 782 by 473 dialog.
        MakeTop(host_, {100, 100, 1100, 700});
    }
    RecordingWindow host_;
};

TEST_F(DialogTest, BaseUnitsOfTheDialogFontAreTheSystemsOnes) {
    EXPECT_EQ(DialogBaseUnits("MS Shell Dlg", 8), (Size{6, 13}));
    // x is scaled by 6 / 4 and y by 13 / 8, rounded to the nearest pixel with halves going up: 7
    // gives 10.5, so 11, across, and 11.375, so 11, down; 309 gives 463.5, so 464.
    EXPECT_EQ(DialogUnitsToPixels({7, 7, 309, 175}, {6, 13}), (Rect{11, 11, 464, 284}));
}

TEST_F(DialogTest, ATemplateLaysOutItsChildrenInDialogUnits) {
    RecordingDialog dialog(VideoWindowTemplate());
    ASSERT_TRUE(dialog.CreateDialog(host_.handle()));
    EXPECT_TRUE(dialog.controls_at_init);
    EXPECT_FALSE(IsWindowVisible(dialog.handle()));  // made hidden, as the panels do
    EXPECT_EQ(GetClientRect(dialog.handle()), (Rect{0, 0, 782, 473}));  // 521 × 6 / 4, 291 × 13 / 8
    WindowHandle left = GetDlgItem(dialog.handle(), 220);
    WindowHandle surface = GetDlgItem(dialog.handle(), 223);
    // Window rectangles are in screen coordinates, so the dialog's client origin is subtracted to
    // compare them with the template.
    Point origin = ClientToScreen(dialog.handle(), {0, 0});
    // Left edge 7 × 6 / 4 = 10.5, so 11; top 130 × 13 / 8 = 211.25, so 211; right 27 × 6 / 4 =
    // 40.5, so 41; bottom 144 × 13 / 8 = 234.
    EXPECT_EQ(GetWindowRect(left).Offset(-origin.x, -origin.y), (Rect{11, 211, 41, 234}));
    EXPECT_EQ(GetWindowRect(surface).Offset(-origin.x, -origin.y), (Rect{45, 33, 735, 439}));
    EXPECT_EQ(GetClassName(surface), "Static");
    EXPECT_EQ(GetWindowText(surface), "PlayWnd");
    EXPECT_EQ(GetDlgCtrlId(left), 220u);
}

TEST_F(DialogTest, ControlsAskTheirParentForColours) {
    RecordingDialog dialog(VideoWindowTemplate());
    dialog.CreateDialog(host_.handle());
    // The template has no visible style, so the dialog must be shown before it can be painted.
    ShowWindow(dialog.handle(), kSwShow);
    PumpPendingMessages();
    std::string path = display::TempPath("dialog.png");
    ASSERT_TRUE(WriteWindowPng(dialog.handle(), path));
    display::Surface shot = display::LoadPng(path);
    // Removed as soon as it is loaded, so a failing expectation below leaves no file behind.
    std::remove(path.c_str());
    // The dialog and the surface static are the module's grey; the static's
    // text is white on it.
    EXPECT_EQ(shot.PixelAt({2, 2}), 0x484848u);
    // This point is inside the static, which covers x 45 to 735 and y 33 to 439, but well below
    // its line of text.
    EXPECT_EQ(shot.PixelAt({50, 400}), 0x484848u);
    // Counts bright pixels in the top 27 rows of the static. The grey background is 0x48, under
    // the 0xA0 limit, so only text can add to the count; a low minimum avoids tying the test to
    // exact glyph shapes.
    int light = 0;
    for (int32_t y = 33; y < 60; ++y) {
        for (int32_t x = 45; x < 735; ++x) {
            light += (shot.PixelAt({x, y}) & 0xFF) > 0xA0;
        }
    }
    EXPECT_GT(light, 20);
    WindowHandle surface = GetDlgItem(dialog.handle(), 223);
    // The static declares itself transparent to the pointer, so clicks on the picture fall through
    // to the dialog. The hit test takes screen coordinates, hence the conversion.
    EXPECT_EQ(SendMessage(surface, kWmNcHitTest, 0, PointParam(ClientToScreen(surface, {5, 5}))),
              kHtTransparent);
}

// Dialog data exchange: a template's control is bound to an object.
TEST_F(DialogTest, BoundControlsReachTheirObject) {
    RecordingDialog dialog(VideoWindowTemplate());
    dialog.CreateDialog(host_.handle());
    RecordingWindow surface;
    // Binding attaches the object to the control the template already made; an id that no control
    // has is refused.
    ASSERT_TRUE(dialog.BindControl(223, surface));
    EXPECT_FALSE(dialog.BindControl(999, surface));
    SetWindowText(surface.handle(), "");
    EXPECT_EQ(surface.Count(kWmSetText), 1);
    EXPECT_EQ(GetWindowText(surface.handle()), "");  // the class still did its part
}

// The system's dialog class takes double clicks, as the video window needs.
TEST_F(DialogTest, ASecondClickOnADialogIsADoubleClick) {
    class Clicks : public Dialog {
    public:
        using Dialog::Dialog;
        intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
            // Keeps presses alone, so releases and moves do not disturb the comparison below.
            if (message == kWmLButtonDown || message == kWmLButtonDblClk) {
                seen.push_back(message);
            }
            return Dialog::WindowProc(message, wparam, lparam);
        }
        std::vector<uint32_t> seen;
    };
    DialogTemplate t;
    t.style = kWsChild | kWsVisible;
    t.units = {0, 0, 100, 50};
    Clicks dialog(t);
    ASSERT_TRUE(dialog.CreateDialog(host_.handle()));
    Point at = ClientToScreen(dialog.handle(), {20, 20});
    // Both clicks hit the same spot with no clock advance between them. The second press arrives
    // as a double click in place of a button-down, not in addition to one.
    for (int i = 0; i < 2; ++i) {
        InjectMouseButton(at, display::MouseButton::kLeft, true);
        InjectMouseButton(at, display::MouseButton::kLeft, false);
    }
    PumpPendingMessages();
    EXPECT_EQ(dialog.seen, (std::vector<uint32_t>{kWmLButtonDown, kWmLButtonDblClk}));
}

// Draws nothing and keeps the state bits of each draw request, so the last entry tells how the
// button was last asked to look.
class DrawnButton : public RecordingWindow {
public:
    void DrawItem(const DrawItemStruct& item) override { states.push_back(item.state); }
    std::vector<uint32_t> states;
};

TEST_F(DialogTest, OwnerDrawnButtonsDrawThemselvesAndReportClicks) {
    RecordingDialog dialog(VideoWindowTemplate());
    dialog.CreateDialog(host_.handle());
    ShowWindow(dialog.handle(), kSwShow);
    DrawnButton left;
    // Bound before the pump, so the object is in place when the queued paint is handled.
    dialog.BindControl(220, left);
    PumpPendingMessages();
    // Stops the test here if no draw request came, since back() needs a non-empty vector.
    ASSERT_FALSE(left.states.empty());
    EXPECT_EQ(left.states.back() & kOdsSelected, 0u);
    Point p = ClientToScreen(left.handle(), {3, 3});
    InjectMouseButton(p, display::MouseButton::kLeft, true);
    PumpPendingMessages();
    EXPECT_NE(left.states.back() & kOdsSelected, 0u);  // pressed look
    InjectMouseButton(p, display::MouseButton::kLeft, false);
    PumpPendingMessages();
    EXPECT_EQ(left.states.back() & kOdsSelected, 0u);
    // The full press and release made exactly one command, which carries both the button's id and
    // the click code.
    ASSERT_EQ(dialog.commands.size(), 1u);
    EXPECT_EQ(dialog.commands[0], CommandParam(220, kBnClicked));
    // A release outside the button is no click.
    InjectMouseButton(p, display::MouseButton::kLeft, true);
    // The button is 30 pixels wide, so 200 to the right is well outside it.
    InjectMouseButton({p.x + 200, p.y}, display::MouseButton::kLeft, false);
    PumpPendingMessages();
    EXPECT_EQ(dialog.commands.size(), 1u);
    // Disabling is enough to cause a redraw, now with the disabled bit set.
    EnableWindow(left.handle(), false);
    PumpPendingMessages();
    EXPECT_NE(left.states.back() & kOdsDisabled, 0u);
}

TEST_F(DialogTest, EnterAndEscapeBecomeOkAndCancel) {
    RecordingDialog dialog(VideoWindowTemplate());
    dialog.CreateDialog(host_.handle());
    ShowWindow(dialog.handle(), kSwShow);
    WindowHandle surface = GetDlgItem(dialog.handle(), 223);
    // The key is addressed to a child, and the dialog above it turns it into an OK command
    // although the template has no OK button. The low 16 bits of the command are the id.
    EXPECT_TRUE(PreTranslate(Message{surface, kWmKeyDown, kVkReturn, 0, 0, {}}));
    EXPECT_EQ(dialog.commands.back() & 0xFFFF, kIdOk);
    EXPECT_FALSE(IsWindowVisible(dialog.handle()));  // the default OK ends (hides) the dialog
    EXPECT_TRUE(IsWindow(dialog.handle()));
    // The host is the dialog's parent, so a walk upwards from it does not meet the dialog and the
    // key is left alone.
    EXPECT_FALSE(PreTranslate(Message{host_.handle(), kWmKeyDown, kVkEscape, 0, 0, {}}));
}

TEST_F(DialogTest, ModalDialogsDisableTheirOwnerAndReturnTheResult) {
    DialogTemplate t;
    t.style = kWsPopup | kWsCaption;
    t.units = {10, 10, 110, 60};
    t.title = "About";
    t.items = {{kButtonClass, "OK", kIdOk, kWsVisible, 0, {30, 30, 70, 44}}};
    RecordingDialog about(t);
    bool owner_was_disabled = false;
    host_.handler = [&](uint32_t m, uintptr_t w, intptr_t) -> std::optional<intptr_t> {
        // DoModal blocks this thread, so the click has to come from a timer that fires inside its
        // loop. The timer is killed first so that the button is pressed once.
        if (m == kWmTimer && w == 9) {
            KillTimer(host_.handle(), 9);
            // Sampled while the dialog is still up, because the owner is enabled again by the time
            // DoModal returns.
            owner_was_disabled = !IsWindowEnabled(host_.handle());
            // The user presses the OK button.
            Point p = ClientToScreen(GetDlgItem(about.handle(), kIdOk), {5, 5});
            InjectMouseButton(p, display::MouseButton::kLeft, true);
            InjectMouseButton(p, display::MouseButton::kLeft, false);
        }
        return std::nullopt;
    };
    // Uses real time: nothing could advance a test clock while DoModal blocks.
    InstallTimerClock(nullptr);
    SetTimer(host_.handle(), 9, 10);
    EXPECT_EQ(about.DoModal(host_.handle()), intptr_t(kIdOk));
    EXPECT_TRUE(owner_was_disabled);
    EXPECT_TRUE(IsWindowEnabled(host_.handle()));
    EXPECT_EQ(about.handle(), kNoWindow);  // gone after the loop
}

TEST_F(DialogTest, AModalDialogKeepsHandlingMessagesSentFromOtherThreads) {
    InstallTimerClock(nullptr);
    DialogTemplate t;
    t.style = kWsPopup;
    t.units = {0, 0, 100, 50};
    RecordingDialog modal(t);
    std::atomic<intptr_t> answer{0};
    host_.handler = [&](uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (m == kWmUser + 7) {
            // Runs on the UI thread, inside the modal loop. The loop's result is 42 and the send's
            // answer 99, so the two cannot be confused.
            modal.EndDialog(42);
            return 99;
        }
        return std::nullopt;
    };
    std::thread server([&] {
        // The dialog gets its handle inside DoModal, so the thread waits for it; a send before
        // that would call EndDialog with no dialog running.
        while (modal.handle() == kNoWindow) {
            SleepMs(1);
        }
        answer = SendMessage(host_.handle(), kWmUser + 7, 0, 0);
    });
    EXPECT_EQ(modal.DoModal(host_.handle()), 42);
    // The loop may return before the other thread has stored its answer, so join before reading
    // it.
    server.join();
    EXPECT_EQ(answer.load(), 99);
}

TEST_F(DialogTest, SliderReportsItsThumbToTheParent) {
    CreateParams p;
    p.class_name = kSliderClass;
    p.style = kWsChild | kWsVisible;
    p.rect = {10, 10, 120, 40};
    p.parent = host_.handle();
    WindowHandle slider = CreateWindow(p);
    ASSERT_NE(slider, kNoWindow);
    // The range travels as a packed point, with x as the minimum and y as the maximum.
    SendMessage(slider, kTbmSetRange, 1, PointParam({0, 100}));
    // 150 lies past the end of the range and is held at 100.
    SendMessage(slider, kTbmSetPos, 1, 150);
    EXPECT_EQ(SendMessage(slider, kTbmGetPos, 0, 0), 100);
    // Five pixels from the left end, where a press brings the thumb from 100 down to 0.
    Point p0 = ClientToScreen(slider, {5, 10});
    InjectMouseButton(p0, display::MouseButton::kLeft, true);
    InjectMouseButton(p0, display::MouseButton::kLeft, false);
    PumpPendingMessages();
    EXPECT_EQ(SendMessage(slider, kTbmGetPos, 0, 0), 0);
    auto scrolls = host_.Received(kWmHScroll);
    // One report for the press that moved the thumb and one for the release; the low 16 bits tell
    // which.
    ASSERT_EQ(scrolls.size(), 2u);
    EXPECT_EQ(scrolls[0].wparam & 0xFFFF, kTbThumbTrack);
    EXPECT_EQ(scrolls[1].wparam & 0xFFFF, kTbEndTrack);
}

}  // namespace
}  // namespace platform::ui
