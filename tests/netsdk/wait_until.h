// Waiting for a condition that another thread or process brings about.
// Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace netsdk_test {

// True once done answers true; false when timeout_ms passed first.
inline bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace netsdk_test
