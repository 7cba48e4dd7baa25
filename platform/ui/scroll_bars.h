// Scroll bars of windows (the kWsHScroll and kWsVScroll bars of the
// non-client area): their numbers per window, and a process-wide table of the
// eight scroll-bar functions that a module may replace, calling the system's
// own versions for the windows it does not handle itself.
//
// The system's bars keep and validate their numbers and are drawn plainly;
// dragging them with the mouse is not offered.
#pragma once

#include <cstdint>

#include "platform/base/export.h"
#include "platform/ui/types.h"

namespace platform::ui {

struct ScrollBarFunctions {
    int32_t (*set_scroll_info)(WindowHandle window, int32_t bar, const ScrollInfo* info,
                               bool redraw);
    bool (*get_scroll_info)(WindowHandle window, int32_t bar, ScrollInfo* info);
    int32_t (*set_scroll_pos)(WindowHandle window, int32_t bar, int32_t pos, bool redraw);
    int32_t (*get_scroll_pos)(WindowHandle window, int32_t bar);
    bool (*set_scroll_range)(WindowHandle window, int32_t bar, int32_t min, int32_t max,
                             bool redraw);
    bool (*get_scroll_range)(WindowHandle window, int32_t bar, int32_t* min, int32_t* max);
    bool (*show_scroll_bar)(WindowHandle window, int32_t bar, bool show);
    bool (*enable_scroll_bar)(WindowHandle window, int32_t bar, uint32_t arrows);
};

// The system's own functions.
PLATFORM_EXPORT ScrollBarFunctions SystemScrollBarFunctions();
// Replaces the table every call below goes through; answers the previous one.
PLATFORM_EXPORT ScrollBarFunctions InstallScrollBarFunctions(const ScrollBarFunctions& functions);

PLATFORM_EXPORT int32_t SetScrollInfo(WindowHandle window, int32_t bar, const ScrollInfo* info,
                                      bool redraw);
PLATFORM_EXPORT bool GetScrollInfo(WindowHandle window, int32_t bar, ScrollInfo* info);
PLATFORM_EXPORT int32_t SetScrollPos(WindowHandle window, int32_t bar, int32_t pos, bool redraw);
PLATFORM_EXPORT int32_t GetScrollPos(WindowHandle window, int32_t bar);
PLATFORM_EXPORT bool SetScrollRange(WindowHandle window, int32_t bar, int32_t min, int32_t max,
                                    bool redraw);
PLATFORM_EXPORT bool GetScrollRange(WindowHandle window, int32_t bar, int32_t* min, int32_t* max);
PLATFORM_EXPORT bool ShowScrollBar(WindowHandle window, int32_t bar, bool show);
PLATFORM_EXPORT bool EnableScrollBar(WindowHandle window, int32_t bar, uint32_t arrows);

// The system's rounding multiply-divide: a × b / c with a 64-bit
// intermediate, rounded half away from zero; -1 when c is 0 or the result
// does not fit 32 bits.
PLATFORM_EXPORT int32_t MulDiv(int32_t a, int32_t b, int32_t c);

}  // namespace platform::ui
