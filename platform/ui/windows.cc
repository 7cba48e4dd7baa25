/*
 * Creates, moves, shows, restyles and destroys windows, and answers questions about them. An
 * operation reads or changes the node under the tree lock, copies out what it needs and sends its
 * messages after letting go. A handler may destroy the window, so code that touches the node after
 * a message looks the handle up again. Top-level windows have a place in TopOrderLocked and a
 * display window made by SyncDisplayWindow; child windows stand in their parent's list. Creating,
 * moving, showing and restyling end with RefreshPresenters.
 */
#include "platform/ui/windows.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/display/backend.h"
#include "platform/ui/constants.h"
#include "platform/ui/internal.h"
#include "platform/ui/messaging.h"
#include "platform/ui/painting.h"
#include "platform/ui/thread_queue.h"
#include "platform/ui/window.h"
#include "platform/ui/window_node.h"

namespace platform::ui {
namespace {

// Top-level windows of the process, the top first.
std::vector<WindowHandle>& TopOrderLocked() {
    static auto* order = new std::vector<WindowHandle>();
    return *order;
}

WindowHandle g_foreground = kNoWindow;  // guarded by the tree lock

// T follows the fallback, which is also the answer for an unknown window. The reader runs under
// the lock, so it must return a copy and send no message.
template <typename T, typename F>
T Read(WindowHandle window, T fallback, F read) {
    TreeHold hold(TreeLock());
    WindowNode* node = FindNodeLocked(window);
    return node ? read(*node) : fallback;
}

// Descendants of a window, parents before children.
void CollectLocked(WindowNode* node, std::vector<WindowNode*>& out) {
    out.push_back(node);
    for (WindowNode* child : node->children) {
        CollectLocked(child, out);
    }
}

// A node counts as its own ancestor, and a null node has none. SetParent relies on both: a window
// cannot become its own parent, while no parent at all is accepted.
bool IsAncestorLocked(const WindowNode* ancestor, const WindowNode* node) {
    for (const WindowNode* n = node; n; n = n->parent) {
        if (n == ancestor) {
            return true;
        }
    }
    return false;
}

// Invalidates what the window covered in its parent's client area.
void InvalidateParentArea(WindowHandle parent, const Rect& area_in_parent) {
    if (parent != kNoWindow && !area_in_parent.IsEmpty()) {
        InvalidateRect(parent, &area_in_parent, true);
    }
}

Rect ScreenRectLocked() {
    Size screen = display::CurrentBackend()->ScreenSize();
    return Rect::FromSize(screen);
}

// Runs under the tree lock while the handle is still in the table, and clears what names the
// window outside its node: timers, input state, the presenter's placement, the Z-order and the
// foreground. No other window is made foreground in its place.
void FinishDestroy(WindowNode* node) {
    node->queue->KillTimersOf(node->handle);
    ForgetWindowInput(node->handle);
    if (node->presenter) {
        node->presenter->ClearPlacement();
    }
    std::erase(TopOrderLocked(), node->handle);
    if (g_foreground == node->handle) {
        g_foreground = kNoWindow;
    }
}

void NotifyMoveAndSize(WindowHandle window, bool moved, bool sized) {
    Rect client;
    Point origin;
    bool maximized = false;
    bool minimized = false;
    {
        // Copied before either message goes out, so both report the same state even if the kWmMove
        // handler moves the window again.
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node) {
            return;
        }
        client = node->client;
        origin = {node->rect.left + client.left, node->rect.top + client.top};
        maximized = node->maximized;
        minimized = node->minimized;
    }
    if (moved) {
        SendMessage(window, kWmMove, 0, PointParam(origin));
    }
    if (sized) {
        uintptr_t kind = maximized ? kSizeMaximized : minimized ? kSizeMinimized : kSizeRestored;
        SendMessage(window, kWmSize, kind, PointParam({client.Width(), client.Height()}));
    }
}

// A window shown in a display window of its own gives it its region as its
// shape, so that what lies outside the region shows what is below, as on
// the screen. Callers on different threads are ordered by the display
// window's frame lock: the region read last is the one shown.
void ShapeDisplayWindow(WindowHandle window) {
    std::shared_ptr<display::Window> shown = Read(window, std::shared_ptr<display::Window>(),
                                                  [](const WindowNode& n) { return n.display; });
    if (!shown) {
        return;
    }
    display::Window::Frame ordered(*shown);
    Region shape;
    bool has_shape = false;
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        // The wait for the frame may have been long enough for the window to go or change its
        // display window, and then this shape no longer concerns it.
        if (!node || node->display != shown) {
            return;
        }
        has_shape = node->has_shape;
        shape = node->shape;
    }
    shown->SetShape(has_shape ? &shape : nullptr);
}

