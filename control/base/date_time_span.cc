/*
 * Subtracts two date-time values on a linear day scale and turns the resulting span into whole
 * milliseconds that fit an int32_t.
 */
#include "control/base/date_time_span.h"

#include <cmath>
#include <limits>

namespace {

// The date as a linear day count: the time of day of a negative date counts forward.
double Linear(double date) {
    // For -1.25, day -1 plus a quarter day forward, this gives 2 * -1 + 1.25 = -0.75, so plain
    // subtraction works across day zero.
    return date >= 0 ? date : 2 * std::ceil(date) - date;
}

}  // namespace

CVDateTimeSpan CVDateTimeSpan::Difference(const VELDRA::CVDateTime& a,
                                          const VELDRA::CVDateTime& b) {
    using VELDRA::CVDateTime;
    if (a.GetStatus() == CVDateTime::kNull || b.GetStatus() == CVDateTime::kNull) {
        return CVDateTimeSpan(0.0, kNull);
    }
    if (a.GetStatus() == CVDateTime::kInvalid || b.GetStatus() == CVDateTime::kInvalid) {
        return CVDateTimeSpan(0.0, kInvalid);
    }
    return CVDateTimeSpan(Linear(a.GetValue()) - Linear(b.GetValue()), kValid);
}

int32_t CVDateTimeSpan::GetTotalMilliseconds() const {
    // The tiny addend lifts a product that binary fractions left just under a whole number, such
    // as 4.9999999, before trunc cuts it to 4.
    const double ms = std::trunc(days_ * 24 * 60 * 60 * 1000 + 5.787037037037037e-06);
    if (std::isnan(ms)) {
        return 0;
    }
    // Compared as doubles first, since casting an out-of-range double to int32_t is undefined.
    if (ms >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (ms <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(ms);
}
