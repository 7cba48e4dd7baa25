// The message queue of one thread: posted messages (FIFO), messages sent by
// other threads, raw input from the display or from tests, timers, the quit
// request, and the thread's input state. Internal to the window layer.
//
// Any thread may post, send, add input or timers; only the owning thread
// takes messages out. The queue lock is a leaf lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/display/window_event.h"
#include "platform/ui/input.h"
#include "platform/ui/types.h"

namespace platform::ui {

// A message sent from another thread, waiting for its answer.
struct SendRequest {
    Message message;
    intptr_t result = 0;
    bool done = false;  // guarded by the sender's queue lock
    std::shared_ptr<class ThreadQueue> sender;
};

struct InputItem {
    WindowHandle top_level = kNoWindow;
    display::WindowEvent event;
};

// Pointer and keyboard state of the thread; touched by the owning thread only.
struct InputState {
    WindowHandle focus = kNoWindow;
    WindowHandle under_pointer = kNoWindow;
    WindowHandle last_click_window = kNoWindow;
    uint32_t last_click_message = 0;
    uint32_t last_click_time = 0;
    Point last_click_point;
    TrackMouseRequest tracking;  // flags 0: nothing tracked
    Point hover_origin;
    uint64_t hover_due_us = 0;  // 0: no hover pending
    struct Hook {
        int id;
        KeyboardHook proc;
    };
    std::vector<Hook> hooks;  // the latest first
    int next_hook_id = 1;
};

class ThreadQueue : public std::enable_shared_from_this<ThreadQueue> {
public:
    explicit ThreadQueue(uint32_t thread_id) : thread_id_(thread_id) {}

    // The calling thread's queue, made on first use.
    static std::shared_ptr<ThreadQueue> Current();
    // The calling thread's queue when it has one.
    static std::shared_ptr<ThreadQueue> CurrentIfAny();

    uint32_t thread_id() const { return thread_id_; }
    bool IsCurrent() const;

    // Any thread. False when the thread has ended.
    bool Post(const Message& message);
    bool AddInput(const InputItem& item);
    // Sends from the calling (other) thread and waits for the answer, serving
    // messages sent to the calling thread meanwhile. 0 when the thread ends first.
    intptr_t SendFromOtherThread(const Message& message);
    void Wake();

    // Timers (any thread).
    void SetTimer(WindowHandle window, uintptr_t id, uint32_t period_ms);
    bool KillTimer(WindowHandle window, uintptr_t id);
    void KillTimersOf(WindowHandle window);

    // Owning thread only.
    // The next message in the system's order: sent messages are handled on
    // the way; then posted messages, raw input, the quit request, paint
    // requests and last timers. Waits when wait is set and nothing is there; false
    // without a message.
    bool Next(Message* out, bool wait);
    void RequestQuit(int code);
    // Handles every message sent by other threads; true when there was one.
    bool ServeSent();
    InputState& input() { return input_; }
    // Ends the queue: pending sends answer 0, later posts and sends fail.
    void Shutdown();

    // The thread's windows that may have something to paint, so that finding
    // the next one does not walk every window (painting.cc). Guarded by the
    // tree lock, not the queue lock.
    std::vector<WindowHandle> paint_list;

private:
    struct Timer {
        WindowHandle window;
        uintptr_t id;
        uint64_t period_us;
        uint64_t due_us;
    };

    bool TakePosted(Message* out);
    bool TakeInput(InputItem* out);
    bool TakeDueTimer(uint64_t now, Message* out);
    uint64_t NextDeadlineLocked() const;
    void Complete(const std::shared_ptr<SendRequest>& request, intptr_t result);

    const uint32_t thread_id_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Message> posted_;
    std::deque<std::shared_ptr<SendRequest>> inbox_;
    std::deque<InputItem> raw_input_;
    std::vector<Timer> timers_;
    bool quit_ = false;
    int quit_code_ = 0;
    bool dead_ = false;
    InputState input_;
};

// Runs the window procedure of a window on the calling thread (its owner).
intptr_t CallProcedure(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Hooks into other parts of the layer, called by Next on the owning thread.
bool TranslateInput(ThreadQueue& queue, const InputItem& item, Message* out);
bool NextPaintMessage(ThreadQueue& queue, Message* out);
void CheckHover(ThreadQueue& queue, uint64_t now_us);
uint64_t HoverDeadline(ThreadQueue& queue);

}  // namespace platform::ui
