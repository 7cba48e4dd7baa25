// Window messages and status codes shared by every part of the player control.
//
// WM_SESSION_EVENT carries in wParam either a network event type of the
// device network library (NetEventType) or one of the CTRL_EVENT_* codes
// below; its lParam is a value, a record of the network library that is valid
// only during a synchronous send (types 19 and 26), or a parcel ticket
// (type 21, see message_parcel.h).
#pragma once

#include <cstdint>

// The system's first user message number.
inline constexpr uint32_t WM_USER = 0x0400;

inline constexpr uint32_t WM_SESSION_EVENT = WM_USER + 1234;  // 2258
inline constexpr uint32_t WM_OSD_CHANGED = 3048;  // lParam: parcel ticket of the OSD text
inline constexpr uint32_t WM_WINDOW_MINIMIZE = 3049;
inline constexpr uint32_t WM_PLAY_TIME = 5136;
inline constexpr uint32_t WM_PLAY_END = 5137;
inline constexpr uint32_t WM_SEARCH_DONE = 5138;
inline constexpr uint32_t WM_BUFFER_EMPTY = 5139;
inline constexpr uint32_t WM_EXIT_FULLSCREEN = 10262;
inline constexpr uint32_t WM_PTZ_BUTTON_DOWN = 10451;
inline constexpr uint32_t WM_PTZ_BUTTON_UP = 10452;
inline constexpr uint32_t WM_LINK_CLICKED = 11027;
inline constexpr uint32_t WM_REC_LBUTTONUP = 2134;
inline constexpr uint32_t WM_REC_LEAVE = 2141;

// Status codes of WM_SESSION_EVENT (wParam).
inline constexpr uint32_t CTRL_EVENT_MD_INFO = 0x80001001;
inline constexpr uint32_t CTRL_EVENT_AREA_INFO = 0x80001002;
inline constexpr uint32_t CTRL_EVENT_UPDATE_FAILED = 0x80001003;
inline constexpr uint32_t CTRL_EVENT_LOGIN_STATUS = 0x80001004;
inline constexpr uint32_t CTRL_EVENT_PREVIEW_STATUS = 0x80001005;
inline constexpr uint32_t CTRL_EVENT_MD_INFO_EX = 0x80001007;