void ShowCore(WindowHandle window, bool show, bool activate) {
    std::shared_ptr<display::Window> shown;
    WindowHandle parent = kNoWindow;
    Rect area;
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node || bool(node->style & kWsVisible) == show) {
            return;
        }
        parent = node->parent ? node->parent->handle : kNoWindow;
        area = node->rect;
    }
    SendMessage(window, kWmShowWindow, show ? 1 : 0, 0);
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node) {
            return;
        }
        node->style = show ? node->style | kWsVisible : node->style & ~kWsVisible;
        shown = node->display;
        if (show && !node->parent && activate) {
            g_foreground = window;
        }
    }
    if (shown) {
        // Asks for the real state, not show: a minimised window has its style bit set but stays
        // hidden.
        shown->SetVisible(IsWindowVisible(window));
        if (show) {
            BringTopLevelToFront(window);
        }
    }
    if (show) {
        RedrawWindow(window, nullptr, kRdwInvalidate | kRdwErase | kRdwFrame | kRdwAllChildren);
    } else {
        InvalidateParentArea(parent, area);
    }
}

}  // namespace

void BringTopLevelToFront(WindowHandle window) {
    TreeHold hold(TreeLock());
    auto& order = TopOrderLocked();
    std::erase(order, window);
    order.insert(order.begin(), window);
}

WindowHandle CreateWindow(const CreateParams& params) {
    std::shared_ptr<const WindowClass> window_class = FindWindowClass(params.class_name);
    if (!window_class) {
        return kNoWindow;
    }
    auto node = std::make_shared<WindowNode>();
    node->handle = NextHandle();
    node->queue = ThreadQueue::Current();
    node->window_class = window_class;
    node->proc = params.object ? ObjectWindowProc : window_class->proc;
    node->object = params.object;
    // Held back until creation has succeeded: ShowCore skips a window whose bit is already set, so
    // setting it here would lose the first show.
    node->style = params.style & ~kWsVisible;
    node->ex_style = params.ex_style;
    node->id = params.id;
    node->text = params.text;
    node->rect = params.rect;
    node->client = Rect::FromSize(params.rect.GetSize());
    WindowHandle window = node->handle;
    {
        TreeHold hold(TreeLock());
        WindowNode* parent = nullptr;
        // A parent that was asked for but is not found ends creation before anything is in the
        // table, so nothing has to be undone.
        if (params.parent != kNoWindow && !(parent = FindNodeLocked(params.parent))) {
            return kNoWindow;
        }
        InsertNodeLocked(node);
        LinkChildLocked(parent, node.get());
        if (!parent) {
            TopOrderLocked().push_back(window);
        }
    }
    if (params.object) {
        // Must come before the first message: handle() and Default() already have to work in the
        // kWmNcCreate handler.
        params.object->Bind(window, window_class->proc);
    }
    SyncDisplayWindow(window);
    // Lives only for this call, and its strings point into params and the class, so handlers must
    // copy what they keep. It shows the style as asked for, kWsVisible included.
    CreateStruct cs{
        params.create_param, params.parent,   params.id,           params.rect,
        params.style,        params.ex_style, params.text.c_str(), window_class->name.c_str()};
    // Here 0 refuses the window, while kWmCreate refuses with -1 and accepts 0. Either way
    // DestroyWindow runs the full teardown, whose Unbind may let PostNcDestroy delete
    // params.object.
    if (!SendMessage(window, kWmNcCreate, 0, reinterpret_cast<intptr_t>(&cs))) {
        DestroyWindow(window);
        return kNoWindow;
    }
    RecalcFrame(window);
    if (SendMessage(window, kWmCreate, 0, reinterpret_cast<intptr_t>(&cs)) == -1) {
        DestroyWindow(window);
        return kNoWindow;
    }
    NotifyMoveAndSize(window, true, true);  // the first size and place
    if (params.style & kWsVisible) {
        ShowCore(window, true, true);
    }
    RefreshPresenters(window);
    return IsWindow(window) ? window : kNoWindow;
}

