/*
 * Runs the overlay window around one player control, from creation to the close sequence. Control
 * events enter through a sink that holds the item weakly, are turned into plain numbers or text,
 * and leave through Push to whichever session registered last. Command threads share the browser
 * window and the push registration with the UI thread under one mutex, while the upgrade flag and
 * the hidden row count are atomics. Work on the window region is sent to the window as a message,
 * and destroying the window releases the sink and the pixels held.
 */
#include "host/item/item_dialog.h"

#include <algorithm>
#include <limits>

#include "control/object/olv_player_ids.h"
#include "platform/com/dispatch.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/prompts.h"
#include "platform/ui/windows.h"

namespace com = platform::com;
namespace ui = platform::ui;

namespace {

// Sent to the item: its region follows the rows it hides at its top.
constexpr uint32_t kWmShapeTopRows = ui::kWmApp + 1;

// The control is made by the template's factory, which the item hands its wrapper.
ui::DialogTemplate ItemTemplate(COlvplayerv4ctrl1* control) {
    ui::DialogTemplate t;
    t.style = ui::kWsPopup | ui::kWsClipSiblings | ui::kWsClipChildren;
    t.units = {0, 0, 316, 182};
    ui::DialogItem item;
    item.class_name = olv::kProgIdOlvPlayerV4;  // not a window class: the factory makes it
    item.id = CLUMOPlayerItemDlg::kControlId;
    // Leaves a margin of 7 units on every side: 7 + 302 + 7 = 316 across and 7 + 168 + 7 = 182
    // down. OnSize later stretches the control over the whole client area.
    item.units = {7, 7, 7 + 302, 7 + 168};
    t.items.push_back(item);
    t.factory = [control](const ui::DialogItem& i, ui::WindowHandle dialog,
                          const platform::Rect& pixels) {
        return control->Create(dialog, pixels, i.id);
    };
    return t;
}

// A value that cannot be converted to a number counts as 0.
int32_t NumberOf(const com::Variant& value) {
    com::Variant number;
    return value.ChangeType(com::VarType::kI4, &number) == com::kOk ? number.i4() : 0;
}

// A BOOL argument as the page reads it: 1 for true, 0 for false.
int32_t FlagOf(const com::Variant& value) {
    // Automation's true is -1, so the number is tested against zero, not passed on.
    return NumberOf(value) != 0 ? 1 : 0;
}

}  // namespace

// The control's events, handed to the item while it lives.
class CLUMOPlayerItemDlg::EventSink final : public com::Dispatch {
public:
    // The item owns the control that the sink is attached to; a shared pointer here would let the
    // item keep itself alive.
    explicit EventSink(std::weak_ptr<CLUMOPlayerItemDlg> item) : item_(std::move(item)) {}

    com::HResult Invoke(com::DispId id, com::InvokeKind, std::span<const com::Variant> args,
                        com::Variant* result) override {
        // The locked pointer keeps the item alive until the handler returns. Once the item is
        // gone, events are still accepted and answered with 0.
        std::shared_ptr<CLUMOPlayerItemDlg> item = item_.lock();
        int answer = 0;
        if (item) {
            answer = Dispatch(*item, id, args);
        }
        if (result) {
            *result = com::Variant::FromI4(answer);
        }
        return com::kOk;
    }
    com::HResult GetIdOfName(std::string_view, com::DispId*) override { return com::kUnknownName; }

private:
    static int Dispatch(CLUMOPlayerItemDlg& item, com::DispId id,
                        std::span<const com::Variant> args) {
        // An argument the event did not supply reads as an empty value instead of running past the
        // end of args.
        auto arg = [&](size_t i) { return i < args.size() ? args[i] : com::Variant(); };
        switch (id) {
            case olv::kEventOnUpdateSend:
                return item.OnUpdateSend(NumberOf(arg(0)), NumberOf(arg(1)));
            case olv::kEventOnUpdateFinish:
                return item.OnUpdateFinish(FlagOf(arg(0)), FlagOf(arg(1)));
            case olv::kEventOnUpdatePercent:
                return item.OnUpdatePercent(NumberOf(arg(0)));
            case olv::kEventOnOsdParamChange: {
                const com::Variant text = arg(0);
                return item.OnOsdParamChange(
                    text.type() == com::VarType::kBstr ? text.bstr().UnpackBytes() : "");
            }
            case olv::kEventOnWindowMinimize:
                item.OnWindowMinimize();
                return 0;
        }
        return 0;
    }

