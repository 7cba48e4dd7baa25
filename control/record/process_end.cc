/*
 * Fixes one deadline at its first use and turns a deadline into the milliseconds left.
 */
#include "control/record/process_end.h"

#include <algorithm>

namespace record {

EndClock::time_point ProcessEndDeadline() {
    static const EndClock::time_point deadline =
        EndClock::now() + std::chrono::milliseconds(kProcessEndWaitMs);
    return deadline;
}

uint32_t MsUntil(EndClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - EndClock::now()).count();
    // A passed deadline gives a negative count, which the cast alone would wrap into a huge wait.
    return static_cast<uint32_t>(std::clamp<int64_t>(left, 0, UINT32_MAX - 1));
}

}  // namespace record
