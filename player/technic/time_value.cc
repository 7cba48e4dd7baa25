/*
 * Reads the millisecond tick as seconds and microseconds, and turns such values back into
 * milliseconds for sleeping.
 */
#include "player/technic/time_value.h"

#include <algorithm>

#include "platform/base/clock.h"

TimeValue::TimeValue(int32_t seconds, int32_t microseconds)
    : seconds_(std::max(seconds, 0)), microseconds_(std::max(microseconds, 0)) {}

TimeValue TimeValue::now() {
    uint32_t ticks = platform::TickCount32();
    // Tick 12345 becomes 12 s and 345000 µs; the largest tick gives 4294967 s, which fits int32_t.
    return TimeValue(static_cast<int32_t>(ticks / 1000),
                     static_cast<int32_t>((ticks % 1000) * 1000));
}

int64_t TimeValue::milliseconds() const {
    // Widened before multiplying: 3000000 s is 3000000000 ms, more than int32_t holds.
    return static_cast<int64_t>(seconds_) * 1000 + microseconds_ / 1000;
}

void TimeValue::sleepFor(const TimeValue& duration) {
    int64_t ms = duration.milliseconds();
    while (ms > 0) {
        // Those 3000000000 ms go as 2147483647 and then 852516353; a duration below 1 ms does not
        // sleep at all.
        uint32_t step = static_cast<uint32_t>(std::min<int64_t>(ms, 0x7FFFFFFF));
        platform::SleepMs(step);
        ms -= step;
    }
}
