/*
 * Passes the call on to the platform's window sender, handing it the window pointer as an integer.
 */
#include "netsdk/session/event_window.h"

#include "platform/base/window_sender.h"

namespace NETSDK {

intptr_t SendToEventWindow(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return platform::SendToWindow(reinterpret_cast<uintptr_t>(window), message, wparam, lparam);
}

}  // namespace NETSDK
