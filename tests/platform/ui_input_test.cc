/*
 * Checks which window receives injected mouse and keyboard input, and in what form: clicks, double
 * clicks, capture, hover and leave, the wheel, cursors, keyboard hooks and focus. Input is queued
 * by the Inject calls and delivered by the pump, after which the tests read the logs that each
 * RecordingWindow keeps. Time moves when a test advances it, so limits can be probed to the
 * millisecond. Points are injected in screen coordinates, while most mouse messages carry client
 * coordinates.
 */
#include <gtest/gtest.h>

#include "tests/platform/ui_test_util.h"

namespace platform::ui {
namespace {

using display::MouseButton;

constexpr uint32_t kWmExitFullScreen = 10262;

// A top-level window at (100, 100) with three children in its client area:
// one whose class wants double clicks, a plain one and a see-through one.
class InputTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        MakeTop(top_, {100, 100, 400, 300});
        MakeChild(dbl_, top_.handle(), {10, 10, 110, 60}, 1, kWsChild | kWsVisible, "TestDblClk");
        MakeChild(plain_, top_.handle(), {150, 10, 250, 60}, 2);
        MakeChild(glass_, top_.handle(), {10, 100, 110, 150}, 3);
        // Answers the hit test alone; other messages get their normal handling.
        glass_.handler = [](uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
            if (m == kWmNcHitTest) {
                return kHtTransparent;
            }
            return std::nullopt;
        };
    }
    void TearDown() override {
        // Takes out whatever hooks are left, newest first, even when a failed ASSERT ended the
        // test early, so that none sees the next test's keys.
        while (!hooks_.empty()) {
            RemoveKeyboardHook(hooks_.back());
            hooks_.pop_back();
        }
        UiTest::TearDown();
    }
    // Takes a screen point. Press and release are both queued before the pump, so a handler for
    // the press runs with the release already waiting.
    void Click(Point screen, MouseButton button = MouseButton::kLeft) {
        InjectMouseButton(screen, button, true);
        InjectMouseButton(screen, button, false);
        PumpPendingMessages();
    }
    // The two offsets differ so that swapped coordinates would show: in a child without a border
    // this point is (5, 6).
    static Point In(const Rect& r) { return {r.left + 5, r.top + 6}; }
    Rect Screen(const RecordingWindow& w) { return GetWindowRect(w.handle()); }

    RecordingWindow top_;
    RecordingWindow dbl_;
    RecordingWindow plain_;
    RecordingWindow glass_;
    std::vector<int> hooks_;
};

TEST_F(InputTest, ButtonsGoToTheWindowUnderThePointerAfterSetCursor) {
    Click(In(Screen(dbl_)));
    // Sequence looks at the listed messages only. Each button message is preceded by a cursor
    // request of its own.
    EXPECT_EQ(dbl_.Sequence({kWmSetCursor, kWmLButtonDown, kWmLButtonUp}),
              (std::vector<uint32_t>{kWmSetCursor, kWmLButtonDown, kWmSetCursor, kWmLButtonUp}));
    Message set_cursor = dbl_.Received(kWmSetCursor)[0];
    // The cursor request names the window in wparam, the hit-test result in the low half of lparam
    // and the mouse message that caused it in the high half.
    EXPECT_EQ(HandleFromParam(set_cursor.wparam), dbl_.handle());
    EXPECT_EQ(set_cursor.lparam & 0xFFFF, kHtClient);
    EXPECT_EQ(uint32_t(set_cursor.lparam >> 16), kWmLButtonDown);
    Message down = dbl_.Received(kWmLButtonDown)[0];
    EXPECT_EQ(PointFromParam(down.lparam), (Point{5, 6}));
    // The flags give the state after the event: the left button is included in its own press and
    // gone at its release.
    EXPECT_EQ(down.wparam, kMkLButton);
    EXPECT_EQ(dbl_.Received(kWmLButtonUp)[0].wparam, 0u);
    EXPECT_EQ(top_.Count(kWmLButtonDown), 0);
    EXPECT_EQ(GetCursorPos(), In(Screen(dbl_)));

    // Held across the whole click, so the press reports Shift together with the right button.
    InjectKey(kVkShift, true);
    Click(In(Screen(plain_)), MouseButton::kRight);
    InjectKey(kVkShift, false);
    ASSERT_EQ(plain_.Count(kWmRButtonDown), 1);
    EXPECT_EQ(plain_.Received(kWmRButtonDown)[0].wparam, kMkRButton | kMkShift);
}

