// GThread: a named thread that calls an init function on start, a run
// function in a loop until it is stopped or the function answers non-zero, and
// an unInit function on stop. An exception from any of them is logged to the
// level logger; a failing run function ends the loop (nothing else is done).
//
// start and stop run on owner threads (serialised by the object's lock), the
// loop on its own thread; never call stop from inside the run function.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "player/technic/function_holder.h"
#include "player/technic/safe_pointer.h"
#include "player/technic/sn_mutex.h"
#include "player/technic/sn_thread.h"

struct GThreadInfo {
    static constexpr int kRunning = 1;
    static constexpr int kStopped = 2;

    std::atomic<uint32_t> threadId{0};
    std::atomic<int> state{kStopped};
    std::string name;
};

class GThread : public SNThread {
public:
    GThread(const function_holder& runFn, const std::string& name, const function_holder& initFn,
            const function_holder& unInitFn);
    ~GThread() override;

    // True when the loop runs afterwards (also when it ran already).
    bool start();
    // False when the unInit function failed or threw; the loop has ended anyway.
    bool stop();

    const SafePointer<GThreadInfo>& info() const { return info_; }

protected:
    int run() override;

private:
    std::string label(uint32_t id) const;
    static void logThreadCrash(const std::string& message);

    SNMutex lock_;
    function_holder initFn_;
    function_holder unInitFn_;
    function_holder runFn_;
    SafePointer<GThreadInfo> info_;
    bool initCalled_ = false;  // guarded by lock_
};
