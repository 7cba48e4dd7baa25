// SNThread: base of the player library's worker threads. A subclass supplies
// run(), whose first action is notifyStarted(); start() returns once the body
// has reached that point (or ended). The base sends no stop request: each
// subclass sets its own stop flag and then calls stop(), which only waits.
//
// start, stop, join and the destructor run on the owner's thread (never on the
// thread itself); run and notifyStarted on the new thread; isRunning,
// exitCode and threadId on any thread. A subclass must stop its thread in its
// own destructor, before its members and run() go away.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "player/technic/sn_mutex.h"

namespace platform {
class Thread;
class Event;
}  // namespace platform

class SNThread {
public:
    SNThread();
    virtual ~SNThread();
    SNThread(const SNThread&) = delete;
    SNThread& operator=(const SNThread&) = delete;

    // 0, -5 when running already, -2 when the system refuses a thread.
    int start();
    // Waits up to stopPollMs() for run() to end, then without limit; answers
    // join's result (-4 when it had ended by then).
    int stop();
    // 0 after waiting for a running thread, -4 when none was running.
    int join();
    bool isRunning();
    // 0 while running, else what run() returned last.
    int exitCode();
    unsigned threadId() const { return threadId_; }

    void setName(const std::string& name) { name_ = name; }
    const std::string& name() const { return name_; }

protected:
    virtual int run() = 0;
    // Called by run() on the new thread: lets start() return.
    void notifyStarted();

private:
    static constexpr uint32_t kStopPollMs = 5000;

    void threadMain();

    SNMutex stateLock_;
    SNMutex startLock_;
    SNMutex handshakeLock_;
    std::unique_ptr<platform::Thread> handle_;
    // Set once the new thread holds handshakeLock_, so start() cannot take it
    // first and return before the body has begun.
    std::unique_ptr<platform::Event> handshakeTaken_;
    std::unique_ptr<platform::Event> ended_;
    bool running_ = false;  // guarded by stateLock_
    int result_ = 0;        // guarded by stateLock_
    std::atomic<unsigned> threadId_{0};
    std::string name_;
};