TEST_F(InputTest, ASecondPressSoonOnTheSameSpotIsADoubleClickForClassesThatWantIt) {
    Point p = In(Screen(dbl_));
    Click(p);
    AdvanceMs(300);
    // 300 ms later and 2 pixels off in each direction is still near enough to pair with the first
    // press.
    Click({p.x + 2, p.y - 2});
    EXPECT_EQ(dbl_.Sequence({kWmLButtonDown, kWmLButtonDblClk}),
              (std::vector<uint32_t>{kWmLButtonDown, kWmLButtonDblClk}));
    AdvanceMs(100);
    Click(p);  // a third press starts over
    // One button-down from the first press and one from the third; the second became the double
    // click.
    EXPECT_EQ(dbl_.Count(kWmLButtonDown), 2);

    AdvanceMs(600);
    Click(p);  // too late
    AdvanceMs(100);
    // Only 100 ms after the last press, so here distance alone, 3 pixels, stops the pairing. The
    // late press and this one bring the count from 2 to 4.
    Click({p.x + 3, p.y});  // too far
    EXPECT_EQ(dbl_.Count(kWmLButtonDown), 4);
    EXPECT_EQ(dbl_.Count(kWmLButtonDblClk), 1);

    // The same quick pair on a class that did not ask for double clicks gives two ordinary
    // presses.
    Point q = In(Screen(plain_));
    Click(q);
    Click(q);
    EXPECT_EQ(plain_.Count(kWmLButtonDown), 2);
    EXPECT_EQ(plain_.Count(kWmLButtonDblClk), 0);
}

TEST_F(InputTest, TheCaptureGetsMovesOutsideItsWindow) {
    Point p = In(Screen(plain_));
    InjectMouseButton(p, MouseButton::kLeft, true);
    PumpPendingMessages();
    // SetCapture returns the previous holder, and there was none.
    EXPECT_EQ(SetCapture(plain_.handle()), kNoWindow);
    EXPECT_EQ(GetCapture(), plain_.handle());
    // Drops what came before the capture, so the counts below cover captured input alone.
    plain_.log.clear();
    InjectMouseMove({700, 500});  // outside every window of the process
    PumpPendingMessages();
    ASSERT_EQ(plain_.Count(kWmMouseMove), 1);
    // Still relative to the window that holds the capture, whose client area starts at (250, 110)
    // on the screen, giving (450, 390).
    EXPECT_EQ(PointFromParam(plain_.Received(kWmMouseMove)[0].lparam),
              (Point{700 - 250, 500 - 110}));
    EXPECT_EQ(plain_.Received(kWmMouseMove)[0].wparam, kMkLButton);
    // No cursor request is sent while the mouse is captured.
    EXPECT_EQ(plain_.Count(kWmSetCursor), 0);
    InjectMouseButton({700, 500}, MouseButton::kLeft, false);
    PumpPendingMessages();
    EXPECT_EQ(plain_.Count(kWmLButtonUp), 1);
    EXPECT_TRUE(ReleaseCapture());
    // Sent during the release itself, since nothing is pumped in between.
    EXPECT_EQ(plain_.Count(kWmCaptureChanged), 1);
    EXPECT_EQ(GetCapture(), kNoWindow);
    EXPECT_FALSE(InjectMouseMove({700, 500}));  // nobody there now
}

