// A thread of one file's own for the work that would make its writer wait on
// the disk or the network: syncs of the file, and jobs such as moving it over
// another, run in the order asked. A sync asked for while another still waits
// its turn is met by that one. The thread starts with the first request and
// ends with Stop.
//
// Not thread-safe: its owner calls RequestSync, Post and Stop; the syncs and
// jobs run on the worker's thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/base/thread.h"

namespace record {

class FileWorker {
public:
    using Job = std::function<void()>;

    // sync syncs the file; it runs on the worker's thread.
    explicit FileWorker(Job sync) : sync_(std::move(sync)) {}
    ~FileWorker();
    FileWorker(const FileWorker&) = delete;
    FileWorker& operator=(const FileWorker&) = delete;

    // Syncs the file soon. Without a thread the data reaches the disk when
    // the system writes it back.
    void RequestSync();
    // Runs job after what was asked before it; false when no thread can be
    // started (job does not run).
    bool Post(Job job);
    // Ends the thread once the jobs posted are done; a sync that has not
    // begun is dropped (its owner syncs as it closes the file).
    void Stop();

private:
    // Queues job (an empty one stands for a sync), starting the thread first.
    bool Queue(Job job);
    uint32_t Main();

    const Job sync_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool sync_queued_ = false;
    bool stopping_ = false;
    platform::Thread thread_;
};

}  // namespace record
