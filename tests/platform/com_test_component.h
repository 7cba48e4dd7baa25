// The test component: its class, its members and its events, shared by the
// component library and the tests that drive it.
#pragma once

#include <string_view>

#include "platform/com/dispatch.h"
#include "platform/com/guid.h"

namespace platform::com::test {

inline constexpr Guid kWidgetClsid{
    0x5A0C1E33, 0x7B21, 0x4F0D, {0x9E, 0x64, 0x21, 0x3D, 0x8A, 0x11, 0xC0, 0x42}};
inline constexpr char kWidgetProgId[] = "LumoComTest.Widget.1";

// Members.
inline constexpr DispId kText = 1;      // property, BSTR
inline constexpr DispId kNumber = 2;    // property, I4
inline constexpr DispId kVersion = 3;   // property, I4, read only
inline constexpr DispId kAdd = 10;      // (I4, I4) -> I4
inline constexpr DispId kEnable = 11;   // (BOOL) -> I4: 1 or 0
inline constexpr DispId kSigned = 12;   // (I1) -> I4
inline constexpr DispId kNextDay = 13;  // (DATE) -> DATE + 1
inline constexpr DispId kEcho = 14;     // (BSTR) -> BSTR
inline constexpr DispId kGetRect = 15;  // (I4 type, 4 x VARIANT*): 64 leaves them alone
inline constexpr DispId kFireAll = 16;  // fires the events below in order
inline constexpr DispId kFireOsd = 17;  // (I4 n): fires kOnOsd with n bytes of kOsdText
inline constexpr DispId kFailing = 18;  // throws

// Events.
inline constexpr DispId kOnAlarm = 1;      // (I4 5, DATE kAlarmDate, I4 -1, BOOL true)
inline constexpr DispId kOnMd = 2;         // (I4 7)
inline constexpr DispId kOnSend = 3;       // (I4 1024, I4 65536)
inline constexpr DispId kOnFinish = 4;     // (BOOL true, BOOL false)
inline constexpr DispId kOnPercent = 5;    // (I4 42)
inline constexpr DispId kOnOsd = 9;        // (BSTR packed bytes)
inline constexpr DispId kOnMinimize = 10;  // (I4 0)

inline constexpr double kAlarmDate = 45000.5;
// 8-bit text with bytes above 0x7F; no zero byte.
inline constexpr std::string_view kOsdText =
    "<Osd name=\"\xE4\xB8\xAD\xE6\x96\x87\" x=\"12\"/>\xFF\x80\x01";

}  // namespace platform::com::test