TEST_F(InputTest, HoverAfterRestingAndLeaveOnceThePointerGoes) {
    Point p = In(Screen(dbl_));
    InjectMouseMove(p);
    PumpPendingMessages();
    // Asks for both reports, with a hover time of 10 ms. The checks at 9 and 10 ms pin the limit
    // down.
    ASSERT_TRUE(TrackMouseEvent({kTmeHover | kTmeLeave, dbl_.handle(), 10}));
    AdvanceMs(9);
    PumpPendingMessages();
    EXPECT_EQ(dbl_.Count(kWmMouseHover), 0);
    AdvanceMs(1);
    PumpPendingMessages();
    ASSERT_EQ(dbl_.Count(kWmMouseHover), 1);
    EXPECT_EQ(PointFromParam(dbl_.Received(kWmMouseHover)[0].lparam), (Point{5, 6}));
    AdvanceMs(100);
    PumpPendingMessages();
    EXPECT_EQ(dbl_.Count(kWmMouseHover), 1);  // hover is reported once a request

    InjectMouseMove(In(Screen(plain_)));
    PumpPendingMessages();
    EXPECT_EQ(dbl_.Count(kWmMouseLeave), 1);
    // Enters and leaves again without a new request, so no second leave is due.
    InjectMouseMove(p);
    InjectMouseMove(In(Screen(plain_)));
    PumpPendingMessages();
    EXPECT_EQ(dbl_.Count(kWmMouseLeave), 1);  // tracking ended with the leave

    // Asking while the pointer is elsewhere reports the leave at once.
    ASSERT_TRUE(TrackMouseEvent({kTmeLeave, dbl_.handle(), 0}));
    PumpPendingMessages();
    EXPECT_EQ(dbl_.Count(kWmMouseLeave), 2);
}

TEST_F(InputTest, MovingAwaySlowlyRestartsTheHoverWait) {
    Point p = In(Screen(dbl_));
    InjectMouseMove(p);
    PumpPendingMessages();
    TrackMouseEvent({kTmeHover, dbl_.handle(), 10});
    AdvanceMs(8);
    // Moving 3 pixels restarts the wait. After the next 8 ms, 16 have passed since the request but
    // 8 since the move, so the hover comes 2 ms later.
    InjectMouseMove({p.x + 3, p.y});
    PumpPendingMessages();
    AdvanceMs(8);
    PumpPendingMessages();
    EXPECT_EQ(dbl_.Count(kWmMouseHover), 0);
    AdvanceMs(2);
    PumpPendingMessages();
    EXPECT_EQ(dbl_.Count(kWmMouseHover), 1);
}

TEST_F(InputTest, SeeThroughWindowsPassThePointerToTheirParent) {
    Click(In(Screen(glass_)));
    EXPECT_EQ(glass_.Count(kWmLButtonDown), 0);
    ASSERT_EQ(top_.Count(kWmLButtonDown), 1);
    // The parent gets the point in its own client coordinates: (10, 100) for the child's corner
    // plus (5, 6).
    EXPECT_EQ(PointFromParam(top_.Received(kWmLButtonDown)[0].lparam), (Point{15, 106}));
}

TEST_F(InputTest, DisabledWindowsGetNoInput) {
    EnableWindow(plain_.handle(), false);
    EXPECT_FALSE(IsWindowEnabled(plain_.handle()));
    Click(In(Screen(plain_)));
    EXPECT_EQ(plain_.Count(kWmLButtonDown), 0);
    // The click is dropped, not handed to the parent as it is for a see-through window.
    EXPECT_EQ(top_.Count(kWmLButtonDown), 0);
    EnableWindow(plain_.handle(), true);
    Click(In(Screen(plain_)));
    EXPECT_EQ(plain_.Count(kWmLButtonDown), 1);
}

TEST_F(InputTest, WheelGoesUnderThePointerAndUpToTheParentByDefault) {
    Point p = In(Screen(dbl_));
    InjectMouseWheel(p, -120);
    PumpPendingMessages();
    ASSERT_EQ(dbl_.Count(kWmMouseWheel), 1);
    Message wheel = dbl_.Received(kWmMouseWheel)[0];
    // The wheel step is a signed value in the high half, so it is narrowed to 16 bits to get the
    // minus sign back.
    EXPECT_EQ(int16_t(wheel.wparam >> 16), -120);
    // Unlike button messages, the wheel carries screen coordinates.
    EXPECT_EQ(PointFromParam(wheel.lparam), p);
    EXPECT_EQ(top_.Count(kWmMouseWheel), 1);  // default handling passes it up
}

