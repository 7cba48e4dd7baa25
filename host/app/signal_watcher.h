// Ends the program on SIGTERM, SIGINT and SIGHUP the orderly way: a thread
// waits for them and calls the handler, which asks the main dialog to close.
// BlockSignals must run first in main, before any other thread exists, so
// that no thread takes these signals by their default action.
// IgnoreFileSizeSignal too: a write past the user's file-size limit then
// fails (EFBIG) where SIGXFSZ would end the program, so that a recording that
// reaches the limit ends as on a full disk while every page goes on.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

class SignalWatcher {
public:
    static void BlockSignals();
    static void IgnoreFileSizeSignal();

    explicit SignalWatcher(std::function<void()> on_signal);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    void Watch();

    std::function<void()> on_signal_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
