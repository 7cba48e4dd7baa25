#include "util/vprocess.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/base/clock.h"

namespace VELDRA {

void v_sleep(uint32_t ms) {
    platform::SleepMs(ms);
}

uint64_t v_tick_us() {
    return static_cast<uint64_t>(platform::TickCount32()) * 1000u;
}

int v_random16() {
    // A private generator, seeded once per process, so that two processes
    // (and the library's discovery requests) do not draw the same sequence.
    static std::mutex lock;
    static unsigned int state = static_cast<unsigned int>(platform::MonotonicMicros()) ^
                                static_cast<unsigned int>(getpid()) << 16;
    std::lock_guard<std::mutex> hold(lock);
    int draw = rand_r(&state) % 32768;
    return static_cast<int>(draw * 65536.0 / 32768.0);
}

}  // namespace VELDRA
