// How events reach the event window: one synchronous send of (message,
// event type, record pointer) that returns only after the window has handled
// it. Until the platform's window layer provides sending, the default sends
// nowhere; a window system (or a test) installs its own function.
//
// Thread-safe: sends may come from any library thread; installing is meant
// for set-up, before events flow.
#pragma once

#include <cstdint>

namespace NETSDK {

using WindowSendFunction = intptr_t (*)(void* window, uint32_t message, uintptr_t wparam,
                                        intptr_t lparam);

intptr_t SendToEventWindow(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Null restores the default; answers the function installed before.
WindowSendFunction SetWindowSendFunction(WindowSendFunction function);

}  // namespace NETSDK
