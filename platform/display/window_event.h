// Input and window-manager notices that an on-screen window reports to its
// owner. Points are in the window's own pixels; key codes are the system's
// virtual-key codes (VK_ESCAPE is 27, VK_RETURN 13, 'A' is 65).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/display/geometry.h"

namespace platform::display {

enum class WindowEventKind {
    kMouseMove,
    kButtonDown,
    kButtonUp,
    kWheel,
    kMouseLeave,
    kKeyDown,
    kKeyUp,
    kMoved,    // bounds: new screen rectangle
    kResized,  // bounds: new screen rectangle
    kCloseRequest,
    kFocusIn,
    kFocusOut,
};

enum class MouseButton { kNone, kLeft, kMiddle, kRight };

// Modifier and button state at the time of the event.
enum ModifierBits : uint32_t {
    kModShift = 1u << 0,
    kModControl = 1u << 1,
    kModLeftButton = 1u << 2,
    kModMiddleButton = 1u << 3,
    kModRightButton = 1u << 4,
};

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::kMouseMove;
    Point point;
    MouseButton button = MouseButton::kNone;
    int32_t wheel_delta = 0;  // 120 per notch, positive away from the user
    uint32_t key = 0;
    uint32_t modifiers = 0;
    Rect bounds;
};

// Called on the backend's event thread; must not block.
using EventSink = std::function<void(const WindowEvent&)>;

}  // namespace platform::display
