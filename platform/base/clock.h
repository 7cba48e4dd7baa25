// Clocks: the wrapping 32-bit millisecond tick, a monotonic microsecond clock,
// local wall time with milliseconds, and sleep. Tests may install a manual
// clock that the tick and the microsecond clock then read.
//
// Thread-safe. InstallClock is meant for test set-up, before the code under
// test runs, and must be undone before the installed clock is destroyed.
#pragma once

#include "platform/base/export.h"

#include <atomic>
#include <cstdint>

namespace platform {

class PLATFORM_EXPORT Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t NowMicros() = 0;  // monotonic
};

// A clock that moves only when told to.
class ManualClock : public Clock {
public:
    explicit ManualClock(uint64_t start_micros = 0) : now_(start_micros) {}
    uint64_t NowMicros() override { return now_.load(); }
    void Advance(uint64_t micros) { now_ += micros; }
    void Set(uint64_t micros) { now_ = micros; }

private:
    std::atomic<uint64_t> now_;
};

// Installs a clock (null restores the real one); answers the previous one.
PLATFORM_EXPORT Clock* InstallClock(Clock* clock);

// Monotonic microseconds since an arbitrary origin.
PLATFORM_EXPORT uint64_t MonotonicMicros();
// The system's millisecond tick: wraps every 2^32 ms (about 49.7 days).
PLATFORM_EXPORT uint32_t TickCount32();

struct LocalTime {
    int year, month, day;  // month 1-12, day 1-31
    int hour, minute, second, millisecond;
    int weekday;  // 0 = Sunday
};
PLATFORM_EXPORT LocalTime LocalTimeNow();

PLATFORM_EXPORT void SleepMs(uint32_t ms);

}  // namespace platform
