/*
 * Gathers invalid areas per window and turns them into paint messages and clipped drawing
 * contexts. An invalidation changes the node and its thread's paint list under the tree lock, then
 * wakes the thread. NextPaintMessage later picks a window from that list, while UpdateWindow sends
 * the messages at once. PaintContext takes the update area out of the node; until that happens, or
 * the area is validated, the window stays due for painting. Window procedures are called, and
 * frames taken, with the tree lock released.
 */
#include "platform/ui/painting.h"

#include <functional>
#include <utility>
#include <vector>

#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/thread_queue.h"
#include "platform/ui/window_node.h"

namespace platform::ui {
namespace {

Rect ClientBounds(const WindowNode& node) {
    return Rect::FromSize(node.client.GetSize());
}

bool PaintPendingLocked(const WindowNode& node) {
    return node.frame_pending || !node.update.IsEmpty();
}

// Puts a window with something to paint on its thread's paint list.
void ListForPaintLocked(WindowNode& node) {
    // The flag keeps a handle on the list at most once, however often the window is invalidated.
    if (!node.paint_listed && PaintPendingLocked(node)) {
        node.paint_listed = true;
        node.queue->paint_list.push_back(node.handle);
    }
}

void ListSubtreeForPaintLocked(WindowNode& node) {
    ListForPaintLocked(node);
    for (WindowNode* child : node.children) {
        ListSubtreeForPaintLocked(*child);
    }
}

// Adds area (client pixels) to the window's invalid area, and to the
// children it covers when they are painted together with it.
void InvalidateLocked(WindowNode& node, const Region& area, bool erase, bool frame,
                      bool all_children) {
    Region part = area;
    part.Intersect(ClientBounds(node));
    // An area wholly outside the client adds nothing and does not ask for erasing, but the frame
    // below can still be marked.
    if (!part.IsEmpty()) {
        node.update.Union(part);
        node.erase_pending |= erase;
    }
    node.frame_pending |= frame;
    ListForPaintLocked(node);
    // A parent that clips its children does not draw over them, so they need no repainting unless
    // all children were asked for.
    if (!all_children && (node.style & kWsClipChildren)) {
        return;
    }
    for (WindowNode* child : node.children) {
        // Moves the area from the parent's client pixels to the child's: with rect.left 10 and
        // client.left 2, x 15 in the parent is x 3 in the child.
        Region in_child = part;
        in_child.Offset(-(child->rect.left + child->client.left),
                        -(child->rect.top + child->client.top));
        // Redrawing frames down the tree makes each child's whole client area invalid, not just
        // the part under the given area.
        if (frame && all_children) {
            in_child = Region(ClientBounds(*child));
        }
        InvalidateLocked(*child, in_child, erase, frame && all_children, all_children);
    }
}

void ValidateLocked(WindowNode& node, const Region& area, bool all_children) {
    node.update.Subtract(area);
    // Erasing stays pending while some invalid area is left. The window may stay on the paint
    // list; NextToPaintLocked drops it there.
    if (node.update.IsEmpty()) {
        node.erase_pending = false;
    }
    if (all_children) {
        for (WindowNode* child : node.children) {
            ValidateLocked(*child, Region(ClientBounds(*child)), true);
        }
    }
}

// Wakes the window's thread so that it paints when it has nothing else to do.
template <typename F>
bool Change(WindowHandle window, F change) {
    std::shared_ptr<ThreadQueue> queue;
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node) {
            return false;
        }
        change(*node);
        queue = node->queue;
    }
    queue->Wake();
    return true;
}