bool DestroyWindow(WindowHandle window) {
    std::vector<std::shared_ptr<WindowNode>> doomed;
    WindowHandle parent = kNoWindow;
    Rect area;
    bool was_visible = false;
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        // The destroying mark turns away a second call, such as one from a kWmDestroy handler; a
        // window belongs to its thread, so other threads are refused too.
        if (!node || node->destroying || !node->queue->IsCurrent()) {
            return false;
        }
        std::vector<WindowNode*> all;
        CollectLocked(node, all);
        // The whole subtree is marked before the first message, so a handler cannot destroy a
        // child separately and have it torn down twice. The shared pointers keep the nodes alive
        // after they leave the table.
        for (WindowNode* n : all) {
            n->destroying = true;
            doomed.push_back(FindShared(n->handle));
        }
        parent = node->parent ? node->parent->handle : kNoWindow;
        area = node->rect;
        was_visible = node->style & kWsVisible;
    }
    if (was_visible) {
        InvalidateParentArea(parent, area);
    }
    // For a dialog with a button the order is: kWmDestroy to the dialog, kWmDestroy to the button,
    // kWmNcDestroy to the button, kWmNcDestroy to the dialog.
    for (auto& n : doomed) {  // parents first
        SendMessage(n->handle, kWmDestroy, 0, 0);
    }
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {  // children first
        WindowNode* n = it->get();
        SendMessage(n->handle, kWmNcDestroy, 0, 0);
        Window* object = nullptr;
        std::shared_ptr<display::Window> display;
        {
            TreeHold hold(TreeLock());
            FinishDestroy(n);
            UnlinkLocked(n);
            // Children still listed here came under n while the handlers ran; n is about to go, so
            // they must not point at it.
            for (WindowNode* child : n->children) {
                child->parent = nullptr;
            }
            EraseNodeLocked(n->handle);
            // Taken off the node under the lock but told afterwards, as Unbind can run
            // PostNcDestroy, which may delete the object.
            object = std::exchange(n->object, nullptr);
            display = std::move(n->display);
        }
        if (display) {
            display->SetEventSink({});
        }
        if (object) {
            object->Unbind();
        }
    }
    RefreshPresenters(parent);
    return true;
}

void DestroyWindowsOf(ThreadQueue& queue) {
    std::vector<WindowHandle> roots;
    {
        TreeHold hold(TreeLock());
        for (auto& node : AllNodesLocked()) {
            // A window whose parent belongs to the same queue goes down with that parent; only the
            // topmost ones of this queue are listed.
            bool root = !node->parent || node->parent->queue.get() != &queue;
            if (node->queue.get() == &queue && root && !node->destroying) {
                roots.push_back(node->handle);
            }
        }
    }
    // Outside the lock, as DestroyWindow sends messages. It refuses other threads, so this has to
    // run on the queue's own thread; a root already destroyed by an earlier handler is refused as
    // well.
    for (WindowHandle root : roots) {
        DestroyWindow(root);
    }
}

bool IsWindow(WindowHandle window) {
    return Read(window, false, [](const WindowNode&) { return true; });
}

uint32_t GetWindowThreadId(WindowHandle window) {
    return Read(window, 0u, [](const WindowNode& n) { return n.queue->thread_id(); });
}

WindowProc GetWindowProc(WindowHandle window) {
    return Read(window, WindowProc(nullptr), [](const WindowNode& n) { return n.proc; });
}

WindowProc SetWindowProc(WindowHandle window, WindowProc proc) {
    TreeHold hold(TreeLock());
    WindowNode* node = FindNodeLocked(window);
    return node ? std::exchange(node->proc, proc) : nullptr;
}

intptr_t CallWindowProc(WindowProc proc, WindowHandle window, uint32_t message, uintptr_t wparam,
                        intptr_t lparam) {
    return proc ? proc(window, message, wparam, lparam) : 0;
}

WindowHandle GetParent(WindowHandle window) {
    return Read(window, kNoWindow, [](const WindowNode& n) {
        if (n.parent) {
            return n.parent->handle;
        }
        // A popup without a parent reports its owner instead, so a result here does not prove that
        // the window lies inside it; SetWindowRegion checks with IsChild for that reason.
        return (n.style & kWsPopup) ? n.owner : kNoWindow;
    });
}

