/*
 * Keeps the table from handles to window nodes and works out where each window lies and what of it
 * can be drawn on. The table holds the owning pointers; parent and children are raw links, so a
 * node must be unlinked before it is erased. The geometry climbs the parent links to one of two
 * origins, the screen or the top-level frame, and VisibleRegionLocked cuts its region in frame
 * pixels.
 */
#include "platform/ui/window_node.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "platform/ui/constants.h"

namespace platform::ui {
namespace {

std::unordered_map<uintptr_t, std::shared_ptr<WindowNode>>& Table() {
    static auto* table = new std::unordered_map<uintptr_t, std::shared_ptr<WindowNode>>();
    return *table;
}

Region ShapeOf(const WindowNode& node, Point frame_origin) {
    Region shape = node.has_shape ? node.shape : Region(Rect::FromSize(node.rect.GetSize()));
    // Keeps a region reaching past the window from covering anything outside it.
    shape.Intersect(Rect::FromSize(node.rect.GetSize()));
    shape.Offset(frame_origin.x, frame_origin.y);
    return shape;
}

// Siblings above the window (earlier in the Z-order) that are shown.
void SubtractSiblingsAbove(const WindowNode& node, Region& region) {
    if (!node.parent) {
        return;
    }
    for (const WindowNode* sibling : node.parent->children) {
        // Children are listed top first, so the walk stops at the window itself: those after it
        // lie below and cover nothing of it.
        if (sibling == &node) {
            return;
        }
        if (sibling->style & kWsVisible) {
            region.Subtract(ShapeOf(*sibling, WindowRectInFrame(*sibling).Origin()));
        }
    }
}

}  // namespace

std::recursive_mutex& TreeLock() {
    // Recursive because holders of the lock call functions that take it again, as DestroyWindow
    // does with FindShared.
    static auto* lock = new std::recursive_mutex();
    return *lock;
}

WindowNode* FindNodeLocked(WindowHandle handle) {
    auto found = Table().find(ToParam(handle));
    return found == Table().end() ? nullptr : found->second.get();
}

// Unlike the raw pointer of FindNodeLocked, this one stays valid after the lock is released and
// the node erased.
std::shared_ptr<WindowNode> FindShared(WindowHandle handle) {
    TreeHold hold(TreeLock());
    auto found = Table().find(ToParam(handle));
    return found == Table().end() ? nullptr : found->second;
}

void InsertNodeLocked(std::shared_ptr<WindowNode> node) {
    Table()[ToParam(node->handle)] = std::move(node);
}

void EraseNodeLocked(WindowHandle handle) {
    Table().erase(ToParam(handle));
}

WindowHandle NextHandle() {
    // Small even numbers would look like ids; start somewhere recognisable.
    static std::atomic<uintptr_t> next{0x10000};
    // The sum is returned, so the first handle is 0x10002, then 0x10004.
    return HandleFromParam(next += 2);
}

std::vector<std::shared_ptr<WindowNode>> AllNodesLocked() {
    std::vector<std::shared_ptr<WindowNode>> nodes;
    nodes.reserve(Table().size());
    for (auto& [key, node] : Table()) {
        nodes.push_back(node);
    }
    return nodes;
}

WindowNode* TopLevelOf(WindowNode* node) {
    while (node && node->parent) {
        node = node->parent;
    }
    return node;
}

Point ScreenOrigin(const WindowNode& node) {
    if (!node.parent) {
        return node.rect.Origin();
    }
    // With a top-level parent at (100, 50) whose client area starts at (8, 30), a child at (10,
    // 10) lands on (118, 90).
    Point parent = ScreenOrigin(*node.parent);
    return {parent.x + node.parent->client.left + node.rect.left,
            parent.y + node.parent->client.top + node.rect.top};
}

Rect WindowRectInFrame(const WindowNode& node) {
    if (!node.parent) {
        return Rect::FromSize(node.rect.GetSize());
    }
    // The same child gives (18, 40) here, as a top-level window starts at (0, 0).
    Rect parent_client = ClientRectInFrame(*node.parent);
    return node.rect.Offset(parent_client.left, parent_client.top);
}

Rect ClientRectInFrame(const WindowNode& node) {
    Rect window = WindowRectInFrame(node);
    return node.client.Offset(window.left, window.top);
}

bool IsShownLocked(const WindowNode& node) {
    for (const WindowNode* n = &node; n; n = n->parent) {
        // Minimising counts only on the top-level window.
        if (!(n->style & kWsVisible) || (!n->parent && n->minimized)) {
            return false;
        }
    }
    return true;
}

Region VisibleRegionLocked(const WindowNode& node, bool client_only) {
    if (!IsShownLocked(node)) {
        return Region();
    }
    Rect own = client_only ? ClientRectInFrame(node) : WindowRectInFrame(node);
    Region region = ShapeOf(node, WindowRectInFrame(node).Origin());
    region.Intersect(own);
    if (node.style & kWsClipSiblings) {
        SubtractSiblingsAbove(node, region);
    }
    // What covers or clips an ancestor does the same to this window, so each level up is cut in
    // turn.
    for (const WindowNode* a = node.parent; a; a = a->parent) {
        region.Intersect(ClientRectInFrame(*a));
        region.Intersect(ShapeOf(*a, WindowRectInFrame(*a).Origin()));
        if (a->style & kWsClipSiblings) {
            SubtractSiblingsAbove(*a, region);
        }
    }
    if (client_only && (node.style & kWsClipChildren)) {
        for (const WindowNode* child : node.children) {
            if (child->style & kWsVisible) {
                region.Subtract(ShapeOf(*child, WindowRectInFrame(*child).Origin()));
            }
        }
    }
    return region;
}

void LinkChildLocked(WindowNode* parent, WindowNode* child) {
    child->parent = parent;
    if (parent) {
        // New children go to the bottom of the Z-order, as dialog controls do.
        parent->children.push_back(child);
    }
}

void UnlinkLocked(WindowNode* node) {
    if (node->parent) {
        auto& siblings = node->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
    }
    node->parent = nullptr;
}

}  // namespace platform::ui
