/*
 * Hides behind one value what kind of window overlay items are laid over: a window of this
 * process, one of another program, the bare screen or none. Foreground picks the kind from what is
 * in front, and the other operations branch on it to test, measure, adopt, move or focus. The
 * value holds only a kind and a number, so the window may vanish at any time, and the existence
 * tests ask the window layer anew on each call.
 */
#include "host/base/browser_window.h"

#include <string>

#include "platform/display/backend.h"
#include "platform/ui/constants.h"
#include "platform/ui/input.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;
using platform::Rect;

// The handle is kept as a plain number that local() turns back. Equality compares the kind too, so
// a local and a foreign window with the same number stay different.
BrowserWindow BrowserWindow::Local(ui::WindowHandle window) {
    return {Kind::kLocal, uint64_t(ui::ToParam(window))};
}

BrowserWindow BrowserWindow::Foreign(ui::ForeignWindow window) {
    return {Kind::kForeign, window};
}

BrowserWindow BrowserWindow::Screen() {
    return {Kind::kScreen, 0};
}

BrowserWindow BrowserWindow::Foreground(ui::WindowHandle own) {
    // A window manager that names no window, or one that has gone, tells
    // nothing: the browser is looked for as without a window manager.
    const std::optional<ui::ForeignWindow> active = ui::GetActiveForeignWindow();
    if (active && ui::IsForeignWindow(*active)) {
        return Foreign(*active);
    }
    const ui::WindowHandle local = ui::GetForegroundWindow();
    if (local != ui::kNoWindow && local != own && ui::IsWindow(local)) {
        return Local(local);
    }
    // Only X11 falls back to the screen. With any other backend the result is kNone, for which
    // IsWindow and Adopt answer false.
    if (platform::display::CurrentBackend()->Name() == "x11") {
        return Screen();
    }
    return {};
}

bool BrowserWindow::IsWindow() const {
    switch (kind_) {
        case Kind::kLocal:
            return ui::IsWindow(local());
        case Kind::kForeign:
            return ui::IsForeignWindow(id_);
        case Kind::kScreen:
            return true;
        case Kind::kNone:
            break;
    }
    return false;
}

// The screen must be excluded by hand, since IsWindow answers true for it.
bool BrowserWindow::IsKnownWindow() const {
    return kind_ != Kind::kScreen && IsWindow();
}

std::optional<platform::Size> BrowserWindow::ClientSize() const {
    if (kind_ == Kind::kLocal && ui::IsWindow(local())) {
        return ui::GetClientRect(local()).GetSize();
    }
    // Existence is checked before measuring, so a window that has gone gives no size instead of a
    // meaningless one.
    if (kind_ == Kind::kForeign && ui::IsForeignWindow(id_)) {
        return ui::GetForeignWindowRect(id_).GetSize();
    }
    return std::nullopt;
}

platform::Size BrowserWindow::ScreenSize() {
    if (platform::display::CurrentBackend()->Name() == "x11") {
        return ui::GetScreenSize();
    }
    return kMemoryScreen;
}

// For a local window the answer comes from IsChild afterwards, as the results of the two calls
// before it are not looked at. The screen needs no change to the item and always succeeds.
bool BrowserWindow::Adopt(ui::WindowHandle item) const {
    switch (kind_) {
        case Kind::kLocal:
            ui::SetOwner(item, local());
            ui::SetParent(item, local());
            return ui::IsChild(local(), item);
        case Kind::kForeign:
            return ui::EmbedInForeignWindow(item, id_);
        case Kind::kScreen:
            return true;
        case Kind::kNone:
            break;
    }
    return false;
}

// For a foreign window the rectangle is shifted by that window's own corner: an item at (10, 20)
// in a window at (300, 200) is moved to (310, 220). For the other kinds the rectangle is used as
// given.
bool BrowserWindow::Place(ui::WindowHandle item, const Rect& rect, bool repaint) const {
    Rect target = rect;
    if (kind_ == Kind::kForeign) {
        const Rect parent = ui::GetForeignWindowRect(id_);
        target = rect.Offset(parent.left, parent.top);
    }
    return ui::MoveWindow(item, target, repaint);
}

// Does nothing for the screen or for no window.
void BrowserWindow::Focus() const {
    if (kind_ == Kind::kLocal) {
        ui::SetFocus(local());
    } else if (kind_ == Kind::kForeign) {
        ui::SetForeignFocus(id_);
    }
}

void BrowserWindow::FixChildWindows() const {
    if (kind_ != Kind::kLocal) {
        return;  // other programs' windows keep their own clipping
    }
    // Class names are matched by substring. The style is written only where the bit is missing, so
    // repeated calls leave corrected windows alone; returning true keeps the enumeration going.
    ui::EnumChildWindows(local(), [](ui::WindowHandle child) {
        const std::string name = ui::GetClassName(child);
        const bool compositor = name.find("Intermediate D3D Window") != std::string::npos ||
                                name.find("MozillaCompositorWindowClass") != std::string::npos;
        if (compositor && !(ui::GetStyle(child) & ui::kWsClipSiblings)) {
            ui::SetStyle(child, ui::GetStyle(child) | ui::kWsClipSiblings);
        }
        return true;
    });
}
