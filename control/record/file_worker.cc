/*
 * Runs syncs and jobs one after another from a single queue, in which an empty Job means a sync.
 * RequestSync and Post both go through Queue, which needs lock_ held; Main takes from the front
 * and runs each job unlocked.
 */
#include "control/record/file_worker.h"

#include "platform/base/event.h"

namespace record {

FileWorker::~FileWorker() {
    Stop();
}

void FileWorker::RequestSync() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!sync_queued_) {
        // Stays false when no thread could be started, so the next request tries again.
        sync_queued_ = Queue(Job());
    }
}

bool FileWorker::Post(Job job) {
    std::lock_guard<std::mutex> guard(lock_);
    return Queue(std::move(job));
}

bool FileWorker::Queue(Job job) {
    if (!thread_.HasThread()) {
        stopping_ = false;
        if (!thread_.Start([this] { return Main(); }, "FileWork", platform::StartMode::kRunning)) {
            return false;
        }
    }
    jobs_.push_back(std::move(job));
    wake_.notify_one();
    return true;
}

void FileWorker::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!thread_.HasThread()) {
            return;
        }
        stopping_ = true;
        wake_.notify_one();
    }
    thread_.Join(platform::kInfinite);
    std::lock_guard<std::mutex> guard(lock_);
    jobs_.clear();
    sync_queued_ = false;
}

uint32_t FileWorker::Main() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return !jobs_.empty() || stopping_; });
        // Tests the queue, not stopping_, so that jobs posted before Stop still run.
        if (jobs_.empty()) {
            return 0;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        const bool sync = !job;
        // Cleared as the sync is taken, not once it is done: a request made meanwhile queues
        // another.
        sync_queued_ = sync_queued_ && !sync;
        if (sync && stopping_) {
            continue;
        }
        guard.unlock();
        sync ? sync_() : job();
        guard.lock();
    }
}

}  // namespace record
