// Links between the parts of the window layer. Internal.
#pragma once

#include <memory>
#include <string_view>

#include "platform/display/window.h"
#include "platform/ui/types.h"

namespace platform::ui {

class ThreadQueue;

// Sends kWmNcCalcSize and stores the client area it answers.
void RecalcFrame(WindowHandle window);
// Brings the placement of the video presenters in the window's top-level
// window up to date with the tree (a change of one window moves, shows or
// covers no presenter of another top-level window).
void RefreshPresenters(WindowHandle window);
// Puts the window and its descendants that have something to paint back on
// their threads' paint lists, once they may be shown again.
void RelistForPaint(WindowHandle window);
// Makes or drops the display window of a window that became top-level or child.
void SyncDisplayWindow(WindowHandle window);
// Forgets capture, focus, tracking and the pointer for a window being destroyed.
void ForgetWindowInput(WindowHandle window);
// Destroys what is left of a thread's windows when the thread ends.
void DestroyWindowsOf(ThreadQueue& queue);
// Routes the events of a top-level window's display window to its thread.
void ConnectDisplayEvents(WindowHandle window, display::Window& display,
                          const std::shared_ptr<ThreadQueue>& queue);
// The classes the layer brings along, registered on first use.
void RegisterBuiltInClasses();
// Dispatches to the C++ object bound to a window.
intptr_t ObjectWindowProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Marks the window as top of the process's top-level windows.
void BringTopLevelToFront(WindowHandle window);

}  // namespace platform::ui

namespace platform::ui {
// Registers without bringing the built-in classes first.
void AddWindowClass(const WindowClass& window_class);
// The registered class of a name (compared without case); null when none.
std::shared_ptr<const WindowClass> FindWindowClass(std::string_view name);
}  // namespace platform::ui
