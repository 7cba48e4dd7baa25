// Where top-level windows appear: in memory (headless, the default) or on an
// X server. The process has one current backend; it is chosen on first use:
// LUMO_DISPLAY=headless or LUMO_DISPLAY=x11 decide, otherwise X11 when
// DISPLAY is set and the server can be reached, else headless. Tests install
// the backend they want before creating windows.
//
// Thread-safe.
#pragma once

#include "platform/base/export.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/display/window.h"

namespace platform::display {

class PLATFORM_EXPORT Backend {
public:
    virtual ~Backend() = default;
    virtual std::string_view Name() const = 0;
    // A hidden window at bounds (screen coordinates); null on failure.
    virtual std::shared_ptr<Window> CreateTopLevel(const Rect& bounds, WindowFrameStyle style) = 0;
    virtual Size ScreenSize() const = 0;

    // Windows of other programs on the same screen (only an X server has
    // them). The window manager's active window: nothing when no window
    // manager names one (or its property is of another type or length),
    // kNoForeignWindow when it names none.
    virtual std::optional<ForeignWindow> ActiveForeignWindow() const { return std::nullopt; }
    virtual bool ForeignWindowExists(ForeignWindow window) const;
    // The window's area in screen pixels; empty when it does not exist.
    virtual Rect ForeignWindowRect(ForeignWindow window) const;
    virtual void FocusForeignWindow(ForeignWindow window);
};

// A backend that keeps every window in memory, with a screen of the given size.
PLATFORM_EXPORT std::shared_ptr<Backend> MakeHeadlessBackend(Size screen = {1920, 1080});
// A backend on the named X server ("" takes DISPLAY); null when the server
// cannot be reached or offers no 24-bit true-colour visual.
PLATFORM_EXPORT std::shared_ptr<Backend> MakeX11Backend(const std::string& display_name);

PLATFORM_EXPORT std::shared_ptr<Backend> CurrentBackend();
// Replaces the current backend (null: choose again on next use). Windows
// already made stay with the backend that made them.
PLATFORM_EXPORT void InstallBackend(std::shared_ptr<Backend> backend);

}  // namespace platform::display
