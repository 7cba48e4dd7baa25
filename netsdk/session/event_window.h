// How events reach the event window: one synchronous send of (message, event
// type, record pointer) through the window system, which returns only after
// the window's thread has handled it. A window that is gone answers 0.
//
// Thread-safe: any library thread may send.
#pragma once

#include <cstdint>

namespace NETSDK {

// window: the handle given to OLVNET_SetEventMsg.
intptr_t SendToEventWindow(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam);

}  // namespace NETSDK
