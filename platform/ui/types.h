// The window system's value types: handles, messages, procedures, creation
// parameters and the records some messages carry.
#pragma once

#include <cstdint>
#include <string>

#include "platform/display/geometry.h"

namespace platform::gdi {
class DrawContext;
}

namespace platform::ui {

class Window;

// Names a window. Handles are never reused, so a handle of a destroyed window
// stays invalid for good.
enum class WindowHandle : uintptr_t {};
inline constexpr WindowHandle kNoWindow{};

inline uintptr_t ToParam(WindowHandle window) {
    return static_cast<uintptr_t>(window);
}
inline WindowHandle HandleFromParam(uintptr_t param) {
    return static_cast<WindowHandle>(param);
}

using WindowProc = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wparam,
                                intptr_t lparam);

struct Message {
    WindowHandle window = kNoWindow;
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    uint32_t time = 0;  // tick count when it was queued
    Point point;        // pointer position in screen pixels then
};

// lParam of mouse messages: y in the high word, x in the low word.
inline intptr_t PointParam(Point p) {
    return intptr_t((uint32_t(uint16_t(p.y)) << 16) | uint16_t(p.x));
}
inline Point PointFromParam(intptr_t param) {
    return {int16_t(uint16_t(param)), int16_t(uint16_t(uintptr_t(param) >> 16))};
}

struct WindowClass {
    std::string name;
    uint32_t style = 0;  // kCs* bits
    WindowProc proc = nullptr;
    uint32_t cursor = 0;  // a kIdc* cursor set over the client area; 0 none
};

struct CreateParams {
    std::string class_name;
    std::string text;
    uint32_t style = 0;
    uint32_t ex_style = 0;
    // In the parent's client pixels; in screen pixels for a window without parent.
    Rect rect;
    WindowHandle parent = kNoWindow;
    uint32_t id = 0;
    void* create_param = nullptr;
    // A C++ object that receives the window's messages from the first one on.
    Window* object = nullptr;
};

// lParam of kWmCreate and kWmNcCreate.
struct CreateStruct {
    void* create_param;
    WindowHandle parent;
    uint32_t id;
    Rect rect;
    uint32_t style;
    uint32_t ex_style;
    const char* text;
    const char* class_name;
};

// lParam of kWmStyleChanging and kWmStyleChanged.
struct StyleStruct {
    uint32_t old_style;
    uint32_t new_style;
};

// lParam of kWmDrawItem.
struct DrawItemStruct {
    uint32_t control_type;
    uint32_t control_id;
    uint32_t action;
    uint32_t state;  // kOds* bits
    WindowHandle item;
    gdi::DrawContext* dc;
    Rect rect;
    uintptr_t item_data;
};

// The scroll state of one bar; the layout of the system's SCROLLINFO.
struct ScrollInfo {
    uint32_t size = 28;
    uint32_t mask = 0;
    int32_t min = 0;
    int32_t max = 0;
    uint32_t page = 0;
    int32_t pos = 0;
    int32_t track_pos = 0;
};
static_assert(sizeof(ScrollInfo) == 28);

struct TrackMouseRequest {
    uint32_t flags = 0;  // kTme* bits
    WindowHandle window = kNoWindow;
    uint32_t hover_ms = 0;
};

}  // namespace platform::ui
