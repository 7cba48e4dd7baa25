// The control's interlocked 32-bit counter (user counts of sessions and
// preview slots). Not the utility library's class of the same role.
//
// Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>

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
    int32_t Value() const { return value_.load(); }

private:
    std::atomic<int32_t> value_{0};
};
