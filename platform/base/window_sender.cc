/*
 * Holds one sender in an atomic pointer, loaded once per send so the null test and the call see
 * the same value.
 */
#include "platform/base/window_sender.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<WindowSender> g_sender{nullptr};

}  // namespace

void InstallWindowSender(WindowSender sender) {
    g_sender.store(sender);
}

intptr_t SendToWindow(uintptr_t window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    const WindowSender sender = g_sender.load();
    return sender ? sender(window, message, wparam, lparam) : 0;
}

}  // namespace platform
