// SmoothingFilter: an integer running average over `depth` samples that keeps
// its division remainder, so that it converges exactly.
//
// A value type; its owner (the clock) guards it.
#pragma once

#include <cstdint>

class SmoothingFilter {
public:
    explicit SmoothingFilter(int depth) : depth_(depth < 1 ? 1 : depth) {}

    void add(int64_t x);
    // Keeps the averaged value; depths below 1 count as 1.
    void setDepth(int depth);
    // Value, remainder and count 0; the depth stays.
    void clear();

    int64_t value() const { return value_; }
    int depth() const { return depth_; }
    int count() const { return count_; }

private:
    int64_t value_ = 0;
    int64_t remainder_ = 0;
    int count_ = 0;
    int depth_;
};
