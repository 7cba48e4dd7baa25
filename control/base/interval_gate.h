// Lets an action run at most once per interval (the .dat reader's pacing).
// The interval is in milliseconds of the system tick; 0xFFFFFFFF never runs,
// 0 always runs; a set first-pass flag lets the next call run at once.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>

class IntervalGate {
public:
    static constexpr uint32_t kNever = 0xFFFFFFFF;

    IntervalGate() = default;
    virtual ~IntervalGate() = default;
    IntervalGate(const IntervalGate&) = delete;
    IntervalGate& operator=(const IntervalGate&) = delete;

    void SetInterval(uint32_t interval_ms);
    void SetFirstPass(bool first_pass);
    // True when the action may run now; a run with an interval restarts it.
    bool MayRun();

private:
    std::mutex lock_;
    uint32_t interval_ = kNever;  // lock_
    uint32_t last_tick_ = 0;      // lock_
    bool first_pass_ = false;     // lock_
};
