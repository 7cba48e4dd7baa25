/*
 * Turns the opaque window pointer into a platform handle, sends the message there and hands back
 * the platform's result.
 */
#include "netsdk/event_window.h"

#include "platform/ui/messaging.h"

namespace NETSDK {

intptr_t SendToEventWindow(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    const platform::ui::WindowHandle handle =
        platform::ui::HandleFromParam(reinterpret_cast<uintptr_t>(window));
    return platform::ui::SendMessage(handle, message, wparam, lparam);
}

}  // namespace NETSDK
