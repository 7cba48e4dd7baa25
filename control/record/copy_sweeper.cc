#include "control/record/copy_sweeper.h"

#include "control/record/hidden_copies.h"
#include "platform/base/event.h"

namespace record {

CopySweeper::~CopySweeper() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ending_ = true;
    }
    stop_ = true;
    thread_.Join(platform::kInfinite);
}

void CopySweeper::SweepOnce(const std::string& folder) {
    std::lock_guard<std::mutex> guard(lock_);
    if (ending_ || !asked_.insert(folder).second) {
        return;
    }
    queue_.push_back(folder);
    if (running_) {
        return;
    }
    thread_.Join(platform::kInfinite);  // one that found nothing left, ending
    running_ = thread_.Start([this] { return Main(); }, "CopySweep", platform::StartMode::kRunning);
    if (!running_) {  // asked again with the folder's next file
        queue_.clear();
        asked_.erase(folder);
    }
}

uint32_t CopySweeper::Main() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!queue_.empty() && !stop_) {
        const std::string folder = std::move(queue_.front());
        queue_.pop_front();
        guard.unlock();
        SweepStaleCopies(folder, &stop_);
        guard.lock();
    }
    running_ = false;
    return 0;
}

// Destroyed with the process or the library, whose code the thread runs.
void SweepFolderOnce(const std::string& path) {
    static CopySweeper sweeper;
    sweeper.SweepOnce(FolderOf(path));
}

}  // namespace record