WindowHandle GetAncestorTopLevel(WindowHandle window) {
    TreeHold hold(TreeLock());
    WindowNode* node = FindNodeLocked(window);
    return node ? TopLevelOf(node)->handle : kNoWindow;
}

WindowHandle SetParent(WindowHandle window, WindowHandle parent) {
    WindowHandle old_parent = kNoWindow;
    Rect area;
    bool visible = false;
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        WindowNode* new_parent = parent == kNoWindow ? nullptr : FindNodeLocked(parent);
        // Refuses a new parent that is the window itself or one of its descendants, which would
        // close the tree into a ring.
        if (!node || (parent != kNoWindow && !new_parent) || IsAncestorLocked(node, new_parent)) {
            // Also what a window without a parent returns on success, so the result alone does not
            // tell failure.
            return kNoWindow;
        }
        old_parent = node->parent ? node->parent->handle : kNoWindow;
        area = node->rect;
        visible = node->style & kWsVisible;
        // Only one of the two removals finds the window: a child is in its parent's list, a
        // top-level window in the order list.
        UnlinkLocked(node);
        std::erase(TopOrderLocked(), window);
        if (new_parent) {
            node->parent = new_parent;
            // Goes on top of its new siblings, whereas LinkChildLocked puts a new window at the
            // bottom. Its rect keeps its numbers and now counts from the new parent's client area.
            new_parent->children.insert(new_parent->children.begin(), node);
        } else {
            TopOrderLocked().insert(TopOrderLocked().begin(), window);
        }
    }
    if (visible) {
        InvalidateParentArea(old_parent, area);
    }
    SyncDisplayWindow(window);
    if (visible) {
        RedrawWindow(window, nullptr, kRdwInvalidate | kRdwErase | kRdwFrame | kRdwAllChildren);
    }
    RefreshPresenters(old_parent);
    RefreshPresenters(window);
    return old_parent;
}

WindowHandle GetOwner(WindowHandle window) {
    return Read(window, kNoWindow, [](const WindowNode& n) { return n.owner; });
}

void SetOwner(WindowHandle window, WindowHandle owner) {
    TreeHold hold(TreeLock());
    if (WindowNode* node = FindNodeLocked(window)) {
        node->owner = owner;
    }
}

bool IsChild(WindowHandle parent, WindowHandle window) {
    TreeHold hold(TreeLock());
    WindowNode* p = FindNodeLocked(parent);
    WindowNode* node = FindNodeLocked(window);
    return p && node && node != p && IsAncestorLocked(p, node);
}

std::vector<WindowHandle> GetChildren(WindowHandle window) {
    TreeHold hold(TreeLock());
    std::vector<WindowHandle> children;
    if (WindowNode* node = FindNodeLocked(window)) {
        for (WindowNode* child : node->children) {
            children.push_back(child->handle);
        }
    }
    return children;
}

// Visits descendants of every depth, parents before children, until the callback returns false.
// The handles are collected first so that the callback runs without the lock and may change the
// tree; a window destroyed on the way is skipped.
void EnumChildWindows(WindowHandle window, const std::function<bool(WindowHandle)>& callback) {
    std::vector<WindowHandle> all;
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node) {
            return;
        }
        std::vector<WindowNode*> nodes;
        CollectLocked(node, nodes);
        for (size_t i = 1; i < nodes.size(); ++i) {
            all.push_back(nodes[i]->handle);
        }
    }
    for (WindowHandle child : all) {
        if (IsWindow(child) && !callback(child)) {
            return;
        }
    }
}

WindowHandle GetDlgItem(WindowHandle parent, uint32_t id) {
    TreeHold hold(TreeLock());
    WindowNode* node = FindNodeLocked(parent);
    if (!node) {
        return kNoWindow;
    }
    // Looks at direct children only; with a repeated id the one highest in the Z-order wins.
    for (WindowNode* child : node->children) {
        if (child->id == id) {
            return child->handle;
        }
    }
    return kNoWindow;
}

uint32_t GetDlgCtrlId(WindowHandle window) {
    return Read(window, 0u, [](const WindowNode& n) { return n.id; });
}

std::string GetClassName(WindowHandle window) {
    return Read(window, std::string(), [](const WindowNode& n) { return n.window_class->name; });
}

Rect GetWindowRect(WindowHandle window) {
    return Read(window, Rect{}, [](const WindowNode& n) {
        return Rect::FromOriginSize(ScreenOrigin(n), n.rect.GetSize());
    });
}

