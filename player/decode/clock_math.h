// Saturating 64-bit arithmetic for clock values. Time stamps come from
// devices and callers and may be anything; sums and scaled differences are
// computed wide and clamped instead of overflowing.
#pragma once

#include <cstdint>
#include <limits>

namespace clock_math {

using Wide = __int128;

inline int64_t clamp(Wide v) {
    constexpr Wide kMax = std::numeric_limits<int64_t>::max();
    constexpr Wide kMin = std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v > kMax ? kMax : v < kMin ? kMin : v);
}

inline int64_t add(int64_t a, int64_t b) {
    return clamp(Wide(a) + b);
}

inline int64_t sub(int64_t a, int64_t b) {
    return clamp(Wide(a) - b);
}

// a × mul / div, truncating; div must not be 0.
inline int64_t scale(int64_t a, int64_t mul, int64_t div) {
    return clamp(Wide(a) * mul / div);
}

}  // namespace clock_math
