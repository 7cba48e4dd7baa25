#include "host/app/signal_watcher.h"

#include <signal.h>
#include <unistd.h>

namespace {

// SIGUSR2 only wakes the watcher when it is to stop.
sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR2);
    return set;
}

}  // namespace

// An ignored signal is discarded before anyone can wait for it: the
// dispositions a parent left are reset first.
void SignalWatcher::BlockSignals() {
    const sigset_t set = WatchedSignals();
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR2}) {
        ::signal(signal, SIG_DFL);
    }
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void SignalWatcher::IgnoreFileSizeSignal() {
    ::signal(SIGXFSZ, SIG_IGN);
}

SignalWatcher::SignalWatcher(std::function<void()> on_signal)
    : on_signal_(std::move(on_signal)), thread_([this] { Watch(); }) {}

SignalWatcher::~SignalWatcher() {
    stopping_ = true;
    kill(getpid(), SIGUSR2);
    thread_.join();
}

void SignalWatcher::Watch() {
    const sigset_t set = WatchedSignals();
    while (!stopping_) {
        int signal = 0;
        if (sigwait(&set, &signal) == 0 && signal != SIGUSR2 && !stopping_) {
            on_signal_();
        }
    }
}
