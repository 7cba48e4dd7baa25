// The browser window that overlay items are laid over. On an X server with a
// window manager it is the manager's active window, a window of another
// program that items are shown inside; on an X server without one the
// items stay top-level windows placed in screen pixels ("the screen"); in
// memory, a window of this process in front (a test's) stands in for the
// browser and items become its children; without one, items are top-level
// windows on the memory screen.
//
// Value type; thread-safe (every operation asks the window layer).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/display/geometry.h"
#include "platform/ui/foreign_windows.h"
#include "platform/ui/types.h"

class BrowserWindow {
public:
    enum class Kind { kNone, kLocal, kForeign, kScreen };

    // In memory items are shown nowhere, and no screen bounds them: they
    // may be as large as a full-HD screen, the most a common desktop's
    // browser shows, so that a page's 64 items hold half a gigabyte of
    // pixels at most rather than a gigabyte each.
    static constexpr platform::Size kMemoryScreen{1920, 1080};

    BrowserWindow() = default;
    static BrowserWindow Local(platform::ui::WindowHandle window);
    static BrowserWindow Foreign(platform::ui::ForeignWindow window);
    static BrowserWindow Screen();
    // The window in front now: the window manager's active window where one
    // names one that exists; else the process's foreground window other than
    // own (the host's hidden main dialog); else the screen on an X server;
    // else none.
    static BrowserWindow Foreground(platform::ui::WindowHandle own);

    Kind kind() const { return kind_; }
    // A window that exists, or the screen.
    bool IsWindow() const;
    // A window that exists; the screen is where items go while no browser
    // window is known, no window of a page.
    bool IsKnownWindow() const;
    // The client area's size; nothing for the screen or a window that is gone.
    std::optional<platform::Size> ClientSize() const;
    // The screen items are shown on: the display's on an X server, else
    // kMemoryScreen.
    static platform::Size ScreenSize();
    // Makes a top-level window of this process (an item) a child of this
    // window; on the screen it stays top-level.
    bool Adopt(platform::ui::WindowHandle item) const;
    // Moves an adopted item to rect, given in this window's client pixels.
    bool Place(platform::ui::WindowHandle item, const platform::Rect& rect, bool repaint) const;
    void Focus() const;
    // Child windows of compositor classes clip their siblings, so that items
    // are not painted over.
    void FixChildWindows() const;

    friend bool operator==(const BrowserWindow&, const BrowserWindow&) = default;

private:
    BrowserWindow(Kind kind, uint64_t id) : kind_(kind), id_(id) {}

    platform::ui::WindowHandle local() const { return platform::ui::WindowHandle(id_); }

    Kind kind_ = Kind::kNone;
    uint64_t id_ = 0;
};