    std::weak_ptr<CLUMOPlayerItemDlg> item_;
};

// The base class is built before control_, so only its address may be taken here; the factory
// first uses it when Create makes the dialog.
CLUMOPlayerItemDlg::CLUMOPlayerItemDlg() : ui::Dialog(ItemTemplate(&control_)) {}

CLUMOPlayerItemDlg::~CLUMOPlayerItemDlg() = default;

bool CLUMOPlayerItemDlg::Create() {
    if (!CreateDialog(ui::kNoWindow) || !control_.HasWindow()) {
        return false;
    }
    // weak_from_this gives an empty pointer unless a shared_ptr already owns the item, and the
    // sink would then drop every event. That is why this is not done in the constructor.
    sink_cookie_ = control_.Advise(std::make_shared<EventSink>(weak_from_this()));
    return true;
}

BrowserWindow CLUMOPlayerItemDlg::browser() const {
    std::lock_guard<std::mutex> hold(lock_);
    return browser_;
}

void CLUMOPlayerItemDlg::SetBrowser(const BrowserWindow& browser) {
    std::lock_guard<std::mutex> hold(lock_);
    browser_ = browser;
}

std::optional<platform::Size> CLUMOPlayerItemDlg::BrowserClientSize() const {
    return browser().ClientSize();
}

bool CLUMOPlayerItemDlg::HoldPixels(platform::Size size) {
    const platform::Size screen = BrowserWindow::ScreenSize();
    // The products are taken in 64 bits: 50000 x 50000 is 2,500,000,000, more than an int32_t
    // holds.
    return pixels_.Hold(int64_t(size.width) * size.height, int64_t(screen.width) * screen.height);
}

bool CLUMOPlayerItemDlg::MoveInBrowser(const platform::Rect& rect, bool repaint) {
    return browser().Place(handle(), rect, repaint);
}

// The region is made on the UI thread only, after the size it follows: the
// command that moves the item and the window manager's notice of the size
// it gave may come in either order.
void CLUMOPlayerItemDlg::HideTopRows(int64_t rows) {
    // With the page's line at 100 and the item's top at 40, rows is 60; with the line at 0 it is
    // -40 and becomes 0, hiding nothing. The count is stored before the message goes out, because
    // the handler reads it.
    top_rows_ = int32_t(std::clamp<int64_t>(rows, 0, std::numeric_limits<int32_t>::max()));
    ui::SendMessage(handle(), kWmShapeTopRows, 0, 0);
}

void CLUMOPlayerItemDlg::EndQuestions() {
    ui::EndPrompts(handle());
}

bool CLUMOPlayerItemDlg::BeginUpgrade() {
    bool expected = false;
    // Test and set are one atomic step, so of two commands starting together just one gets true.
    return upgrading_.compare_exchange_strong(expected, true);
}

void CLUMOPlayerItemDlg::EndUpgrade() {
    upgrading_ = false;
}

// Both halves change under one lock, so Push cannot pair a new callback with an old target.
void CLUMOPlayerItemDlg::SetPushCallback(PushCallback callback, std::weak_ptr<PushTarget> target) {
    std::lock_guard<std::mutex> hold(lock_);
    push_callback_ = callback;
    push_target_ = std::move(target);
}

