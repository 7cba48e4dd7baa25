/*
 * A helper thread prints a line for each second that passes until the destructor sets a flag under
 * the lock and wakes it.
 */
#include "tools/liveview/login_progress.h"

#include <chrono>
#include <cstdio>
#include <utility>

namespace liveview {

// thread_ is the last member declared, so the lock, the condition and the flag exist before Run()
// uses them.
LoginProgress::LoginProgress(std::string target)
    : target_(std::move(target)), thread_([this] { Run(); }) {}

LoginProgress::~LoginProgress() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        done_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void LoginProgress::Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (int seconds = 1;; ++seconds) {
        // The predicate ignores spurious wake-ups and sees a flag set before the wait began.
        if (wake_.wait_for(hold, std::chrono::seconds(1), [this] { return done_; })) {
            return;
        }
        std::printf("liveview: still waiting for %s to answer (%d s)\n", target_.c_str(), seconds);
        std::fflush(stdout);
    }
}

}  // namespace liveview
