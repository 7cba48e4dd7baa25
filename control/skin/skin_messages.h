// Messages the skin controls send to the windows that own them.
#pragma once

#include <cstdint>

// To the notify window of an image button: wParam = the button's control id, lParam 0.
inline constexpr uint32_t WM_PTZ_BUTTON_DOWN = 10451;
inline constexpr uint32_t WM_PTZ_BUTTON_UP = 10452;
// To the parent of a link label in mode 2: wParam = the mouse flags, lParam = y << 16 | x.
inline constexpr uint32_t WM_LINK_CLICKED = 11027;
