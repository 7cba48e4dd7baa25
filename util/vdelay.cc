/*
 * Polls rather than waits: SetDelay stores an interval and a start tick, and IsTimeout compares
 * them with the current tick under the delay's lock.
 */
#include "util/vdelay.h"

#include "platform/base/clock.h"

namespace VELDRA {

CVDelay::CVDelay(CVLock::Creation lock)
    : start_tick_(platform::TickCount32()), lock_(CVLock::kMutex, lock) {}

void CVDelay::SetDelay(uint32_t interval_ms, FirstCheck first) {
    CVAutoLock hold(&lock_);
    interval_ = interval_ms;
    start_tick_ = platform::TickCount32();
    expire_at_once_ = first == kAtOnce;
    armed_ = true;
}

void CVDelay::Cancel() {
    CVAutoLock hold(&lock_);
    armed_ = false;
}

bool CVDelay::IsTimeout() {
    CVAutoLock hold(&lock_);
    if (!armed_) {
        return false;
    }
    // Tested before the interval, so kAtOnce fires once even with kNever. start_tick_ stays as it
    // was, so the interval still runs from SetDelay.
    if (expire_at_once_) {
        expire_at_once_ = false;
        return true;
    }
    if (interval_ == kNever) {
        return false;
    }
    // Unsigned difference: correct across the 32-bit tick wrap.
    return platform::TickCount32() - start_tick_ >= interval_;
}

void CVDelay::Reset() {
    uint32_t now = platform::TickCount32();
    CVAutoLock hold(&lock_);
    start_tick_ = now;
}

}  // namespace VELDRA
