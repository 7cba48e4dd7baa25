/*
 * Posts, sends and dispatches messages and runs the loops that take them from the calling thread's
 * queue. Calls that name a window look up its queue under the tree lock, then use it with the lock
 * released. A loop offers each message to PreTranslate and dispatches it if no object consumed it.
 * A quit request taken by a nested loop is requested again, so that the loop outside ends too.
 */
#include "platform/ui/messaging.h"

#include "platform/base/window_sender.h"
#include "platform/ui/constants.h"
#include "platform/ui/thread_queue.h"
#include "platform/ui/window.h"
#include "platform/ui/window_node.h"

namespace platform::ui {
namespace {

thread_local Message t_current;

intptr_t SendByParam(uintptr_t window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return SendMessage(HandleFromParam(window), message, wparam, lparam);
}

// Code that links no window layer (the network library) sends through this.
struct SenderInstaller {
    SenderInstaller() { InstallWindowSender(&SendByParam); }
    ~SenderInstaller() { InstallWindowSender(nullptr); }
} g_sender_installer;

// The shared pointer keeps the queue alive for the caller after the lock is released, even if the
// window is destroyed meanwhile.
std::shared_ptr<ThreadQueue> QueueOf(WindowHandle window) {
    TreeHold hold(TreeLock());
    WindowNode* node = FindNodeLocked(window);
    return node ? node->queue : nullptr;
}

}  // namespace

bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    std::shared_ptr<ThreadQueue> queue = QueueOf(window);
    return queue && queue->Post(Message{window, message, wparam, lparam, 0, {}});
}

intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    std::shared_ptr<ThreadQueue> queue = QueueOf(window);
    if (!queue) {
        return 0;
    }
    if (queue->IsCurrent()) {
        return CallProcedure(window, message, wparam, lparam);
    }
    return queue->SendFromOtherThread(Message{window, message, wparam, lparam, 0, {}});
}

bool GetMessage(Message* out) {
    ThreadQueue::Current()->Next(out, true);
    return out->message != kWmQuit;
}

bool PeekMessage(Message* out) {
    return ThreadQueue::Current()->Next(out, false);
}

intptr_t DispatchMessage(const Message& message) {
    // A procedure may run a nested loop that dispatches other messages; restoring the outer one
    // keeps GetMessageTime right for the rest of the outer handler.
    Message outer = t_current;
    t_current = message;
    intptr_t result =
        CallProcedure(message.window, message.message, message.wparam, message.lparam);
    t_current = outer;
    return result;
}

bool PreTranslate(const Message& message) {
    for (WindowHandle h = message.window; h != kNoWindow;) {
        Window* object = Window::FromHandle(h);
        if (object && object->PreTranslateMessage(message)) {
            return true;
        }
        // The lock covers just the step to the parent and is released before the next object is
        // called. The lookup starts from the handle again because PreTranslateMessage may have
        // destroyed the window, in which case the walk ends.
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(h);
        h = node && node->parent ? node->parent->handle : kNoWindow;
    }
    return false;
}

void PostQuitMessage(int exit_code) {
    ThreadQueue::Current()->RequestQuit(exit_code);
}

int RunMessageLoop() {
    Message message;
    while (GetMessage(&message)) {
        if (!PreTranslate(message)) {
            DispatchMessage(message);
        }
    }
    return int(message.wparam);
}

bool RunModalLoop(const std::function<bool()>& finished) {
    Message message;
    while (!finished()) {
        if (!GetMessage(&message)) {
            PostQuitMessage(int(message.wparam));
            return false;
        }
        if (!PreTranslate(message)) {
            DispatchMessage(message);
        }
    }
    return true;
}

int PumpPendingMessages() {
    int count = 0;
    Message message;
    while (PeekMessage(&message)) {
        // Taking the quit request used it up, so it is requested again for the caller's loop; it
        // is not counted.
        if (message.message == kWmQuit) {
            PostQuitMessage(int(message.wparam));
            break;
        }
        if (!PreTranslate(message)) {
            DispatchMessage(message);
        }
        ++count;
    }
    return count;
}

uint32_t GetMessageTime() {
    return t_current.time;
}

uintptr_t SetTimer(WindowHandle window, uintptr_t id, uint32_t period_ms) {
    std::shared_ptr<ThreadQueue> queue = QueueOf(window);
    if (!queue) {
        return 0;
    }
    queue->SetTimer(window, id, period_ms);
    return id ? id : 1;
}

bool KillTimer(WindowHandle window, uintptr_t id) {
    std::shared_ptr<ThreadQueue> queue = QueueOf(window);
    return queue && queue->KillTimer(window, id);
}

Clock* InstallTimerClock(Clock* clock) {
    return platform::InstallClock(clock);
}

}  // namespace platform::ui
