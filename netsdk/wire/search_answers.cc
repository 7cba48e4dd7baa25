/*
 * Passes search answers between two threads through a bounded queue under one mutex and one
 * condition variable. Each change of state wakes the waiters, which then check their own
 * conditions again.
 */
#include "netsdk/wire/search_answers.h"

#include <algorithm>
#include <chrono>

#include "netsdk/olvnetsdk.h"

namespace NETSDK {

void CSearchAnswers::Begin() {
    std::lock_guard<std::mutex> hold(mutex_);
    ++search_;
    answers_.clear();
    running_ = true;
    lost_ = false;
    peak_ = 0;
    changed_.notify_all();  // an Offer still waiting belongs to an earlier search
}

bool CSearchAnswers::Offer(const DeviceMessageHeader& header, const uint8_t* payload,
                           uint32_t length) {
    std::unique_lock<std::mutex> hold(mutex_);
    // Remembered because End and a new Begin may both run before this thread wakes; running_ would
    // be true again, and only the number shows that the answer is stale.
    const uint64_t search = search_;
    changed_.wait(hold, [&] {
        return search_ != search || !running_ || lost_ || answers_.size() < kMaxHeld;
    });
    if (search_ != search || !running_ || lost_) {
        return false;
    }
    Answer answer;
    answer.result = header.result;
    // The payload is copied, so the caller's buffer is free once Offer returns.
    answer.items.assign(payload, payload + length);
    answers_.push_back(std::move(answer));
    peak_ = std::max(peak_, answers_.size());
    changed_.notify_all();
    return true;
}

int CSearchAnswers::Next(uint32_t ms, Answer* answer) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (!changed_.wait_for(hold, std::chrono::milliseconds(ms),
                           [&] { return !answers_.empty() || lost_; })) {
        return NETERR_TIMEOUT;
    }
    // Reached with an empty queue only when lost_ is set; answers queued before the loss are
    // handed out first.
    if (answers_.empty()) {
        return NETERR_NO_ANSWER;
    }
    *answer = std::move(answers_.front());
    answers_.pop_front();
    changed_.notify_all();  // room for the answer the receive thread holds
    return 0;
}

void CSearchAnswers::End() {
    std::lock_guard<std::mutex> hold(mutex_);
    running_ = false;
    answers_.clear();
    changed_.notify_all();
}

void CSearchAnswers::Wake() {
    std::lock_guard<std::mutex> hold(mutex_);
    // Stays set until the next Begin clears it.
    lost_ = true;
    changed_.notify_all();
}

size_t CSearchAnswers::Peak() {
    std::lock_guard<std::mutex> hold(mutex_);
    return peak_;
}

}  // namespace NETSDK
