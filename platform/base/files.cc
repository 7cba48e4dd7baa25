#include "platform/base/files.h"

#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/clock.h"

namespace platform {

namespace {

// Tries change() until it succeeds or fails otherwise than with EBUSY; 10 ms
// apart at first, doubled each time: 1.27 s in all.
template <class Change>
bool RetryWhileBusy(Change change) {
    for (uint32_t wait_ms = 10;; wait_ms *= 2) {
        if (change()) {
            return true;
        }
        if (errno != EBUSY || wait_ms > 640) {
            return false;
        }
        SleepMs(wait_ms);
    }
}

}  // namespace

bool RemoveFile(const std::string& path) {
    return RetryWhileBusy([&path] { return unlink(path.c_str()) == 0 || errno == ENOENT; });
}

bool RenameFile(const std::string& from, const std::string& to) {
    return RetryWhileBusy([&] { return rename(from.c_str(), to.c_str()) == 0; });
}

}  // namespace platform
