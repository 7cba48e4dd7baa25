#include "player/api/deferred_release.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "player/api/player_instance.h"
#include "player/api/player_port.h"
#include "player/decode/engine_thread.h"
#include "player/technic/exit_registry.h"
#include "player/technic/sn_object.h"
#include "player/technic/sn_thread.h"

namespace {

using Work = std::function<void()>;

thread_local int t_exportCalls = 0;
thread_local std::vector<Work> t_afterExport;

// Does what it is given, one piece after the other, on a thread of its own.
class ReleaseThread : public SNThread, public SNObject {
public:
    // Made and started by the first call.
    static ReleaseThread& instance();
    // Null until the first call.
    static ReleaseThread* existing() { return created_; }

    // Finishes what is queued, then ends.
    ~ReleaseThread() override;
    void post(Work work);
    // Nothing queued and nothing being done.
    bool idle();

protected:
    int run() override;

private:
    ReleaseThread() { setName("ReleaseThread"); }

    static inline std::atomic<ReleaseThread*> created_{nullptr};

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Work> queue_;
    bool working_ = false;
    bool ending_ = false;
};

ReleaseThread& ReleaseThread::instance() {
    static ReleaseThread* const thread = [] {
        auto* made = new ReleaseThread();
        made->start();
        deleteAtExit(made);
        created_ = made;
        return made;
    }();
    return *thread;
}

ReleaseThread::~ReleaseThread() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        ending_ = true;
    }
    changed_.notify_all();
    stop();
    created_ = nullptr;
}

void ReleaseThread::post(Work work) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        queue_.push_back(std::move(work));
    }
    changed_.notify_all();
}

bool ReleaseThread::idle() {
    std::lock_guard<std::mutex> hold(lock_);
    return queue_.empty() && !working_;
}

int ReleaseThread::run() {
    notifyStarted();
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return ending_ || !queue_.empty(); });
        if (queue_.empty()) {
            return 0;
        }
        Work work = std::move(queue_.front());
        queue_.pop_front();
        working_ = true;
        hold.unlock();
        try {
            work();
        } catch (...) {
            // A failed close leaks its player rather than ending the process.
        }
        hold.lock();
        working_ = false;
    }
}

void closeAndDelete(PlayerInstance* player) {
    player->close();
    delete player;
}

bool insideAnotherExport() {
    return t_exportCalls > 1;
}

}  // namespace

ExportCall::ExportCall() {
    ++t_exportCalls;
}

ExportCall::~ExportCall() {
    if (--t_exportCalls > 0) {
        return;
    }
    while (!t_afterExport.empty()) {
        Work work = std::move(t_afterExport.front());
        t_afterExport.erase(t_afterExport.begin());
        try {
            work();
        } catch (...) {
            // As on the release thread: nothing leaves an export.
        }
    }
}

void releasePlayer(PlayerInstance* player) {
    if (insideAnotherExport()) {
        t_afterExport.push_back([player] { releasePlayer(player); });
    } else if (onEngineThread()) {
        ReleaseThread::instance().post([player] { closeAndDelete(player); });
    } else {
        closeAndDelete(player);
    }
}

void releasePort(PlayerPort* port) {
    ReleaseThread* releasing = ReleaseThread::existing();
    if (insideAnotherExport()) {
        t_afterExport.push_back([port] { releasePort(port); });
    } else if (onEngineThread() || (releasing && !releasing->idle())) {
        // Behind its player, whose relays may still read the port.
        ReleaseThread::instance().post([port] { delete port; });
    } else {
        delete port;
    }
}
