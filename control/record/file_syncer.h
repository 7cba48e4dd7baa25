// Makes what was written to a file durable without making its writer wait
// for the disk: Request asks for one fdatasync of the file, which a thread of
// the syncer's own runs; requests that come while one runs are met by the
// next. The thread starts with the first request and ends with Stop.
//
// Not thread-safe: its owner calls Request and Stop (the syncer's own thread
// only syncs). The file must stay open until Stop returns.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/base/thread.h"

namespace record {

class FileSyncer {
public:
    FileSyncer() = default;
    ~FileSyncer();
    FileSyncer(const FileSyncer&) = delete;
    FileSyncer& operator=(const FileSyncer&) = delete;

    // Syncs the file with this descriptor soon. A syncer follows one file:
    // the descriptor of the first request until Stop.
    void Request(int fd);
    // Ends the thread; a request not yet begun is dropped.
    void Stop();

private:
    uint32_t Main();

    std::mutex lock_;
    std::condition_variable wake_;
    int fd_ = -1;
    bool requested_ = false;
    bool stopping_ = false;
    platform::Thread thread_;
};

}  // namespace record