// The next window of the queue to paint: one that is shown and has something
// to paint, or the outermost such ancestor of it of the same thread, so that
// parents paint before their children. Windows that have nothing to paint, or
// are not shown, leave the list (shown again, they come back through
// RelistForPaint or their invalidation).
WindowNode* NextToPaintLocked(ThreadQueue& queue) {
    // Compacts the list in place, so the loop runs to its end even after a window is found. With a
    // destroyed window, a shown one and a hidden one listed, just the shown one is kept. Clearing
    // paint_listed on a dropped window lets it be listed again.
    std::vector<WindowHandle>& listed = queue.paint_list;
    WindowNode* next = nullptr;
    size_t kept = 0;
    for (WindowHandle handle : listed) {
        WindowNode* node = FindNodeLocked(handle);
        if (!node) {
            continue;
        }
        if (!PaintPendingLocked(*node) || !IsShownLocked(*node)) {
            node->paint_listed = false;
            continue;
        }
        listed[kept++] = handle;
        next = next ? next : node;
    }
    listed.resize(kept);
    // Goes all the way up instead of stopping at the first match, so the outermost pending
    // ancestor wins. Ancestors of other threads are passed over, as they are on their own queue's
    // list.
    for (WindowNode* a = next ? next->parent : nullptr; a; a = a->parent) {
        if (a->queue.get() == &queue && PaintPendingLocked(*a)) {
            next = a;
        }
    }
    return next;
}

void PaintChildrenNow(WindowHandle window) {
    // The handles are copied first because painting runs window procedures, which may change the
    // tree. A child destroyed meanwhile is no longer found and is passed over.
    std::vector<WindowHandle> children;
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node) {
            return;
        }
        for (WindowNode* child : node->children) {
            children.push_back(child->handle);
        }
    }
    for (WindowHandle child : children) {
        UpdateWindow(child);
        PaintChildrenNow(child);
    }
}

}  // namespace

bool InvalidateRect(WindowHandle window, const Rect* rect, bool erase) {
    return Change(window, [&](WindowNode& node) {
        InvalidateLocked(node, Region(rect ? *rect : ClientBounds(node)), erase, false, false);
    });
}

bool InvalidateRegion(WindowHandle window, const Region& region, bool erase) {
    return Change(window,
                  [&](WindowNode& node) { InvalidateLocked(node, region, erase, false, false); });
}

bool ValidateRect(WindowHandle window, const Rect* rect) {
    return Change(window, [&](WindowNode& node) {
        ValidateLocked(node, Region(rect ? *rect : ClientBounds(node)), false);
    });
}

Rect GetUpdateRect(WindowHandle window) {
    TreeHold hold(TreeLock());
    WindowNode* node = FindNodeLocked(window);
    return node ? node->update.Bounds() : Rect{};
}

bool UpdateWindow(WindowHandle window) {
    bool frame = false;
    bool client = false;
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node) {
            return false;
        }
        bool shown = IsShownLocked(*node);
        // The flag is cleared before kWmNcPaint is sent, so a frame invalidated during that
        // message is painted again. A hidden window keeps its flag for when it is shown.
        frame = shown && std::exchange(node->frame_pending, false);
        client = shown && !node->update.IsEmpty();
    }
    if (frame) {
        SendMessage(window, kWmNcPaint, 1, 0);
    }
    if (client) {
        SendMessage(window, kWmPaint, 0, 0);
    }
    return true;
}

bool RedrawWindow(WindowHandle window, const Rect* rect, uint32_t flags) {
    bool all_children = flags & kRdwAllChildren;
    bool ok = Change(window, [&](WindowNode& node) {
        Region area(rect ? *rect : ClientBounds(node));
        if (flags & kRdwInvalidate) {
            InvalidateLocked(node, area, flags & kRdwErase, flags & kRdwFrame, all_children);
        } else if (flags & kRdwFrame) {
            // Without kRdwInvalidate just this window's frame is marked; its client area and its
            // children are left alone.
            node.frame_pending = true;
            ListForPaintLocked(node);
        }
        if (flags & kRdwValidate) {
            ValidateLocked(node, area, all_children);
        }
    });
    if (ok && (flags & kRdwUpdateNow)) {
        UpdateWindow(window);
        if (all_children) {
            PaintChildrenNow(window);
        }
    }
    return ok;
}

// Needed because NextToPaintLocked takes hidden windows off the list while their update areas stay
// in the nodes.
void RelistForPaint(WindowHandle window) {
    TreeHold hold(TreeLock());
    if (WindowNode* node = FindNodeLocked(window)) {
        ListSubtreeForPaintLocked(*node);
    }
}

