/*
 * Averages by weight instead of storing samples, carrying each division's remainder into the next
 * sum.
 */
#include "player/decode/smoothing_filter.h"

#include <algorithm>

#include "player/decode/clock_math.h"

using clock_math::Wide;

void SmoothingFilter::add(int64_t x) {
    // Places not yet filled count as the new sample: at depth 4, 100 gives 100, then 200 gives (3
    // * 200 + 100) / 4 = 175.
    const int d = std::min(depth_ - 1, count_);
    const Wide total = Wide(depth_ - d) * x + Wide(d) * value_ + remainder_;
    value_ = clock_math::clamp(total / depth_);
    remainder_ = static_cast<int64_t>(total % depth_);
    if (count_ < depth_) {
        ++count_;
    }
}

void SmoothingFilter::setDepth(int depth) {
    depth = std::max(depth, 1);
    const Wide total = Wide(value_) * depth_ + remainder_;
    value_ = clock_math::clamp(total / depth);
    remainder_ = static_cast<int64_t>(total % depth);
    depth_ = depth;
}

void SmoothingFilter::clear() {
    value_ = 0;
    remainder_ = 0;
    count_ = 0;
}
