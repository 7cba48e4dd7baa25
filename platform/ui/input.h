// Pointer and keyboard: capture, focus, cursors, hover and leave tracking,
// per-thread keyboard hooks, and input fed by tests.
//
// Input reaches a top-level window's thread as raw events (from the X server
// or injected) and becomes messages there: the window under the pointer (or
// holding the capture) gets kWmSetCursor and then the mouse message, a second
// press within the double-click time on a class with kCsDblClks becomes a
// double click, and keys go through the thread's keyboard hooks to the focus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/base/export.h"
#include "platform/display/window.h"
#include "platform/display/window_event.h"
#include "platform/ui/types.h"

namespace platform::ui {

inline constexpr uint32_t kDoubleClickMs = 500;
inline constexpr uint32_t kHoverDefaultMs = 400;

// The capture holds the pointer for one window of the process; mouse
// messages go to it wherever the pointer is.
PLATFORM_EXPORT WindowHandle SetCapture(WindowHandle window);
PLATFORM_EXPORT bool ReleaseCapture();
PLATFORM_EXPORT WindowHandle GetCapture();

// The calling thread's keyboard focus.
PLATFORM_EXPORT WindowHandle SetFocus(WindowHandle window);
PLATFORM_EXPORT WindowHandle GetFocus();

// kWmMouseLeave once the pointer leaves the window, kWmMouseHover once it
// rests hover_ms on it (kTmeNonClient: the non-client forms). One request per
// thread; a new one replaces it.
PLATFORM_EXPORT bool TrackMouseEvent(const TrackMouseRequest& request);

// Cursors are resource ids: the kIdc* values or a resource of the caller,
// shown with the picture registered for it (a cross-hair without one, or where
// the display shows no pictures). SetCursor answers the previous one.
PLATFORM_EXPORT uint32_t SetCursor(uint32_t cursor);
// A caller's cursor picture from PNG bytes, its hotspot in the picture's
// pixels; a later one for the same id replaces it. False when the bytes are no
// readable PNG or the hotspot lies outside the picture.
PLATFORM_EXPORT bool RegisterCursorImage(uint32_t cursor, const uint8_t* png, size_t size,
                                         Point hotspot);
// Null when none is registered.
PLATFORM_EXPORT std::shared_ptr<const display::CursorImage> FindCursorImage(uint32_t cursor);
PLATFORM_EXPORT uint32_t GetCursor();
PLATFORM_EXPORT Point GetCursorPos();

// Keyboard hooks of the calling thread: each key event is offered to the
// latest hook first (code kHcAction, the key, and flags whose bit 31 marks a
// release); a hook passes it on with CallNextKeyboardHook, and a non-zero
// answer swallows it.
using KeyboardHook = std::function<intptr_t(int32_t code, uintptr_t key, intptr_t flags)>;
PLATFORM_EXPORT int SetKeyboardHook(KeyboardHook hook);
PLATFORM_EXPORT bool RemoveKeyboardHook(int id);
PLATFORM_EXPORT intptr_t CallNextKeyboardHook(int id, int32_t code, uintptr_t key, intptr_t flags);

// Input as a user gives it, in screen pixels: it goes to the top-level window
// under the point (or to the one holding the capture) and is handled on that
// window's thread. False when no window of the process is there.
PLATFORM_EXPORT bool InjectMouseMove(Point screen);
PLATFORM_EXPORT bool InjectMouseButton(Point screen, display::MouseButton button, bool down);
PLATFORM_EXPORT bool InjectMouseWheel(Point screen, int32_t delta);
// To the foreground window's thread. kVkShift and kVkControl are held until released.
PLATFORM_EXPORT bool InjectKey(uint32_t key, bool down);

}  // namespace platform::ui
