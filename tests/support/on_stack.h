// Runs a body on a thread with the stack of the program's threads that parse
// untrusted text (pages' commands, devices' replies): a CVThread's. A
// recursion that does not fit there crashes the test as it would crash the
// program; the default 8 MiB of a test's main thread would hide it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/base/event.h"
#include "platform/base/thread.h"
#include "util/vthread.h"

namespace test_support {

inline size_t ParsingStackSize() {
    return VELDRA::CVThread().stack_size;
}

// One thread of a given stack size that runs bodies one at a time, for
// callers that run many (a fuzz target: an input each).
class StackThread {
public:
    explicit StackThread(size_t stack_size) {
        started_ = thread_.Start([this] { return Serve(); }, "on-stack",
                                 platform::StartMode::kRunning, stack_size);
    }
    ~StackThread() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        if (started_) {
            thread_.Join(platform::kInfinite);
        }
    }
    StackThread(const StackThread&) = delete;
    StackThread& operator=(const StackThread&) = delete;

    // Runs body on the thread and returns once it has; false when the
    // thread could not be made.
    bool Run(const std::function<void()>& body) {
        if (!started_) {
            return false;
        }
        std::unique_lock<std::mutex> hold(lock_);
        body_ = &body;
        changed_.notify_all();
        changed_.wait(hold, [this] { return body_ == nullptr; });
        return true;
    }

private:
    uint32_t Serve() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            changed_.wait(hold, [this] { return stop_ || body_ != nullptr; });
            if (stop_) {
                return 0;
            }
            const std::function<void()>* body = body_;
            hold.unlock();
            (*body)();
            hold.lock();
            body_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    const std::function<void()>* body_ = nullptr;  // lock_
    bool stop_ = false;                            // lock_
    bool started_ = false;
    platform::Thread thread_;
};

// A thread of its own for one body; false when it could not be made.
inline bool RunOnStack(size_t stack_size, const std::function<void()>& body) {
    return StackThread(stack_size).Run(body);
}

inline bool RunOnParsingStack(const std::function<void()>& body) {
    return RunOnStack(ParsingStackSize(), body);
}

}  // namespace test_support