Rect GetClientRect(WindowHandle window) {
    return Read(window, Rect{},
                [](const WindowNode& n) { return Rect::FromSize(n.client.GetSize()); });
}

Point ClientToScreen(WindowHandle window, Point p) {
    // With the window at (100, 50) and its client area starting at (8, 30), (5, 5) becomes (113,
    // 85), and ScreenToClient takes it back. An unknown window leaves the point as it is.
    return Read(window, p, [&](const WindowNode& n) {
        Point origin = ScreenOrigin(n);
        return Point{p.x + origin.x + n.client.left, p.y + origin.y + n.client.top};
    });
}

Point ScreenToClient(WindowHandle window, Point p) {
    return Read(window, p, [&](const WindowNode& n) {
        Point origin = ScreenOrigin(n);
        return Point{p.x - origin.x - n.client.left, p.y - origin.y - n.client.top};
    });
}

bool MoveWindow(WindowHandle window, const Rect& rect, bool repaint) {
    return SetWindowPos(window, kNoWindow, rect,
                        kSwpNoZOrder | kSwpNoActivate | (repaint ? 0 : kSwpNoRedraw));
}

bool SetWindowPos(WindowHandle window, WindowHandle insert_after, const Rect& rect,
                  uint32_t flags) {
    Rect old_rect;
    Rect new_rect;
    WindowHandle parent = kNoWindow;
    std::shared_ptr<display::Window> display;
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node) {
            return false;
        }
        old_rect = node->rect;
        new_rect = rect;
        // Each flag keeps one half of the old rect: kSwpNoMove its origin, kSwpNoSize its size.
        // With both, rect is ignored, so Modify can pass an empty one.
        if (flags & kSwpNoMove) {
            new_rect = Rect::FromOriginSize(old_rect.Origin(), new_rect.GetSize());
        }
        if (flags & kSwpNoSize) {
            new_rect = Rect::FromOriginSize(new_rect.Origin(), old_rect.GetSize());
        }
        node->rect = new_rect;
        if (!(flags & kSwpNoZOrder) && node->parent) {
            auto& siblings = node->parent->children;
            // The window is taken out before the search, so naming itself counts as not found.
            // With A, B, C listed top first, placing C after A gives A, C, B; a handle that is no
            // sibling puts the window on top.
            std::erase(siblings, node);
            WindowNode* after = FindNodeLocked(insert_after);
            auto at = std::find(siblings.begin(), siblings.end(), after);
            siblings.insert(at == siblings.end() ? siblings.begin() : at + 1, node);
        }
        parent = node->parent ? node->parent->handle : kNoWindow;
        display = node->display;
    }
    bool moved = new_rect.Origin() != old_rect.Origin();
    bool sized = new_rect.GetSize() != old_rect.GetSize();
    // The client area must be right before NotifyMoveAndSize, which reports its size in kWmSize.
    if (sized || (flags & kSwpFrameChanged)) {
        RecalcFrame(window);
    }
    if (display) {
        display->SetBounds(new_rect);
        if (!(flags & kSwpNoZOrder)) {
            BringTopLevelToFront(window);
        }
    }
    NotifyMoveAndSize(window, moved, sized);
    if (flags & kSwpShowWindow) {
        ShowCore(window, true, !(flags & kSwpNoActivate));
    } else if (flags & kSwpHideWindow) {
        ShowCore(window, false, false);
    }
    bool changed = moved || sized || (flags & kSwpFrameChanged);
    if (changed && !(flags & kSwpNoRedraw) && IsWindowVisible(window)) {
        RedrawWindow(window, nullptr, kRdwInvalidate | kRdwErase | kRdwFrame | kRdwAllChildren);
        InvalidateParentArea(parent, old_rect);
    } else if ((flags & kSwpFrameChanged) && IsWindowVisible(window)) {
        RedrawWindow(window, nullptr, kRdwFrame);
    }
    RefreshPresenters(window);
    return true;
}

Size GetScreenSize() {
    return display::CurrentBackend()->ScreenSize();
}

