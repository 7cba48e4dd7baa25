#include "netsdk/event_window.h"

#include <atomic>

namespace NETSDK {
namespace {

intptr_t SendNowhere(void*, uint32_t, uintptr_t, intptr_t) {
    return 0;
}

std::atomic<WindowSendFunction> g_send{SendNowhere};

}  // namespace

intptr_t SendToEventWindow(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return g_send.load()(window, message, wparam, lparam);
}

WindowSendFunction SetWindowSendFunction(WindowSendFunction function) {
    return g_send.exchange(function ? function : SendNowhere);
}

}  // namespace NETSDK
