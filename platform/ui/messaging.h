// Messages between windows and threads, message loops and timers.
//
// Every window belongs to the thread that created it, and its procedure runs
// on that thread only. PostMessage never blocks and fails quietly for a
// window that is gone. SendMessage from another thread blocks until the
// owner has handled the message; meanwhile the sender serves messages sent to
// its own windows, and so does a thread inside GetMessage, a modal loop, a
// menu or a message box. Sending to a window of the calling thread calls its
// procedure directly.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/base/clock.h"
#include "platform/base/export.h"
#include "platform/ui/types.h"

namespace platform::ui {

// Any thread.
PLATFORM_EXPORT bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wparam,
                                 intptr_t lparam);
// 0 when the window is gone or its thread ends before answering.
PLATFORM_EXPORT intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wparam,
                                     intptr_t lparam);

// The calling thread's loop. GetMessage waits for the next message and is
// false for kWmQuit; PeekMessage takes the next message without waiting.
// Messages come in this order: sent messages (handled on the way, never
// returned), posted messages, input, the quit request, paint, timers; so a
// window that is always being painted gets no timer ticks.
PLATFORM_EXPORT bool GetMessage(Message* out);
PLATFORM_EXPORT bool PeekMessage(Message* out);
PLATFORM_EXPORT intptr_t DispatchMessage(const Message& message);
// Offers a message to the C++ objects of its window and that window's
// ancestors (each one's PreTranslateMessage, innermost first); true when one
// of them consumed it.
PLATFORM_EXPORT bool PreTranslate(const Message& message);
// The loop ends with kWmQuit on the calling thread.
PLATFORM_EXPORT void PostQuitMessage(int exit_code);
// Pre-translates and dispatches until kWmQuit; answers its exit code.
PLATFORM_EXPORT int RunMessageLoop();
// Pre-translates and dispatches until finished() is true (checked after every
// message) or kWmQuit arrives; true when finished. A kWmQuit ends the loop and
// is posted again for the loops outside.
PLATFORM_EXPORT bool RunModalLoop(const std::function<bool()>& finished);
// Handles everything that is pending without waiting; answers the number of
// messages dispatched. For tests and for code that polls.
PLATFORM_EXPORT int PumpPendingMessages();
// Time and pointer position of the message being handled.
PLATFORM_EXPORT uint32_t GetMessageTime();

// Timers per window and id, delivered as kWmTimer on the window's thread.
// Periods below 10 ms are 10 ms. Setting an existing timer restarts it.
PLATFORM_EXPORT uintptr_t SetTimer(WindowHandle window, uintptr_t id, uint32_t period_ms);
PLATFORM_EXPORT bool KillTimer(WindowHandle window, uintptr_t id);

// The clock that timers, hover tracking and double clicks follow, for tests
// (see platform::InstallClock); null restores the real one.
PLATFORM_EXPORT Clock* InstallTimerClock(Clock* clock);

}  // namespace platform::ui