// Frames are painted on the way, and only kWmPaint is returned. A window with both pending first
// gets kWmNcPaint here; the loop then looks at the list afresh, since that call may have changed
// the tree. The returned window stays listed until its update area is gone.
bool NextPaintMessage(ThreadQueue& queue, Message* out) {
    for (;;) {
        WindowHandle frame_to_paint = kNoWindow;
        {
            TreeHold hold(TreeLock());
            WindowNode* node = NextToPaintLocked(queue);
            if (!node) {
                return false;
            }
            if (!node->frame_pending) {
                *out = Message{node->handle, kWmPaint, 0, 0, 0, {}};
                return true;
            }
            node->frame_pending = false;
            frame_to_paint = node->handle;
        }
        CallProcedure(frame_to_paint, kWmNcPaint, 1, 0);
    }
}

PaintContext::PaintContext(WindowHandle window) {
    Region clip;
    Point origin;
    bool frame_pending = false;
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (node) {
            display_ = TopLevelOf(node)->display;
            Rect client = ClientRectInFrame(*node);
            origin = client.Origin();
            clip = VisibleRegionLocked(*node, true);
            Region update = node->update;
            // The update area is in client pixels and the visible region in frame pixels. With the
            // client at (8, 30), an update from (0, 0) to (10, 10) becomes (8, 30) to (18, 40)
            // before the two are intersected.
            update.Offset(client.left, client.top);
            clip.Intersect(update);
            paint_rect_ = node->update.Bounds();
            erase_ = node->erase_pending;
            frame_pending = IsShownLocked(*node) && std::exchange(node->frame_pending, false);
            // Cleared before drawing starts, not after it, so that an invalidation arriving during
            // painting leads to another kWmPaint instead of being lost.
            node->update.Clear();
            node->erase_pending = false;
        }
    }
    if (frame_pending) {
        SendMessage(window, kWmNcPaint, 1, 0);
    }
    if (display_) {
        frame_.emplace(*display_);
        frame_->Changed(clip);
        dc_ = std::make_unique<gdi::DrawContext>(frame_->surface(), origin, &clip);
    } else {
        // A window that is gone or has no display still gets a context, so that dc() can be
        // dereferenced.
        dc_ = std::make_unique<gdi::DrawContext>();
    }
    if (erase_) {
        // The handler gets this same context in wparam and so draws with the same origin and clip.
        erase_ = SendMessage(window, kWmEraseBkgnd, reinterpret_cast<uintptr_t>(dc_.get()), 0) == 0;
    }
}

PaintContext::~PaintContext() {
    // The context draws on the frame's surface, so it has to go before the frame is released.
    dc_.reset();
    frame_.reset();
}

WindowContext::WindowContext(WindowHandle window, DrawArea area) {
    Region clip;
    Point origin;
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (node) {
            display_ = TopLevelOf(node)->display;
            bool client = area == DrawArea::kClient;
            origin = (client ? ClientRectInFrame(*node) : WindowRectInFrame(*node)).Origin();
            clip = VisibleRegionLocked(*node, client);
        }
    }
    if (display_) {
        frame_.emplace(*display_);
        frame_->Changed(clip);
        dc_ = std::make_unique<gdi::DrawContext>(frame_->surface(), origin, &clip);
    } else {
        dc_ = std::make_unique<gdi::DrawContext>();
    }
}

WindowContext::~WindowContext() {
    dc_.reset();
    frame_.reset();
}

bool WriteWindowPng(WindowHandle window, const std::string& path) {
    std::shared_ptr<display::Window> display;
    Rect rect;
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node) {
            return false;
        }
        display = TopLevelOf(node)->display;
        rect = WindowRectInFrame(*node);
    }
    // The file is written without the tree lock; the shared pointer keeps the display window alive
    // meanwhile.
    return display && !rect.IsEmpty() && display->WritePng(path, rect);
}

}  // namespace platform::ui