bool ShowWindow(WindowHandle window, int32_t command) {
    bool was_visible = GetStyle(window) & kWsVisible;
    Rect target;
    bool resize = false;
    bool restored = false;
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node) {
            return false;
        }
        bool restore = command == kSwShowNormal || command == kSwRestore;
        // The old rect is saved only on the way into the maximised state, so maximising twice does
        // not overwrite it with the maximised one.
        if (command == kSwShowMaximized && !node->maximized) {
            node->restore_rect = node->rect;
            node->maximized = true;
            target =
                node->parent ? Rect::FromSize(node->parent->client.GetSize()) : ScreenRectLocked();
            resize = true;
        } else if (restore && node->maximized) {
            node->maximized = false;
            target = node->restore_rect;
            resize = true;
        }
        const bool minimized = command == kSwShowMinimized || command == kSwMinimize;
        restored = node->minimized && !minimized;
        node->minimized = minimized;
    }
    if (resize) {
        SetWindowPos(window, kNoWindow, target, kSwpNoZOrder | kSwpNoActivate);
    }
    // kSwShowMinimized leaves kWsVisible set and relies on the minimized mark to hide a top-level
    // window; kSwMinimize clears the bit as well.
    bool show = command != kSwHide && command != kSwMinimize;
    bool activate = command != kSwShowNa && command != kSwShowNoActivate && command != kSwMinimize;
    ShowCore(window, show, activate);
    if (restored) {
        RelistForPaint(window);
    }
    // Brings the display window in line with the minimized mark, which ShowCore does not look at
    // when the style bit stays the same.
    SyncDisplayWindow(window);
    RefreshPresenters(window);
    return was_visible;
}

bool IsWindowVisible(WindowHandle window) {
    return Read(window, false, [](const WindowNode& n) { return IsShownLocked(n); });
}

bool IsIconic(WindowHandle window) {
    return Read(window, false, [](const WindowNode& n) { return n.minimized; });
}

bool IsZoomed(WindowHandle window) {
    return Read(window, false, [](const WindowNode& n) { return n.maximized; });
}

bool EnableWindow(WindowHandle window, bool enable) {
    uint32_t style = GetStyle(window);
    bool was_disabled = style & kWsDisabled;
    // was_disabled equal to !enable means there is nothing to change: enabling an enabled window
    // compares false with false. The result is the state before the call.
    if (was_disabled == !enable || !IsWindow(window)) {
        return was_disabled;
    }
    {
        TreeHold hold(TreeLock());
        if (WindowNode* node = FindNodeLocked(window)) {
            node->style = enable ? style & ~kWsDisabled : style | kWsDisabled;
        }
    }
    SendMessage(window, kWmEnable, enable ? 1 : 0, 0);
    InvalidateRect(window, nullptr, true);
    return was_disabled;
}

bool IsWindowEnabled(WindowHandle window) {
    return Read(window, false, [](const WindowNode& n) { return !(n.style & kWsDisabled); });
}

uint32_t GetStyle(WindowHandle window) {
    return Read(window, 0u, [](const WindowNode& n) { return n.style; });
}

uint32_t GetExStyle(WindowHandle window) {
    return Read(window, 0u, [](const WindowNode& n) { return n.ex_style; });
}

namespace {

uint32_t ChangeStyle(WindowHandle window, int32_t which, uint32_t value) {
    uint32_t old = which == kGwlStyle ? GetStyle(window) : GetExStyle(window);
    if (!IsWindow(window)) {
        return 0;
    }
    StyleStruct change{old, value};
    // The handler may alter new_style through the pointer, and what it leaves is what gets stored.
    // Widening which through intptr_t keeps its sign, so a negative index survives the cast.
    SendMessage(window, kWmStyleChanging, uintptr_t(intptr_t(which)),
                reinterpret_cast<intptr_t>(&change));
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node) {
            return 0;
        }
        (which == kGwlStyle ? node->style : node->ex_style) = change.new_style;
    }
    SendMessage(window, kWmStyleChanged, uintptr_t(intptr_t(which)),
                reinterpret_cast<intptr_t>(&change));
    // Turning kWsVisible on this way goes past ShowCore and its repaint, so a window newly shown
    // is listed for painting here.
    if (which == kGwlStyle && (change.new_style & ~old & kWsVisible)) {
        RelistForPaint(window);
    }
    RefreshPresenters(window);
    return old;
}

