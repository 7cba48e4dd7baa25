/*
 * Plans a pass in two steps: sortByDue drops empty queues and orders the rest, then waitFor, which
 * needs that order, sizes the wait.
 */
#include "player/decode/schedule_plan.h"

#include <algorithm>

namespace schedule {

std::vector<Entry> sortByDue(const std::vector<Entry>& entries) {
    std::vector<Entry> sorted;
    for (const Entry& e : entries) {
        if (e.due != kEmpty) {
            sorted.push_back(e);
        }
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Entry& a, const Entry& b) { return a.due < b.due; });
    return sorted;
}

Wait waitFor(const std::vector<Entry>& sorted) {
    int dueNow = 0;
    size_t i = 0;
    for (; i < sorted.size() && sorted[i].due == 0 && !sorted[i].paused; ++i) {
        ++dueNow;
    }
    Wait wait;
    int taken = 0;
    // Each gap is measured from the previous member: dues 12, 15, 30 group 12 and 15, so ms is 15
    // + 5 * (0 - 2 + 1) = 10.
    for (; i < sorted.size() && !sorted[i].paused; ++i) {
        if (taken > 0 && sorted[i].due - wait.last > kGroupSpan) {
            break;
        }
        wait.last = sorted[i].due;
        ++taken;
    }
    if (wait.last != 0) {
        wait.ms = wait.last + kGroupSpan * (dueNow - taken + 1);
    }
    return wait;
}

}  // namespace schedule
