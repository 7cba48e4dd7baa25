/*
 * Decides under one lock whether an action may run now, from a one-time pass, two special
 * intervals and the tick of the last timed run.
 */
#include "control/base/interval_gate.h"

#include "platform/base/clock.h"

void IntervalGate::SetInterval(uint32_t interval_ms) {
    std::lock_guard<std::mutex> hold(lock_);
    interval_ = interval_ms;
}

void IntervalGate::SetFirstPass(bool first_pass) {
    std::lock_guard<std::mutex> hold(lock_);
    first_pass_ = first_pass;
}

bool IntervalGate::MayRun() {
    std::lock_guard<std::mutex> hold(lock_);
    if (first_pass_) {
        // The pass is used up without touching last_tick_, so it does not restart the interval.
        first_pass_ = false;
        return true;
    }
    if (interval_ == kNever) {
        return false;
    }
    if (interval_ == 0) {
        return true;
    }
    const uint32_t now = platform::TickCount32();
    // Unsigned subtraction survives the tick's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. An elapsed
    // time equal to the interval is still refused.
    if (now - last_tick_ <= interval_) {
        return false;
    }
    last_tick_ = now;
    return true;
}