bool Modify(WindowHandle window, int32_t which, uint32_t remove, uint32_t add, uint32_t swp_flags) {
    uint32_t old = which == kGwlStyle ? GetStyle(window) : GetExStyle(window);
    // Removal comes first, so a bit in both masks ends up set: old 0x6, remove 0x2 and add 0xA
    // give 0xE.
    uint32_t value = (old & ~remove) | add;
    if (!IsWindow(window) || value == old) {
        return false;
    }
    ChangeStyle(window, which, value);
    if (swp_flags) {
        SetWindowPos(window, kNoWindow, {},
                     swp_flags | kSwpNoSize | kSwpNoMove | kSwpNoZOrder | kSwpNoActivate);
    }
    return true;
}

}  // namespace

uint32_t SetStyle(WindowHandle window, uint32_t style) {
    return ChangeStyle(window, kGwlStyle, style);
}

uint32_t SetExStyle(WindowHandle window, uint32_t ex_style) {
    return ChangeStyle(window, kGwlExStyle, ex_style);
}

bool ModifyStyle(WindowHandle window, uint32_t remove, uint32_t add, uint32_t swp_flags) {
    return Modify(window, kGwlStyle, remove, add, swp_flags);
}

bool ModifyStyleEx(WindowHandle window, uint32_t remove, uint32_t add, uint32_t swp_flags) {
    return Modify(window, kGwlExStyle, remove, add, swp_flags);
}

intptr_t GetUserData(WindowHandle window) {
    return Read(window, intptr_t(0), [](const WindowNode& n) { return n.user_data; });
}

intptr_t SetUserData(WindowHandle window, intptr_t data) {
    TreeHold hold(TreeLock());
    WindowNode* node = FindNodeLocked(window);
    return node ? std::exchange(node->user_data, data) : 0;
}

bool SetWindowText(WindowHandle window, std::string_view text) {
    if (!IsWindow(window)) {
        return false;
    }
    std::string copy(text);
    // Nothing is stored here; that is left to the kWmSetText handler, which gets a pointer valid
    // only during the message. The copy adds the terminating null that a string_view may lack.
    return SendMessage(window, kWmSetText, 0, reinterpret_cast<intptr_t>(copy.c_str())) != 0;
}

std::string GetWindowText(WindowHandle window) {
    return Read(window, std::string(), [](const WindowNode& n) { return n.text; });
}

bool SetProp(WindowHandle window, std::string_view name, void* value) {
    TreeHold hold(TreeLock());
    WindowNode* node = FindNodeLocked(window);
    if (!node) {
        return false;
    }
    // The pointer is kept but not owned: replacing it, removing it or destroying the window frees
    // nothing, so the caller must do that.
    node->props[std::string(name)] = value;
    return true;
}

void* GetProp(WindowHandle window, std::string_view name) {
    TreeHold hold(TreeLock());
    WindowNode* node = FindNodeLocked(window);
    if (!node) {
        return nullptr;
    }
    auto found = node->props.find(name);
    return found == node->props.end() ? nullptr : found->second;
}

void* RemoveProp(WindowHandle window, std::string_view name) {
    TreeHold hold(TreeLock());
    WindowNode* node = FindNodeLocked(window);
    if (!node) {
        return nullptr;
    }
    auto found = node->props.find(name);
    if (found == node->props.end()) {
        return nullptr;
    }
    void* value = found->second;
    node->props.erase(found);
    return value;
}

bool SetWindowRegion(WindowHandle window, const Region* region, bool redraw) {
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node) {
            return false;
        }
        // No region and an empty region differ: null gives back the full rectangle, while an empty
        // one leaves nothing of the window to draw on or hit.
        node->has_shape = region != nullptr;
        node->shape = region ? *region : Region();
    }
    // Outside the lock, as it takes the display window's frame lock before the tree lock.
    ShapeDisplayWindow(window);
    if (redraw && IsWindowVisible(window)) {
        WindowHandle parent = GetParent(window);
        RedrawWindow(window, nullptr, kRdwInvalidate | kRdwErase | kRdwFrame | kRdwAllChildren);
        // For a popup GetParent may have given the owner, and its screen rect would mean nothing
        // in the owner's client area.
        if (parent != kNoWindow && IsChild(parent, window)) {
            Rect area = Read(window, Rect{}, [](const WindowNode& n) { return n.rect; });
            InvalidateParentArea(parent, area);
        }
    }
    RefreshPresenters(window);
    return true;
}

