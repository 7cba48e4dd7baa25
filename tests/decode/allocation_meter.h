// Test helper: what the process allocates, on any thread, while a meter
// runs: the largest single block and the sum of all blocks. It reads the
// sanitizer's allocation hooks (the suite is built with AddressSanitizer);
// without them available() is false. One meter at a time.
#pragma once

#include <cstddef>

namespace decode_test {

class AllocationMeter {
public:
    AllocationMeter();
    ~AllocationMeter();
    AllocationMeter(const AllocationMeter&) = delete;
    AllocationMeter& operator=(const AllocationMeter&) = delete;

    static bool available();
    size_t largest() const;
    size_t total() const;
};

}  // namespace decode_test
