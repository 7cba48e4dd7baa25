/*
 * Reads time through one replaceable clock pointer: TickCount32 derives from MonotonicMicros, so
 * both follow an installed clock. LocalTimeNow and SleepMs ask the system directly and do not.
 */
#include "platform/base/clock.h"

#include <time.h>

namespace platform {
namespace {

class SystemClock : public Clock {
public:
    uint64_t NowMicros() override {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000000u +
               static_cast<uint64_t>(ts.tv_nsec) / 1000u;
    }
};

SystemClock g_system_clock;
std::atomic<Clock*> g_clock{&g_system_clock};

}  // namespace

Clock* InstallClock(Clock* clock) {
    Clock* previous = g_clock.exchange(clock ? clock : &g_system_clock);
    // The built-in clock is reported as null, so passing the answer back to InstallClock restores
    // the earlier state.
    return previous == &g_system_clock ? nullptr : previous;
}

uint64_t MonotonicMicros() {
    return g_clock.load()->NowMicros();
}

uint32_t TickCount32() {
    // The cast makes the wrap: 4294967296 ms becomes 0. Unsigned subtraction of two ticks still
    // gives the right span across it.
    return static_cast<uint32_t>(MonotonicMicros() / 1000u);
}

LocalTime LocalTimeNow() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts;
    localtime_r(&ts.tv_sec, &parts);
    return LocalTime{parts.tm_year + 1900,
                     parts.tm_mon + 1,
                     parts.tm_mday,
                     parts.tm_hour,
                     parts.tm_min,
                     parts.tm_sec,
                     static_cast<int>(ts.tv_nsec / 1000000),
                     parts.tm_wday};
}

void SleepMs(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal ends nanosleep early with the remaining time in ts, so the loop sleeps just the
    // rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

}  // namespace platform
