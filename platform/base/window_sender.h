// Sending a message to a window for code that draws nothing (the network
// library delivers its events to a window this way) and so does not link the
// window layer. The window layer (platform/ui) installs its SendMessage as it
// loads; a process without it has no window, and a send then answers 0 as
// for a window that is gone.
//
// Thread-safe.
#pragma once

#include <cstdint>

#include "platform/base/export.h"

namespace platform {

// window: a window handle in its message-parameter form (ui::ToParam).
using WindowSender = intptr_t (*)(uintptr_t window, uint32_t message, uintptr_t wparam,
                                  intptr_t lparam);

// Null removes the sender.
PLATFORM_EXPORT void InstallWindowSender(WindowSender sender);
// The window layer's SendMessage: blocks until the window's thread has
// handled the message; its answer, or 0.
PLATFORM_EXPORT intptr_t SendToWindow(uintptr_t window, uint32_t message, uintptr_t wparam,
                                      intptr_t lparam);

}  // namespace platform
