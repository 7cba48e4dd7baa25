// An interlocked 32-bit counter; the transports keep their reference counts
// in it. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>

namespace VELDRA {

class CVAtomic {
public:
    CVAtomic() = default;
    virtual ~CVAtomic() = default;
    CVAtomic(const CVAtomic&) = delete;
    CVAtomic& operator=(const CVAtomic&) = delete;

    // Each answers the new value.
    int32_t Increment() { return value_.fetch_add(1) + 1; }
    int32_t Decrement() { return value_.fetch_sub(1) - 1; }
    // Answers the previous value.
    int32_t Exchange(int32_t value) { return value_.exchange(value); }
    int32_t GetValue() const { return value_.load(); }

private:
    std::atomic<int32_t> value_{0};
};

}  // namespace VELDRA
