/*
 * Runs three supplied functions around one thread: init on the thread that calls start, the run
 * function again and again on the new thread, and unInit on the thread that calls stop. The atomic
 * state links the two sides: start sets it to running, the loop tests it before each call, and
 * stop or the end of the loop sets it to stopped. initCalled_ lets unInit run at most once after
 * start has tried init.
 */
#include "player/technic/gthread.h"

#include <exception>

#include "platform/base/clock.h"
#include "platform/base/thread.h"
#include "player/technic/level_logger.h"
#include "player/technic/startup_objects.h"
#include "player/technic/text_conversion.h"

GThread::GThread(const function_holder& runFn, const std::string& name,
                 const function_holder& initFn, const function_holder& unInitFn,
                 uint32_t crashPauseMs)
    : initFn_(initFn),
      unInitFn_(unInitFn),
      runFn_(runFn),
      crashPauseMs_(crashPauseMs),
      info_(new GThreadInfo()) {
    info_->name = name;
    setName(name);
}

GThread::~GThread() {
    // Stopped here, while the functions and info_ that run uses still exist; this also calls
    // unInit if an init attempt has not been matched yet.
    stop();
}

std::string GThread::label(uint32_t id) const {
    return "(" + info_->name + "," + numberToText(static_cast<int>(id)) + ")";
}

void GThread::logThreadCrash(const std::string& message) {
    levelLogger().log(2, "Thread crush", "[gthread.cc:" + numberToText(__LINE__) + "]" + message);
}

// The reboot step of a device build ran a script from a folder anyone may
// write to; here it only leaves its line in the library's log.
void GThread::onException(const std::string& report, const char* rebootMessage) const {
    logThreadCrash(report);
    platform::SleepMs(crashPauseMs_);
    levelLogger().log(2, "Reboot", rebootMessage);
}

bool GThread::start() {
    ScopedLock hold(lock_);
    if (isRunning()) {
        return true;
    }
    uint32_t caller = platform::CurrentThreadId();
    // Set before init runs, so a later stop calls unInit even when init failed or threw.
    initCalled_ = true;
    int result;
    try {
        result = initFn_();
    } catch (const std::exception& e) {
        onException(label(caller) + " : init exception,massage[" + e.what() + "]",
                    "GThread setup exception.");
        return false;
    }
    if (result != 0) {
        logThreadCrash(label(caller) + " : init failed. result= " + numberToText(result));
        return false;
    }
    // Must come before the launch: run tests the state first and would otherwise end without
    // calling runFn_ once.
    info_->state = GThreadInfo::kRunning;
    if (SNThread::start() != 0) {
        info_->state = GThreadInfo::kStopped;
        return false;
    }
    return true;
}

bool GThread::stop() {
    ScopedLock hold(lock_);
    // The loop looks at this only between two calls of runFn_.
    info_->state = GThreadInfo::kStopped;
    SNThread::stop();
    if (!initCalled_) {
        return true;
    }
    // Cleared before the call, so a second stop does not repeat unInit even if it fails or throws
    // here.
    initCalled_ = false;
    try {
        int result = unInitFn_();
        if (result != 0) {
            logThreadCrash(label(info_->threadId) +
                           " : unInit failed,result=" + numberToText(result));
            return false;
        }
    } catch (const std::exception& e) {
        onException(label(info_->threadId) + " : unInit exception,massage[" + e.what() + "]",
                    "GThread teardown exception.");
        return false;
    }
    return true;
}

int GThread::run() {
    notifyStarted();
    info_->threadId = platform::CurrentThreadId();
    try {
        while (info_->state == GThreadInfo::kRunning) {
            if (runFn_() != 0) {
                break;
            }
        }
    } catch (const std::exception& e) {
        onException(label(info_->threadId) + " : crush ,message[" + e.what() + "]",
                    "GThread running exception.");
    } catch (...) {
        onException(label(info_->threadId) + " : crush ,message[unknown exception]",
                    "GThread running exception.");
    }
    // Needed for the ends that stop did not ask for, a non-zero answer or an exception, so that
    // info() shows them.
    info_->state = GThreadInfo::kStopped;
    return 0;
}