TEST_F(InputTest, SetCursorAsksTheParentFirstThenUsesTheClassCursor) {
    // Set to something other than the class cursor, so that an unchanged cursor can be told from a
    // reset one.
    SetCursor(kIdcHand);
    top_.handler = [](uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (m == kWmSetCursor) {
            // A non-zero answer from the parent ends the handling, so the child's class cursor is
            // not applied.
            return 1;
        }
        return std::nullopt;
    };
    InjectMouseMove(In(Screen(plain_)));
    PumpPendingMessages();
    EXPECT_EQ(top_.Count(kWmSetCursor), 1);
    EXPECT_EQ(GetCursor(), kIdcHand);
    // With the parent no longer answering, the class cursor, an arrow, takes effect.
    top_.handler = nullptr;
    InjectMouseMove(In(Screen(dbl_)));
    PumpPendingMessages();
    EXPECT_EQ(GetCursor(), kIdcArrow);
}

// The full-screen panel's Esc hook: the key goes to the panel as a private
// message, and on to the focus window.
TEST_F(InputTest, KeyboardHooksSeeKeysBeforeTheFocusWindow) {
    SetFocus(dbl_.handle());
    int hook = 0;
    // The callback captures the id by reference because it is known only once this call returns,
    // and the callback needs it to pass keys on.
    hook = SetKeyboardHook([&](int32_t code, uintptr_t key, intptr_t flags) -> intptr_t {
        // Negative codes and keys that are merely being peeked at are passed on without acting, so
        // one key event gives one private message.
        if (code >= 0 && code != kHcNoRemove && key == kVkEscape) {
            SendMessage(top_.handle(), kWmExitFullScreen, kVkEscape, flags);
        }
        return CallNextKeyboardHook(hook, code, key, flags);
    });
    hooks_.push_back(hook);
    InjectKey(kVkEscape, true);
    InjectKey(kVkEscape, false);
    PumpPendingMessages();
    ASSERT_EQ(top_.Count(kWmExitFullScreen), 2);
    // The top two bits of the key flags are clear for a press and both set for a release.
    EXPECT_EQ(top_.Received(kWmExitFullScreen)[0].lparam & 0xC0000000, 0);
    EXPECT_EQ(uint32_t(top_.Received(kWmExitFullScreen)[1].lparam) & 0xC0000000u, 0xC0000000u);
    EXPECT_EQ(dbl_.Sequence({kWmKeyDown, kWmKeyUp}), (std::vector<uint32_t>{kWmKeyDown, kWmKeyUp}));

    // The newest hook runs first. Returning 1 without calling the next one ends the key's journey,
    // so the focus window keeps its single key-down from Esc.
    hooks_.push_back(SetKeyboardHook([](int32_t, uintptr_t, intptr_t) -> intptr_t { return 1; }));
    InjectKey('A', true);
    PumpPendingMessages();
    EXPECT_EQ(dbl_.Count(kWmKeyDown), 1);  // swallowed by the newer hook
    EXPECT_EQ(top_.Count(kWmExitFullScreen), 2);
    EXPECT_TRUE(RemoveKeyboardHook(hooks_.back()));
    // Removed by hand above, so it must leave the list too or TearDown would remove it again.
    hooks_.pop_back();
    EXPECT_FALSE(RemoveKeyboardHook(12345));
}

TEST_F(InputTest, FocusChangesAreAnnounced) {
    SetFocus(dbl_.handle());
    // SetFocus returns the previous holder. Both windows are told during the call, so no pump is
    // needed before counting.
    EXPECT_EQ(SetFocus(plain_.handle()), dbl_.handle());
    EXPECT_EQ(GetFocus(), plain_.handle());
    EXPECT_EQ(dbl_.Count(kWmKillFocus), 1);
    EXPECT_EQ(plain_.Count(kWmSetFocus), 1);
    // Destroying the focus window leaves the focus with nobody; it does not return to the earlier
    // holder.
    plain_.Destroy();
    EXPECT_EQ(GetFocus(), kNoWindow);
}

}  // namespace
}  // namespace platform::ui
