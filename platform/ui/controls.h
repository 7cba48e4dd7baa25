// The controls the layer brings along: "Static" texts, "Button"s (push and
// owner-drawn), the "msctls_trackbar32" slider and the dialog class "#32770".
// Their procedures answer the system's messages with the system's values;
// C++ objects subclass them for their own drawing and behaviour.
#pragma once

#include <cstdint>

#include "platform/base/export.h"
#include "platform/ui/constants.h"
#include "platform/ui/types.h"

namespace platform::ui {

inline constexpr const char* kStaticClass = "Static";
inline constexpr const char* kButtonClass = "Button";
inline constexpr const char* kSliderClass = "msctls_trackbar32";
inline constexpr const char* kDialogClass = "#32770";

// Static styles.
inline constexpr uint32_t kSsLeft = 0x0000;
inline constexpr uint32_t kSsCenter = 0x0001;
inline constexpr uint32_t kSsRight = 0x0002;
inline constexpr uint32_t kSsNoPrefix = 0x0080;
inline constexpr uint32_t kSsNotify = 0x0100;
inline constexpr uint32_t kSsCenterImage = 0x0200;

// Button styles, notifications and messages.
inline constexpr uint32_t kBsPushButton = 0x0000;
inline constexpr uint32_t kBsOwnerDraw = 0x000B;
inline constexpr uint32_t kBsTypeMask = 0x000F;
inline constexpr uint32_t kBsMultiLine = 0x2000;
inline constexpr uint32_t kBnClicked = 0;
inline constexpr uint32_t kBmGetState = 0x00F2;
inline constexpr uint32_t kBmSetState = 0x00F3;
inline constexpr uintptr_t kBstPushed = 0x0004;

// Slider messages and notifications (kWmHScroll codes to the parent).
inline constexpr uint32_t kTbmGetPos = 0x0400;
inline constexpr uint32_t kTbmGetRangeMin = 0x0401;
inline constexpr uint32_t kTbmGetRangeMax = 0x0402;
inline constexpr uint32_t kTbmSetPos = 0x0405;
inline constexpr uint32_t kTbmSetRange = 0x0406;
inline constexpr uint32_t kTbThumbTrack = 5;
inline constexpr uint32_t kTbEndTrack = 8;

// kWmCommand's wParam: notification code in the high word, id in the low.
inline constexpr uintptr_t CommandParam(uint32_t id, uint32_t code) {
    return (uintptr_t(code & 0xFFFF) << 16) | (id & 0xFFFF);
}

// The system's default dialog procedure: background from kWmCtlColorDlg,
// kWmClose as the cancel command, the rest as DefWindowProc.
PLATFORM_EXPORT intptr_t DefDialogProc(WindowHandle window, uint32_t message, uintptr_t wparam,
                                       intptr_t lparam);

}  // namespace platform::ui
