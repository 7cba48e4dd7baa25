// The control's Properties verb and its property page: the verb runs the
// property frame on the control window's thread, whoever asks, with the one
// "General" page (nothing on it) under its tab; each way of closing the frame
// ends the verb. Other verbs are not offered; without a window nothing is shown.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/base/thread.h"
#include "platform/com/component_loader.h"
#include "platform/com/ole_verbs.h"
#include "platform/com/property_pages.h"
#include "platform/display/window_event.h"
#include "platform/ui/constants.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/messaging.h"
#include "platform/ui/window.h"
#include "platform/ui/windows.h"
#include "tests/control/object/component_fixture.h"

namespace control_test {
namespace {

namespace com = platform::com;
namespace ui = platform::ui;

using PropertyPageTest = ComponentTest;

constexpr char kFrameTitle[] = "OlvPlayerV4 Control Properties";

// The frame while it is shown.
ui::WindowHandle ShownFrame() {
    // The title is compared because the foreground window may be some other window; kNoWindow
    // tells the caller that the frame is not up yet.
    const ui::WindowHandle window = ui::GetForegroundWindow();
    return window != ui::kNoWindow && ui::GetWindowText(window) == kFrameTitle ? window
                                                                               : ui::kNoWindow;
}

// The frame's children of a class with a text.
std::vector<ui::WindowHandle> ChildrenOf(ui::WindowHandle frame, const std::string& class_name,
                                         const std::string& text) {
    // Class and text both have to match: the page and its tab are both called "General" and differ
    // by class alone.
    std::vector<ui::WindowHandle> found;
    for (ui::WindowHandle child : ui::GetChildren(frame)) {
        if (ui::GetClassName(child) == class_name && ui::GetWindowText(child) == text) {
            found.push_back(child);
        }
    }
    return found;
}

// Goes in as mouse input at screen coordinates, like a user's click, so the button must really be
// on screen at that point. The offset of 5, 5 lies just inside its top left corner.
void Click(ui::WindowHandle button) {
    const platform::Point point = ui::ClientToScreen(button, {5, 5});
    ui::InjectMouseButton(point, platform::display::MouseButton::kLeft, true);
    ui::InjectMouseButton(point, platform::display::MouseButton::kLeft, false);
}

// Runs a task at every tick of its timer: in the frame's modal loop, which
// runs inside the test's own, only timers and messages reach the test.
class Ticker final : public ui::Window {
public:
    explicit Ticker(std::function<void()> task) : task_(std::move(task)) {
        // A bare popup whose one purpose is to own the timer. SetTimer needs the handle, so it
        // comes after Create; the task then runs about every 10 ms on the thread that made the
        // ticker, as long as messages are pumped there.
        ui::CreateParams params;
        params.class_name = ui::kStaticClass;
        params.style = ui::kWsPopup;
        Create(params);
        ui::SetTimer(handle(), 1, 10);
    }
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
        if (message == ui::kWmTimer) {
            task_();
            // The timer message is used up here; the others go on to the base class.
            return 0;
        }
        return Window::WindowProc(message, wparam, lparam);
    }

private:
    std::function<void()> task_;
};

struct CloseCase {
    // Names the case in the trace of a failure.
    const char* label;
    // Called once per case from inside the frame's modal loop, so it may start the closing but
    // must not wait for the frame to be gone.
    std::function<void(ui::WindowHandle frame)> close;
};

TEST_F(PropertyPageTest, PropertiesVerbShowsTheGeneralPageOnTheWindowThreadUntilClosed) {
    std::unique_ptr<Control> control = NewControl();
    auto* verbs = com::Query<com::OleVerbs>(control->object());
    ASSERT_NE(verbs, nullptr);
    const CloseCase cases[] = {
        {"OK", [](ui::WindowHandle frame) { Click(ui::GetDlgItem(frame, ui::kIdOk)); }},
        {"Cancel", [](ui::WindowHandle frame) { Click(ui::GetDlgItem(frame, ui::kIdCancel)); }},
        {"the window's close button",
         [](ui::WindowHandle frame) { ui::PostMessage(frame, ui::kWmClose, 0, 0); }},
        {"Esc on the page",
         [](ui::WindowHandle frame) {
             // Esc goes to the window that has the focus, so the page gets it first; this shows
             // that the key closes the frame from the page and not just from a button.
             for (ui::WindowHandle page : ChildrenOf(frame, ui::kDialogClass, "General")) {
                 ui::SetFocus(page);
             }
             ui::InjectKey(ui::kVkEscape, true);
             ui::InjectKey(ui::kVkEscape, false);
         }},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Atomic because the calling thread sets it while the test thread polls it. The plain
        // result is read after join, which puts the write before the read.
        std::atomic<bool> returned{false};
        com::HResult result = com::kFail;
        ui::WindowHandle frame = ui::kNoWindow;
        // Declared after the variables its task refers to, so it is destroyed, and stops ticking,
        // before they are.
        Ticker ticker([&] {
            // Acts on the first tick that finds the frame and does nothing on later ones, so the
            // checks and the close run once per case.
            if (frame != ui::kNoWindow || (frame = ShownFrame()) == ui::kNoWindow) {
                return;
            }
            // The verb is called on another thread, yet the frame must belong to this one.
            EXPECT_EQ(ui::GetWindowThreadId(frame), platform::CurrentThreadId());
            EXPECT_EQ(ui::GetOwner(frame), host());
            EXPECT_FALSE(ui::IsWindowEnabled(host()));  // modal
            const std::vector<ui::WindowHandle> pages =
                ChildrenOf(frame, ui::kDialogClass, "General");
            EXPECT_EQ(pages.size(), 1u);
            for (ui::WindowHandle page : pages) {
                EXPECT_TRUE(ui::IsWindowVisible(page));
                EXPECT_TRUE(ui::GetChildren(page).empty());
            }
            // The tab is a child of the button class that carries the page's title.
            EXPECT_EQ(ChildrenOf(frame, ui::kButtonClass, "General").size(), 1u);  // its tab
            // DoVerb must still be waiting while the frame is open.
            EXPECT_FALSE(returned);
            c.close(frame);
        });
        // A host's command thread asks; the frame runs on the test thread,
        // which owns the control's window.
        std::thread caller([&] {
            result = verbs->DoVerb(com::kOleVerbProperties);
            returned = true;
        });
        // Messages have to be pumped here while the other thread waits in the verb. The frame runs
        // on this thread, so joining at once would leave both waiting for each other.
        if (!PumpUntil([&] { return returned.load(); })) {
            ADD_FAILURE() << "the frame stayed open";
            // A second attempt to close, so that the verb returns and the thread can be joined.
            // Destroying a std::thread that is still joinable would end the whole test program,
            // hence the detach if this fails too.
            ui::PostMessage(frame, ui::kWmClose, 0, 0);
            if (!PumpUntil([&] { return returned.load(); })) {
                caller.detach();  // stuck in the verb
                return;
            }
        }
        caller.join();
        // Proves that a tick found the frame; otherwise the checks inside the task would have been
        // skipped without a word.
        EXPECT_NE(frame, ui::kNoWindow);
        EXPECT_EQ(result, com::kOk);
        EXPECT_FALSE(ui::IsWindow(frame));
        EXPECT_TRUE(ui::IsWindowEnabled(host()));
    }
}

TEST_F(PropertyPageTest, OnlyThePropertiesVerbIsOfferedAndItNeedsAWindow) {
    // Created directly and not through NewControl, so it has no window, and even the verb that is
    // offered fails.
    std::shared_ptr<com::Unknown> windowless;
    ASSERT_EQ(com::CreateInstance(olv::kProgIdOlvPlayerV4, &windowless), com::kOk);
    EXPECT_EQ(com::Query<com::OleVerbs>(*windowless)->DoVerb(com::kOleVerbProperties),
              com::kUnexpected);

    std::unique_ptr<Control> control = NewControl();
    auto* verbs = com::Query<com::OleVerbs>(control->object());
    ASSERT_NE(verbs, nullptr);
    // This control does have a window, so the refusal comes from the verb number alone.
    for (int32_t verb : {0, -1, -5, 1}) {
        EXPECT_EQ(verbs->DoVerb(verb), com::kNotImplemented) << verb;
    }
    EXPECT_EQ(ShownFrame(), ui::kNoWindow);

    auto* pages = com::Query<com::SpecifyPropertyPages>(control->object());
    ASSERT_NE(pages, nullptr);
    // The list has exactly one entry, the class of the page that is created by its ProgID below.
    EXPECT_EQ(pages->GetPages(), std::vector<com::Guid>{olv::kClsidOlvPlayerV4PropPage});
    std::shared_ptr<com::Unknown> page;
    ASSERT_EQ(com::CreateInstance(olv::kProgIdOlvPlayerV4PropPage, &page), com::kOk);
    auto* property_page = com::Query<com::PropertyPage>(*page);
    ASSERT_NE(property_page, nullptr);
    const com::PropertyPage::Info info = property_page->GetPageInfo();
    EXPECT_EQ(info.title, "General");
    // The exact size is left open; it just has to be usable by a frame that lays out the page.
    EXPECT_GT(info.size.width, 0);
    EXPECT_GT(info.size.height, 0);
}

}  // namespace
}  // namespace control_test
