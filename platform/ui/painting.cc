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

// Adds area (client pixels) to the window's invalid area, and to the
// children it covers when they are painted together with it.
void InvalidateLocked(WindowNode& node, const Region& area, bool erase, bool frame,
                      bool all_children) {
    Region part = area;
    part.Intersect(ClientBounds(node));
    if (!part.IsEmpty()) {
        node.update.Union(part);
        node.erase_pending |= erase;
    }
    node.frame_pending |= frame;
    if (!all_children && (node.style & kWsClipChildren)) {
        return;
    }
    for (WindowNode* child : node.children) {
        Region in_child = part;
        in_child.Offset(-(child->rect.left + child->client.left),
                        -(child->rect.top + child->client.top));
        if (frame && all_children) {
            in_child = Region(ClientBounds(*child));
        }
        InvalidateLocked(*child, in_child, erase, frame && all_children, all_children);
    }
}

void ValidateLocked(WindowNode& node, const Region& area, bool all_children) {
    node.update.Subtract(area);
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

// Windows of the queue in painting order: parents before their children.
void CollectForPaintLocked(WindowNode* node, const ThreadQueue& queue,
                           std::vector<WindowNode*>& out) {
    if (node->queue.get() == &queue) {
        out.push_back(node);
    }
    for (WindowNode* child : node->children) {
        CollectForPaintLocked(child, queue, out);
    }
}

void PaintChildrenNow(WindowHandle window) {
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
            node.frame_pending = true;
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

bool NextPaintMessage(ThreadQueue& queue, Message* out) {
    for (;;) {
        WindowHandle frame_to_paint = kNoWindow;
        {
            TreeHold hold(TreeLock());
            std::vector<WindowNode*> order;
            for (auto& node : AllNodesLocked()) {
                if (!node->parent) {
                    CollectForPaintLocked(node.get(), queue, order);
                }
            }
            for (WindowNode* node : order) {
                if (!IsShownLocked(*node)) {
                    continue;
                }
                if (node->frame_pending) {
                    node->frame_pending = false;
                    frame_to_paint = node->handle;
                    break;
                }
                if (!node->update.IsEmpty()) {
                    *out = Message{node->handle, kWmPaint, 0, 0, 0, {}};
                    return true;
                }
            }
        }
        if (frame_to_paint == kNoWindow) {
            return false;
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
            update.Offset(client.left, client.top);
            clip.Intersect(update);
            paint_rect_ = node->update.Bounds();
            erase_ = node->erase_pending;
            frame_pending = IsShownLocked(*node) && std::exchange(node->frame_pending, false);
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
        dc_ = std::make_unique<gdi::DrawContext>();
    }
    if (erase_) {
        erase_ = SendMessage(window, kWmEraseBkgnd, reinterpret_cast<uintptr_t>(dc_.get()), 0) == 0;
    }
}

PaintContext::~PaintContext() {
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
    return display && !rect.IsEmpty() && display->WritePng(path, rect);
}

}  // namespace platform::ui
