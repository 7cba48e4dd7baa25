#include "platform/base/files.h"

#include <unistd.h>

#include <cerrno>

#include "platform/base/clock.h"

namespace platform {

bool RemoveFile(const std::string& path) {
    // 10 ms, doubled each time: 1.27 s in all.
    for (uint32_t wait_ms = 10;; wait_ms *= 2) {
        if (unlink(path.c_str()) == 0 || errno == ENOENT) {
            return true;
        }
        if (errno != EBUSY || wait_ms > 640) {
            return false;
        }
        SleepMs(wait_ms);
    }
}

}  // namespace platform
