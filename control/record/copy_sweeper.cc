#include "control/record/copy_sweeper.h"

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>

#include "control/record/hidden_copies.h"
#include "platform/base/event.h"  // kInfinite

namespace record {

// What the sweeper and its thread share: the thread holds it too, so that
// it may outlive a sweeper that could not wait for it.
struct CopySweeper::State {
    // The thread's body: sweeps what is queued until none is left or a stop.
    uint32_t SweepQueued();

    std::mutex lock;
    std::set<std::string> asked;    // lock
    std::deque<std::string> queue;  // lock
    bool running = false;           // lock: the thread takes what is queued
    bool ending = false;            // lock
    std::atomic<bool> stop{false};
};

uint32_t CopySweeper::State::SweepQueued() {
    std::unique_lock<std::mutex> guard(lock);
    while (!queue.empty() && !stop) {
        const std::string folder = std::move(queue.front());
        queue.pop_front();
        guard.unlock();
        SweepStaleCopies(folder, &stop);
        guard.lock();
    }
    running = false;
    return 0;
}

CopySweeper::CopySweeper() : state_(std::make_shared<State>()) {}

CopySweeper::~CopySweeper() {
    End(EndClock::now() + std::chrono::milliseconds(kProcessEndWaitMs));
}

void CopySweeper::SweepOnce(const std::string& folder) {
    State& s = *state_;
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.ending || !s.asked.insert(folder).second) {
        return;
    }
    s.queue.push_back(folder);
    if (s.running) {
        return;
    }
    thread_.Join(platform::kInfinite);  // one that found nothing left, ending
    s.running = thread_.Start([state = state_] { return state->SweepQueued(); }, "CopySweep",
                              platform::StartMode::kRunning);
    if (!s.running) {  // asked again with the folder's next file
        s.queue.clear();
        s.asked.erase(folder);
    }
}

bool CopySweeper::End(EndClock::time_point deadline) {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->ending = true;  // thread_ is End's from here on
        state_->stop = true;
    }
    if (thread_.Join(MsUntil(deadline))) {
        return true;
    }
    thread_.Abandon();
    return false;
}

namespace {

// Never destroyed: a writer may still ask for a sweep while the process ends.
CopySweeper& ProcessSweeper() {
    static CopySweeper* const sweeper = [] {
        std::atexit([] { ProcessSweeper().End(ProcessEndDeadline()); });
        return new CopySweeper;
    }();
    return *sweeper;
}

}  // namespace

void SweepFolderOnce(const std::string& path) {
    ProcessSweeper().SweepOnce(FolderOf(path));
}

}  // namespace record
