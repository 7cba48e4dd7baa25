// GThread: a named thread that calls an init function on start, a run
// function in a loop until it is stopped or the function answers non-zero, and
// an unInit function on stop. An exception from any of them is logged to the
// level logger, the thread pauses (1 s unless told otherwise) and logs the
// reboot line; a throwing run function ends the loop. No reboot is run.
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
    static constexpr uint32_t kCrashPauseMs = 1000;

    // The pause after an exception is a seam for tests.
    GThread(const function_holder& runFn, const std::string& name, const function_holder& initFn,
            const function_holder& unInitFn, uint32_t crashPauseMs = kCrashPauseMs);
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
    // Logs the report, pauses, and logs the reboot line with rebootMessage.
    void onException(const std::string& report, const char* rebootMessage) const;

    SNMutex lock_;
    function_holder initFn_;
    function_holder unInitFn_;
    function_holder runFn_;
    const uint32_t crashPauseMs_;
    SafePointer<GThreadInfo> info_;
    bool initCalled_ = false;  // guarded by lock_
};
