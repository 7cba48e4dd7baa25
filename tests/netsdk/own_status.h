// Figures of this process from /proc, for tests that bound what the library
// holds once its threads have done their work. Thread-safe.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "tests/netsdk/wait_until.h"

namespace netsdk_test {

// A figure of /proc/self/status ("VmRSS", "VmHWM", "VmSize"), in kB; 0 and a
// failure when it is missing.
inline long OwnFigure(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string label = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(label, 0) == 0) {
            return std::atol(line.c_str() + label.size());
        }
    }
    ADD_FAILURE() << "no " << field << " in /proc/self/status";
    return 0;
}

// Makes the resident peak ("VmHWM") start again from what is resident now.
inline void RestartResidentPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    EXPECT_TRUE(clear) << "/proc/self/clear_refs";
}

// The processor time this process has used, in clock ticks.
inline long OwnTicks() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis: state is the 3rd
    // field, user and system time the 14th and 15th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skipped;
    for (int i = 3; i < 14; ++i) {
        fields >> skipped;
    }
    long user = 0;
    long system = 0;
    fields >> user >> system;
    return user + system;
}

// True once the process's threads have used almost no processor time over
// half a second; false when that did not come within timeout_ms.
inline bool WaitUntilIdle(int timeout_ms) {
    constexpr long kIdleTicks = 5;  // of the 50 of one processor
    return WaitUntil(
        [] {
            const long start = OwnTicks();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return OwnTicks() - start <= kIdleTicks;
        },
        timeout_ms);
}

}  // namespace netsdk_test
