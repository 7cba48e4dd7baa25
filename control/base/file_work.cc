/*
 * Runs posted tasks one after another on a thread that the first Post starts. Thread and poster
 * meet in a Queue owned by shared_ptr, so it outlives the FileWork when End gives up waiting.
 * FileWork's own lock_ guards which queue is current, while the Queue's lock guards its contents;
 * Post takes them in that order.
 */
#include "control/base/file_work.h"

#include <condition_variable>
#include <deque>

// What the thread shares with its FileWork, and keeps once it goes on alone.
struct FileWork::Queue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Task> tasks;  // lock
    bool ending = false;     // lock

    // The thread's body: the tasks in turn, until the end and none is left.
    uint32_t Run() {
        for (;;) {
            Task task;
            {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [this] { return ending || !tasks.empty(); });
                // Tasks come before the ending flag: the thread leaves only once the queue is
                // empty, so tasks posted before End still run.
                if (tasks.empty()) {
                    return 0;
                }
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            // Runs with the lock released, so a task stuck on a file system does not block Post or
            // End.
            task();
        }
    }
};

FileWork::FileWork(std::string thread_name, size_t max_waiting)
    : thread_name_(std::move(thread_name)), max_waiting_(max_waiting) {}

FileWork::~FileWork() {
    End(0);
}

bool FileWork::Post(Task task) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!queue_) {
        auto queue = std::make_shared<Queue>();
        auto thread = std::make_unique<platform::Thread>();
        // The lambda holds its own reference to the queue. The members are set only after a
        // successful start, so a failed one leaves the next Post free to try again.
        if (!thread->Start([queue] { return queue->Run(); }, thread_name_,
                           platform::StartMode::kRunning)) {
            return false;
        }
        queue_ = std::move(queue);
        thread_ = std::move(thread);
    }
    {
        std::lock_guard<std::mutex> guard(queue_->lock);
        if (queue_->tasks.size() >= max_waiting_) {
            return false;
        }
        queue_->tasks.push_back(std::move(task));
    }
    queue_->changed.notify_one();
    return true;
}

bool FileWork::End(uint32_t wait_ms) {
    std::shared_ptr<Queue> queue;
    std::unique_ptr<platform::Thread> thread;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Taken out under lock_, but waited for outside it: a Post during the wait finds no queue
        // and starts a new thread.
        queue = std::move(queue_);
        thread = std::move(thread_);
    }
    if (!queue) {
        return true;
    }
    {
        std::lock_guard<std::mutex> guard(queue->lock);
        // Set under the queue's lock, or the thread could check its condition, miss the flag and
        // then sleep through the notify.
        queue->ending = true;
    }
    queue->changed.notify_one();
    if (thread->Join(wait_ms)) {
        return true;
    }
    thread->Abandon();
    return false;
}
