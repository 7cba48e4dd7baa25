#include "platform/base/files.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/base/clock.h"

namespace platform {

namespace {

// The waits between tries: 10 ms at first, doubled each time up to 640 ms,
// until they add up to the budget: 8 tries in 1.27 s, or 14 in 5.11 s.
constexpr uint32_t kFirstWaitMs = 10;
constexpr uint32_t kLongestWaitMs = 640;
constexpr uint32_t kBriefBudgetMs = 1270;
constexpr uint32_t kLongBudgetMs = 5110;

// Tries change() until it succeeds, fails otherwise than with EBUSY, or the
// waits have used the budget.
template <class Change>
bool RetryWhileBusy(BusyWait wait, Change change) {
    const uint32_t budget_ms = wait == BusyWait::kBrief ? kBriefBudgetMs : kLongBudgetMs;
    uint32_t waited_ms = 0;
    for (uint32_t wait_ms = kFirstWaitMs;; wait_ms = std::min(2 * wait_ms, kLongestWaitMs)) {
        if (change()) {
            return true;
        }
        if (errno != EBUSY || waited_ms >= budget_ms) {
            return false;
        }
        SleepMs(wait_ms);
        waited_ms += wait_ms;
    }
}

}  // namespace

bool RemoveFile(const std::string& path) {
    return RetryWhileBusy(BusyWait::kBrief,
                          [&path] { return unlink(path.c_str()) == 0 || errno == ENOENT; });
}

bool RenameFile(const std::string& from, const std::string& to, BusyWait wait) {
    return RetryWhileBusy(wait, [&] { return rename(from.c_str(), to.c_str()) == 0; });
}

}  // namespace platform
