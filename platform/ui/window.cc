/*
 * Ties C++ objects to window handles. ObjectWindowProc finds a window's object and calls its
 * Handle, which keeps the message on current_ while WindowProc runs; Default() takes the innermost
 * entry and passes it to super_. Bind or Subclass sets handle_ and super_, and Unbind or
 * Unsubclass clears the handle.
 */
#include "platform/ui/window.h"

#include <utility>

#include "platform/base/thread.h"
#include "platform/ui/internal.h"
#include "platform/ui/window_node.h"
#include "platform/ui/windows.h"

namespace platform::ui {

Window::Window() = default;

Window::~Window() {
    if (handle_ == kNoWindow) {
        return;
    }
    // The derived parts are gone: from here on the window gets the handling
    // it would have without this object.
    WindowHandle window = handle_;
    bool owner = GetWindowThreadId(window) == CurrentThreadId();
    // Once detached, DestroyWindow finds no object on the node, so neither Unbind nor
    // PostNcDestroy runs on this half-destroyed one.
    Unsubclass();
    if (owner) {
        DestroyWindow(window);
    }
}

bool Window::Create(CreateParams params) {
    if (handle_ != kNoWindow) {
        return false;
    }
    params.object = this;
    return CreateWindow(params) != kNoWindow;
}

bool Window::Subclass(WindowHandle window) {
    TreeHold hold(TreeLock());
    WindowNode* node = FindNodeLocked(window);
    if (!node || node->object || handle_ != kNoWindow) {
        return false;
    }
    super_ = std::exchange(node->proc, ObjectWindowProc);
    node->object = this;
    handle_ = window;
    return true;
}

WindowHandle Window::Unsubclass() {
    TreeHold hold(TreeLock());
    WindowNode* node = FindNodeLocked(handle_);
    if (node && node->object == this) {
        node->object = nullptr;
        // A procedure installed on top later stays; if it still calls ObjectWindowProc, that finds
        // no object and falls back to the class procedure.
        if (node->proc == ObjectWindowProc) {
            node->proc = super_;
        }
    }
    return std::exchange(handle_, kNoWindow);
}

bool Window::Destroy() {
    return handle_ != kNoWindow && DestroyWindow(handle_);
}

Window* Window::FromHandle(WindowHandle window) {
    TreeHold hold(TreeLock());
    WindowNode* node = FindNodeLocked(window);
    return node ? node->object : nullptr;
}

intptr_t Window::WindowProc(uint32_t, uintptr_t, intptr_t) {
    return Default();
}

bool Window::PreTranslateMessage(const Message&) {
    return false;
}

void Window::DrawItem(const DrawItemStruct&) {}

void Window::PostNcDestroy() {}

intptr_t Window::Default() {
    if (current_.empty()) {
        return 0;
    }
    const Message& m = current_.back();
    return CallWindowProc(super_, m.window, m.message, m.wparam, m.lparam);
}

void Window::Bind(WindowHandle window, ui::WindowProc super) {
    handle_ = window;
    super_ = super;
}

// PostNcDestroy may delete this object, so it runs only once no handler of
// the object is running any more.
void Window::Unbind() {
    handle_ = kNoWindow;
    ended_ = true;
    // When a handler destroys its own window, current_ still holds that handler's message, so the
    // call waits for Handle to unwind.
    if (current_.empty()) {
        ended_ = false;
        PostNcDestroy();
    }
}

intptr_t Window::Handle(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    current_.push_back(Message{window, message, wparam, lparam, 0, {}});
    intptr_t result = WindowProc(message, wparam, lparam);
    current_.pop_back();
    // ended_ is cleared before the call and no member is touched after it, as the object may be
    // gone by then.
    if (current_.empty() && std::exchange(ended_, false)) {
        PostNcDestroy();
    }
    return result;
}

intptr_t ObjectWindowProc(WindowHandle window, uint32_t message, uintptr_t wparam,
                          intptr_t lparam) {
    Window* object = Window::FromHandle(window);
    if (!object) {
        // The shared pointer keeps the node and its class alive while the procedure runs, even if
        // that destroys the window.
        std::shared_ptr<WindowNode> node = FindShared(window);
        return node ? CallWindowProc(node->window_class->proc, window, message, wparam, lparam) : 0;
    }
    return object->Handle(window, message, wparam, lparam);
}

}  // namespace platform::ui
