/*
 * Maps X key symbols to virtual-key codes, by arithmetic for letters, digits and F1 to F12, whose
 * symbols are contiguous, and by a table scan for the rest.
 */
#include "platform/display/x11_keymap.h"

#include <X11/keysym.h>

#include <array>
#include <utility>

namespace platform::display {
namespace {

// Left and right modifiers share a code, as do both Enter keys. The array size must match the
// entries.
constexpr std::array<std::pair<uint32_t, uint32_t>, 25> kNamedKeys = {{
    {XK_BackSpace, 8},     {XK_Tab, 9},      {XK_Return, 13},    {XK_KP_Enter, 13},
    {XK_Shift_L, 16},      {XK_Shift_R, 16}, {XK_Control_L, 17}, {XK_Control_R, 17},
    {XK_Alt_L, 18},        {XK_Alt_R, 18},   {XK_Pause, 19},     {XK_Escape, 27},
    {XK_space, 32},        {XK_Prior, 33},   {XK_Next, 34},      {XK_End, 35},
    {XK_Home, 36},         {XK_Left, 37},    {XK_Up, 38},        {XK_Right, 39},
    {XK_Down, 40},         {XK_Insert, 45},  {XK_Delete, 46},    {XK_KP_Add, 107},
    {XK_KP_Subtract, 109},
}};

}  // namespace

// Both cases of a letter give the capital's code: XK_a and XK_A yield 65. XK_F5 yields 112 + 4 =
// 116.
uint32_t VirtualKeyFromKeysym(uint32_t keysym) {
    if (keysym >= XK_a && keysym <= XK_z) {
        return 'A' + (keysym - XK_a);
    }
    if (keysym >= XK_A && keysym <= XK_Z) {
        return 'A' + (keysym - XK_A);
    }
    if (keysym >= XK_0 && keysym <= XK_9) {
        return '0' + (keysym - XK_0);
    }
    if (keysym >= XK_F1 && keysym <= XK_F12) {
        return 112 + (keysym - XK_F1);
    }
    for (const auto& [sym, vk] : kNamedKeys) {
        if (sym == keysym) {
            return vk;
        }
    }
    return 0;
}

}  // namespace platform::display
