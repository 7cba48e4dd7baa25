// An interval timer on the wrapping millisecond tick.
//
// Thread-safe when made with its lock; without it the owner serialises calls.
#pragma once

#include <cstdint>

#include "util/vlock.h"

namespace VELDRA {

class CVDelay {
public:
    static constexpr uint32_t kNever = 0xFFFFFFFFu;

    enum FirstCheck { kAfterInterval, kAtOnce };

    // A delay without a lock is for one thread only.
    explicit CVDelay(CVLock::Creation lock = CVLock::kCreateNow);
    virtual ~CVDelay() = default;

    // Arms the timer from now; kAtOnce makes the next IsTimeout true once.
    void SetDelay(uint32_t interval_ms, FirstCheck first = kAfterInterval);
    void Cancel();
    // True once the interval has passed since the start; keeps answering true
    // until Reset or SetDelay. Never disarms.
    bool IsTimeout();
    // Restarts the interval from now.
    void Reset();

private:
    uint32_t interval_ = 0;
    uint32_t start_tick_;
    bool armed_ = false;
    bool expire_at_once_ = false;
    CVLock lock_;
};

}  // namespace VELDRA
