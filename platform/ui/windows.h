// Windows: creation and destruction, the tree, geometry, styles, showing,
// text, properties, regions and window procedures.
//
// A window belongs to the thread that created it. Queries may come from any
// thread; changes are meant for the owning thread (their notifications, such
// as kWmSize, are sent to it). Handles of destroyed windows are refused
// quietly by every function.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"
#include "platform/display/region.h"
#include "platform/ui/types.h"

namespace platform::ui {

// Classes. "Static", "Button" and the dialog class are built in; registering
// an existing name replaces it.
PLATFORM_EXPORT void RegisterWindowClass(const WindowClass& window_class);
PLATFORM_EXPORT bool IsClassRegistered(std::string_view name);

// Sends kWmNcCreate, kWmNcCalcSize and kWmCreate; a window whose kWmNcCreate
// answers 0 or whose kWmCreate answers -1 is destroyed again and kNoWindow
// answered. A window with the visible style is shown.
PLATFORM_EXPORT WindowHandle CreateWindow(const CreateParams& params);
// Owning thread only: kWmDestroy to the window and then its descendants,
// kWmNcDestroy to the descendants and then the window; the handles are
// invalid afterwards. False for a window of another thread.
PLATFORM_EXPORT bool DestroyWindow(WindowHandle window);
PLATFORM_EXPORT bool IsWindow(WindowHandle window);
// Id of the thread that owns the window; 0 when it is gone.
PLATFORM_EXPORT uint32_t GetWindowThreadId(WindowHandle window);

// The window procedure of a window; SetWindowProc answers the previous one,
// which the new one calls through CallWindowProc for default handling.
PLATFORM_EXPORT WindowProc GetWindowProc(WindowHandle window);
PLATFORM_EXPORT WindowProc SetWindowProc(WindowHandle window, WindowProc proc);
PLATFORM_EXPORT intptr_t CallWindowProc(WindowProc proc, WindowHandle window, uint32_t message,
                                        uintptr_t wparam, intptr_t lparam);
// Default handling of every message the system's code leaves to the system.
PLATFORM_EXPORT intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wparam,
                                       intptr_t lparam);

// The tree.
PLATFORM_EXPORT WindowHandle GetParent(WindowHandle window);
PLATFORM_EXPORT WindowHandle GetAncestorTopLevel(WindowHandle window);
// Moves the window under another parent (kNoWindow: it becomes a top-level
// window); its rectangle keeps its numbers. Answers the previous parent.
PLATFORM_EXPORT WindowHandle SetParent(WindowHandle window, WindowHandle parent);
PLATFORM_EXPORT WindowHandle GetOwner(WindowHandle window);
PLATFORM_EXPORT void SetOwner(WindowHandle window, WindowHandle owner);
PLATFORM_EXPORT bool IsChild(WindowHandle parent, WindowHandle window);
// Children, top of the Z-order first.
PLATFORM_EXPORT std::vector<WindowHandle> GetChildren(WindowHandle window);
// Every descendant, depth first; the walk stops when the callback answers false.
PLATFORM_EXPORT void EnumChildWindows(WindowHandle window,
                                      const std::function<bool(WindowHandle)>& callback);
PLATFORM_EXPORT WindowHandle GetDlgItem(WindowHandle parent, uint32_t id);
PLATFORM_EXPORT uint32_t GetDlgCtrlId(WindowHandle window);
PLATFORM_EXPORT std::string GetClassName(WindowHandle window);

// Geometry. Window rectangles are in screen pixels; client rectangles start at 0, 0.
PLATFORM_EXPORT Rect GetWindowRect(WindowHandle window);
PLATFORM_EXPORT Rect GetClientRect(WindowHandle window);
PLATFORM_EXPORT Point ClientToScreen(WindowHandle window, Point p);
PLATFORM_EXPORT Point ScreenToClient(WindowHandle window, Point p);
// rect in the parent's client pixels (screen pixels for a top-level window).
PLATFORM_EXPORT bool MoveWindow(WindowHandle window, const Rect& rect, bool repaint);
// insert_after: kNoWindow puts it on top; flags are kSwp* bits.
PLATFORM_EXPORT bool SetWindowPos(WindowHandle window, WindowHandle insert_after, const Rect& rect,
                                  uint32_t flags);
PLATFORM_EXPORT Size GetScreenSize();

// Showing and enabling. ShowWindow answers whether the window was visible before.
PLATFORM_EXPORT bool ShowWindow(WindowHandle window, int32_t command);
PLATFORM_EXPORT bool IsWindowVisible(WindowHandle window);
PLATFORM_EXPORT bool IsIconic(WindowHandle window);
PLATFORM_EXPORT bool IsZoomed(WindowHandle window);
PLATFORM_EXPORT bool EnableWindow(WindowHandle window, bool enable);
PLATFORM_EXPORT bool IsWindowEnabled(WindowHandle window);

// Styles. A change sends kWmStyleChanging and kWmStyleChanged; the frame is
// recalculated only through SetWindowPos with kSwpFrameChanged.
PLATFORM_EXPORT uint32_t GetStyle(WindowHandle window);
PLATFORM_EXPORT uint32_t GetExStyle(WindowHandle window);
PLATFORM_EXPORT uint32_t SetStyle(WindowHandle window, uint32_t style);
PLATFORM_EXPORT uint32_t SetExStyle(WindowHandle window, uint32_t ex_style);
// Removes and adds style bits; with swp_flags not 0, SetWindowPos follows
// with them plus no size, no move, no Z-order and no activation.
PLATFORM_EXPORT bool ModifyStyle(WindowHandle window, uint32_t remove, uint32_t add,
                                 uint32_t swp_flags);
PLATFORM_EXPORT bool ModifyStyleEx(WindowHandle window, uint32_t remove, uint32_t add,
                                   uint32_t swp_flags);
PLATFORM_EXPORT intptr_t GetUserData(WindowHandle window);
PLATFORM_EXPORT intptr_t SetUserData(WindowHandle window, intptr_t data);

// Text (UTF-8).
PLATFORM_EXPORT bool SetWindowText(WindowHandle window, std::string_view text);
PLATFORM_EXPORT std::string GetWindowText(WindowHandle window);

// Named properties.
PLATFORM_EXPORT bool SetProp(WindowHandle window, std::string_view name, void* value);
PLATFORM_EXPORT void* GetProp(WindowHandle window, std::string_view name);
PLATFORM_EXPORT void* RemoveProp(WindowHandle window, std::string_view name);

// The window's shape (window pixels): it clips painting, video and
// hit-testing. Null restores the full rectangle.
PLATFORM_EXPORT bool SetWindowRegion(WindowHandle window, const Region* region, bool redraw);
PLATFORM_EXPORT bool GetWindowRegion(WindowHandle window, Region* region);

// The active top-level window of the process; kNoWindow when none.
PLATFORM_EXPORT WindowHandle GetForegroundWindow();
PLATFORM_EXPORT bool SetForegroundWindow(WindowHandle window);

// The deepest visible, enabled window under a screen point, among the
// top-level windows of the process.
PLATFORM_EXPORT WindowHandle WindowFromPoint(Point screen);

}  // namespace platform::ui
