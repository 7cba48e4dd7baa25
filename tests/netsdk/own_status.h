// Memory figures of this process from /proc, for tests that bound what the
// library holds. Thread-safe.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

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

}  // namespace netsdk_test
