#include "control/record/copy_sweeper.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <map>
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
    std::set<std::string> asked;         // lock
    std::deque<std::string> queue;       // lock: to sweep now
    std::set<std::string> held_back;     // lock: asked, to sweep once not held
    std::map<std::string, int> holds;    // lock: the recordings writing in each folder
    std::string sweeping;                // lock: the folder of the sweep under way
    bool running = false;                // lock: the thread takes what is queued
    bool ending = false;                 // lock
    std::atomic<bool> stop{false};       // the sweeper ends
    std::atomic<bool> interrupt{false};  // the sweep under way stops
};

uint32_t CopySweeper::State::SweepQueued() {
    std::unique_lock<std::mutex> guard(lock);
    while (!queue.empty() && !stop) {
        const std::string folder = std::move(queue.front());
        queue.pop_front();
        sweeping = folder;
        interrupt = false;
        guard.unlock();
        SweepStaleCopies(folder, &interrupt);
        guard.lock();
        sweeping.clear();
        if (interrupt && !stop) {
            // A recording began there meanwhile: swept again once none writes there.
            if (holds.count(folder) != 0) {
                held_back.insert(folder);
            } else {
                queue.push_back(folder);
            }
        }
    }
    running = false;
    return 0;
}

CopySweeper::CopySweeper() : state_(std::make_shared<State>()) {}

CopySweeper::~CopySweeper() {
    End(EndClock::now() + std::chrono::milliseconds(kProcessEndWaitMs));
}

void CopySweeper::SweepOnce(const std::string& folder) {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (!state_->ending && state_->asked.insert(folder).second) {
        Queue(folder);
    }
}

void CopySweeper::Queue(const std::string& folder) {
    State& s = *state_;
    if (s.holds.count(folder) != 0) {
        s.held_back.insert(folder);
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

void CopySweeper::Hold(const std::string& folder) {
    State& s = *state_;
    std::lock_guard<std::mutex> guard(s.lock);
    ++s.holds[folder];
    const auto queued = std::find(s.queue.begin(), s.queue.end(), folder);
    if (queued != s.queue.end()) {
        s.queue.erase(queued);
        s.held_back.insert(folder);
    }
    if (s.sweeping == folder) {
        s.interrupt = true;
    }
}

void CopySweeper::Release(const std::string& folder) {
    State& s = *state_;
    std::lock_guard<std::mutex> guard(s.lock);
    const auto held = s.holds.find(folder);
    if (held == s.holds.end() || --held->second > 0) {
        return;
    }
    s.holds.erase(held);
    if (s.held_back.erase(folder) != 0 && !s.ending) {
        Queue(folder);
    }
}

bool CopySweeper::End(EndClock::time_point deadline) {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->ending = true;  // thread_ is End's from here on
        state_->stop = true;
        state_->interrupt = true;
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

FolderWrites::FolderWrites(const std::string& path) : folder_(FolderOf(path)) {
    ProcessSweeper().Hold(folder_);
}

FolderWrites::~FolderWrites() {
    ProcessSweeper().Release(folder_);
}

}  // namespace record
