// Automation dates: days since 1899-12-30 00:00, the fraction being the time
// of day. Before that origin the whole part counts backwards while the
// fraction still counts forwards (-1.25 is 1899-12-29 06:00).
//
// Thread-safe.
#pragma once

#include "platform/base/clock.h"
#include "platform/base/export.h"

namespace platform::com {

// The date of a calendar time (weekday is not read).
PLATFORM_EXPORT double OleDateFrom(const LocalTime& time);

}  // namespace platform::com
