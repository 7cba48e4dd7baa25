// The record of one window and the tree they form. Internal to the window
// layer.
//
// Every field is guarded by the tree lock (TreeLock), which is a leaf lock:
// nothing else is taken, and no window procedure runs, while it is held.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display/presenter.h"
#include "platform/display/region.h"
#include "platform/display/window.h"
#include "platform/ui/types.h"

namespace platform::ui {

class ThreadQueue;

struct ScrollBarState {
    ScrollInfo info;
    uint32_t disabled = 0;  // kEsbDisable* bits
};

struct WindowNode {
    WindowHandle handle = kNoWindow;
    std::shared_ptr<ThreadQueue> queue;  // of the owning thread
    std::shared_ptr<const WindowClass> window_class;
    WindowProc proc = nullptr;
    Window* object = nullptr;
    intptr_t user_data = 0;
    uint32_t style = 0;
    uint32_t ex_style = 0;
    uint32_t id = 0;
    std::string text;

    WindowNode* parent = nullptr;
    std::vector<WindowNode*> children;  // the top of the Z-order first
    WindowHandle owner = kNoWindow;

    Rect rect;    // in the parent's client pixels; in screen pixels without a parent
    Rect client;  // the client area in the window's own pixels
    bool minimized = false;
    bool maximized = false;
    Rect restore_rect;

    bool has_shape = false;
    Region shape;  // window pixels

    Region update;  // client pixels still to be painted
    bool erase_pending = false;
    bool frame_pending = false;
    bool paint_listed = false;  // in its thread's list of windows to paint

    std::map<std::string, void*, std::less<>> props;
    ScrollBarState scroll[2];  // horizontal, vertical

    std::shared_ptr<display::Window> display;       // top-level windows only
    std::shared_ptr<display::Presenter> presenter;  // made on first request

    bool destroying = false;
    // The window is going: questions asked with it or a descendant as owner
    // end at once (EndPrompts).
    bool prompts_ended = false;
};

std::recursive_mutex& TreeLock();
using TreeHold = std::lock_guard<std::recursive_mutex>;

// Under the tree lock.
WindowNode* FindNodeLocked(WindowHandle handle);
std::shared_ptr<WindowNode> FindShared(WindowHandle handle);
void InsertNodeLocked(std::shared_ptr<WindowNode> node);
void EraseNodeLocked(WindowHandle handle);
WindowHandle NextHandle();
std::vector<std::shared_ptr<WindowNode>> AllNodesLocked();

WindowNode* TopLevelOf(WindowNode* node);
// Window origin in screen pixels.
Point ScreenOrigin(const WindowNode& node);
// The window and its client area in the pixels of its top-level window's frame.
Rect WindowRectInFrame(const WindowNode& node);
Rect ClientRectInFrame(const WindowNode& node);
// The window and all its ancestors are visible (and not minimised).
bool IsShownLocked(const WindowNode& node);
// What of the window (client area only, or whole) may be drawn on: inside
// every ancestor's client area, outside clipping siblings and, for the client
// area of a window with the clip-children style, outside its visible children.
// Frame pixels; empty when the window is not shown.
Region VisibleRegionLocked(const WindowNode& node, bool client_only);

void LinkChildLocked(WindowNode* parent, WindowNode* child);
void UnlinkLocked(WindowNode* node);

}  // namespace platform::ui
