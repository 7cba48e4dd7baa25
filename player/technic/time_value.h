// TimeValue: seconds and microseconds, for pacing loops and sleeping.
// A value type; the tick clock it reads may be replaced in tests
// (platform::InstallClock).
#pragma once

#include <cstdint>

class TimeValue {
public:
    TimeValue() = default;
    // Negative parts become 0; microseconds are not carried into seconds.
    TimeValue(int32_t seconds, int32_t microseconds);

    // The wrapping 32-bit millisecond tick as seconds and microseconds.
    static TimeValue now();
    static void sleepFor(const TimeValue& duration);

    int32_t seconds() const { return seconds_; }
    int32_t microseconds() const { return microseconds_; }
    // seconds × 1000 + microseconds / 1000.
    int64_t milliseconds() const;

private:
    int32_t seconds_ = 0;
    int32_t microseconds_ = 0;
};
