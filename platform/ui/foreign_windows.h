// Windows of other programs on the same screen, as a program that lays its
// own windows over another's sees them: the window manager's active window,
// a window's place, and showing a top-level window of this process inside
// one. Only an X server has such windows; in memory there are none.
//
// Thread-safe.
#pragma once

#include <optional>

#include "platform/base/export.h"
#include "platform/display/window.h"
#include "platform/ui/types.h"

namespace platform::ui {

using display::ForeignWindow;
using display::kNoForeignWindow;

// The window manager's active window: nothing when no window manager names
// one (no X server, a bare one, or a property of another type or length),
// kNoForeignWindow when it names none. The window named may have gone.
PLATFORM_EXPORT std::optional<ForeignWindow> GetActiveForeignWindow();
PLATFORM_EXPORT bool IsForeignWindow(ForeignWindow window);
// Screen pixels; empty when the window does not exist.
PLATFORM_EXPORT Rect GetForeignWindowRect(ForeignWindow window);
PLATFORM_EXPORT void SetForeignFocus(ForeignWindow window);
// Shows a top-level window inside the foreign window, which then moves it
// along. Its rectangle stays in screen pixels (move it with the foreign
// window's place added). False for a child window, a window not shown on a
// screen, or a parent that does not exist.
PLATFORM_EXPORT bool EmbedInForeignWindow(WindowHandle window, ForeignWindow parent);

}  // namespace platform::ui