int CLUMOPlayerItemDlg::Push(uint32_t type, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                             const char* text) {
    PushCallback callback;
    std::shared_ptr<PushTarget> target;
    {
        std::lock_guard<std::mutex> hold(lock_);
        callback = push_callback_;
        target = push_target_.lock();
    }
    // Called with the lock released, so a callback may register again without deadlock. The shared
    // pointer keeps the target alive during the call; if the session has gone, the callback
    // receives null.
    return callback ? callback(type, a, b, c, d, e, text, target.get()) : 0;
}

int CLUMOPlayerItemDlg::OnUpdateSend(int32_t sent, int32_t total) {
    return Push(kPushUpgradeSend, sent, total, 0, 0, 0, nullptr);
}

int CLUMOPlayerItemDlg::OnUpdateFinish(bool success, bool reboot) {
    // Cleared before the push, so a page that answers the finish by starting another upgrade is
    // not refused.
    EndUpgrade();
    return Push(kPushUpgradeFinish, 0, 0, 0, success ? 1 : 0, reboot ? 1 : 0, nullptr);
}

int CLUMOPlayerItemDlg::OnUpdatePercent(int32_t percent) {
    return Push(kPushUpgradePercent, 0, 0, percent, 0, 0, nullptr);
}

int CLUMOPlayerItemDlg::OnOsdParamChange(const std::string& text) {
    return Push(kPushOsdText, 0, 0, 0, 0, 0, text.c_str());
}

void CLUMOPlayerItemDlg::OnWindowMinimize() {
    if (control_.HasWindow()) {
        ui::ShowWindow(handle(), ui::kSwHide);
    }
}

intptr_t CLUMOPlayerItemDlg::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case ui::kWmSize:
            // The default handling runs first, then the control is fitted; returning here keeps
            // the base class from handling the message a second time.
            Default();
            OnSize();
            return 0;
        case kWmShapeTopRows:
            ShapeToTopRows();
            return 0;
        case ui::kWmClose:
            OnClose();
            return 0;
        case ui::kWmDestroy:
            control_.Release(sink_cookie_);
            sink_cookie_ = 0;
            pixels_.GiveBack();
            // Leaves the switch instead of returning, since the base class must see the
            // destruction too.
            break;
    }
    return ui::Dialog::WindowProc(message, wparam, lparam);
}

void CLUMOPlayerItemDlg::OnSize() {
    if (control_.HasWindow()) {
        const platform::Rect client = ui::GetClientRect(handle());
        ui::MoveWindow(control_.window(), client, true);
    }
    // A region keeps its old size when the window changes, so it has to be cut again.
    if (top_rows_ > 0) {
        ShapeToTopRows();
    }
}

void CLUMOPlayerItemDlg::ShapeToTopRows() {
    const int32_t rows = top_rows_;
    if (rows <= 0) {
        // A null region shows the whole window again.
        ui::SetWindowRegion(handle(), nullptr, true);
        return;
    }
    const platform::Rect window = ui::GetWindowRect(handle());
    // Region coordinates start at the window's own corner, so only its width and height are used.
    // For a 400 x 300 window, 60 rows leave {0, 60, 400, 300}; 500 rows are cut to 300, which
    // leaves nothing visible.
    const platform::Region shown(
        platform::Rect{0, std::min(rows, window.Height()), window.Width(), window.Height()});
    ui::SetWindowRegion(handle(), &shown, true);
}

// The close sequence: the control stops everything it runs, then both windows go.
void CLUMOPlayerItemDlg::OnClose() {
    if (control_.HasWindow()) {
        control_.EnableAudio(false);
        control_.EnableTalk(false);
        control_.EnableRecord(false);
        control_.SetPtz3D(false);
        control_.StopPreview();
        control_.Logout();
        // Sent, not posted, so the control handles its close before the dialog around it is
        // destroyed.
        ui::SendMessage(control_.window(), ui::kWmClose, 0, 0);
    }
    ui::DestroyWindow(handle());
}
