/*
 * Passes search answers from one thread to another through a locked queue and an event. Offer
 * copies a payload in and signals while a search is open; Next takes the oldest answer or sleeps
 * until signalled. Begin must come first, since it opens the queue and clears a loss left by an
 * earlier Wake.
 */
#include "netsdk/search_answers.h"

#include <chrono>

#include "netsdk/olvnetsdk.h"

namespace NETSDK {

void CSearchAnswers::Begin() {
    VELDRA::CVAutoLock hold(&lock_);
    answers_.clear();
    running_ = true;
    lost_ = false;
    arrived_.Reset();
}

bool CSearchAnswers::Offer(const DeviceMessageHeader& header, const uint8_t* payload,
                           uint32_t length) {
    VELDRA::CVAutoLock hold(&lock_);
    if (!running_) {
        return false;
    }
    Answer answer;
    answer.result = header.result;
    answer.items.assign(payload, payload + length);
    answers_.push_back(std::move(answer));
    arrived_.Set();
    return true;
}

int CSearchAnswers::Next(uint32_t ms, Answer* answer) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        {
            VELDRA::CVAutoLock hold(&lock_);
            // Tested before lost_, so answers queued before the connection was lost are still
            // handed out.
            if (!answers_.empty()) {
                *answer = std::move(answers_.front());
                answers_.pop_front();
                return 0;
            }
            if (lost_) {
                return NETERR_NO_ANSWER;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The remainder is cut to whole milliseconds, so 0.6 ms left counts as 0 and times out.
        if (left <= 0) {
            return NETERR_TIMEOUT;
        }
        arrived_.Wait(static_cast<uint32_t>(left));
    }
}

void CSearchAnswers::End() {
    VELDRA::CVAutoLock hold(&lock_);
    running_ = false;
    answers_.clear();
}

void CSearchAnswers::Wake() {
    VELDRA::CVAutoLock hold(&lock_);
    lost_ = true;
    arrived_.Set();
}

}  // namespace NETSDK
