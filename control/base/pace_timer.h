// What a paced thread waits on between its frames. The system's timer waits
// on an auto-reset event that Wake signals; a test gives a timer of its own
// that only counts the time asked for, so pacing is measured without sleeping.
//
// Thread-safe: the paced thread waits, any thread wakes it.
#pragma once

#include <cstdint>

#include "platform/base/event.h"

class PaceTimer {
public:
    virtual ~PaceTimer() = default;
    // Waits up to ms, less when woken.
    virtual void Wait(uint32_t ms) = 0;
    // Ends the current wait, or the next one when none is running.
    virtual void Wake() = 0;
};

class SystemPaceTimer final : public PaceTimer {
public:
    void Wait(uint32_t ms) override { event_.Wait(ms); }
    void Wake() override { event_.Set(); }

private:
    platform::Event event_{platform::ResetPolicy::kAuto, false};
};
