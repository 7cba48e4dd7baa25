// Sweeps of the stale hidden copies (hidden_copies.h) off every recording's
// path: each folder asked for is swept once, on a thread of the sweeper's
// own, so that no open, write, move or stop of a recording waits for a read
// of a whole folder. The thread starts when a folder is queued and ends when
// none is left; the destructor stops a sweep between two names and joins the
// thread, so that none runs on in code that goes with the process or the
// library.
//
// Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>

#include "platform/base/thread.h"

namespace record {

class CopySweeper {
public:
    CopySweeper() = default;
    ~CopySweeper();
    CopySweeper(const CopySweeper&) = delete;
    CopySweeper& operator=(const CopySweeper&) = delete;

    // Queues the folder for a sweep, unless it was asked for before; returns
    // at once.
    void SweepOnce(const std::string& folder);

private:
    uint32_t Main();

    std::mutex lock_;
    std::set<std::string> asked_;
    std::deque<std::string> queue_;
    bool running_ = false;  // the thread takes what is queued
    bool ending_ = false;
    std::atomic<bool> stop_{false};
    platform::Thread thread_;
};

// Sweeps the folder of path on the process's sweeper, the first time the
// process asks for that folder; later calls for it do nothing.
void SweepFolderOnce(const std::string& path);

}  // namespace record