bool GetWindowRegion(WindowHandle window, Region* region) {
    TreeHold hold(TreeLock());
    WindowNode* node = FindNodeLocked(window);
    if (!node || !node->has_shape) {
        return false;
    }
    *region = node->shape;
    return true;
}

WindowHandle GetForegroundWindow() {
    TreeHold hold(TreeLock());
    return g_foreground;
}

bool SetForegroundWindow(WindowHandle window) {
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node) {
            return false;
        }
        g_foreground = TopLevelOf(node)->handle;
    }
    BringTopLevelToFront(GetAncestorTopLevel(window));
    return true;
}

namespace {

// Among the window's shown, enabled children, the deepest one under a screen point.
WindowNode* DeepestAtLocked(WindowNode* node, Point screen) {
    // The first hit from the top decides, and the search goes on inside it alone. A point outside
    // a parent is never tried against its children.
    for (WindowNode* child : node->children) {
        if (!(child->style & kWsVisible)) {
            continue;
        }
        Point origin = ScreenOrigin(*child);
        Point local{screen.x - origin.x, screen.y - origin.y};
        bool inside = Rect::FromSize(child->rect.GetSize()).Contains(local) &&
                      (!child->has_shape || child->shape.Contains(local));
        if (inside) {
            return DeepestAtLocked(child, screen);
        }
    }
    return node;
}

}  // namespace

WindowHandle WindowFromPoint(Point screen) {
    TreeHold hold(TreeLock());
    for (WindowHandle top : TopOrderLocked()) {
        WindowNode* node = FindNodeLocked(top);
        if (!node || !IsShownLocked(*node)) {
            continue;
        }
        // A top-level rect is in screen pixels. A point in a hole of the region misses this window
        // and goes on to the next one below.
        Point local{screen.x - node->rect.left, screen.y - node->rect.top};
        if (Rect::FromSize(node->rect.GetSize()).Contains(local) &&
            (!node->has_shape || node->shape.Contains(local))) {
            return DeepestAtLocked(node, screen)->handle;
        }
    }
    return kNoWindow;
}

void RecalcFrame(WindowHandle window) {
    Rect rect = Read(window, Rect{}, [](const WindowNode& n) { return n.rect; });
    // The handler shrinks this rect in place; if it leaves it alone, the whole window is client
    // area. A window (100, 50)-(300, 250) whose handler leaves (108, 80)-(292, 242) gets the
    // client area (8, 30)-(192, 192).
    Rect client = rect;
    SendMessage(window, kWmNcCalcSize, 0, reinterpret_cast<intptr_t>(&client));
    TreeHold hold(TreeLock());
    if (WindowNode* node = FindNodeLocked(window)) {
        // Cut to the window, so a handler cannot place client pixels outside it; an area with
        // nothing left is stored as the empty rect.
        Rect local = client.Offset(-rect.left, -rect.top).Intersect(Rect::FromSize(rect.GetSize()));
        node->client = local.IsEmpty() ? Rect{} : local;
    }
}

void SyncDisplayWindow(WindowHandle window) {
    bool wants_display = false;
    std::shared_ptr<display::Window> current;
    Rect bounds;
    display::WindowFrameStyle style = display::WindowFrameStyle::kBorderless;
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node) {
            return;
        }
        wants_display = !node->parent;
        current = node->display;
        bounds = node->rect;
        // Every bit of the mask has to be set, not just one.
        if ((node->style & kWsCaption) == kWsCaption) {
            style = display::WindowFrameStyle::kFramed;
        }
    }
    if (!wants_display) {
        if (current) {
            // The sink goes before the reference, so the old display window sends nothing more for
            // what is now a child.
            current->SetEventSink({});
            TreeHold hold(TreeLock());
            if (WindowNode* node = FindNodeLocked(window)) {
                node->display.reset();
            }
        }
        return;
    }
    if (!current) {
        current = display::CurrentBackend()->CreateTopLevel(bounds, style);
        if (!current) {
            return;
        }
        current->SetTitle(GetWindowText(window));
        std::shared_ptr<WindowNode> node = FindShared(window);
        if (!node) {
            return;
        }
        ConnectDisplayEvents(window, *current, node->queue);
        {
            TreeHold hold(TreeLock());
            node->display = current;
        }
        ShapeDisplayWindow(window);  // before it is first shown
    }
    current->SetBounds(bounds);
    current->SetVisible(IsWindowVisible(window));
}

}  // namespace platform::ui
