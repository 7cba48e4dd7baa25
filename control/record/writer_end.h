// Where a recording's writer stands: Stop hands the rest of a recording to
// its writer, which finishes alone once the file system answers. A WriterEnd
// tells when the writer has finished with the recording's files, and whether
// its file system still answers it; the process's register of writers handed
// on (HandOn) makes the process's end wait for each of them while its file
// system answers it (process_end.h) and say in one line which recordings
// could not be written.
//
// Thread-safe. The register is never destroyed, so that a writer that
// finishes while the process ends touches nothing that is gone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/record/process_end.h"

namespace record {

// A writer whose file system has answered none of its calls (an open, a
// write, a sync) for this long is taken to be one it does not answer.
constexpr uint32_t kHungWriterMs = 5000;

class WriterEnd {
public:
    WriterEnd() = default;
    WriterEnd(const WriterEnd&) = delete;
    WriterEnd& operator=(const WriterEnd&) = delete;

    // On the writer's thread, before its first call to the file system.
    void Started();
    // A call of the writer (a file's opening, a frame's writes) has returned.
    void Answered() { calls_.fetch_add(1, std::memory_order_relaxed); }
    // The writer's calls that have returned so far.
    uint64_t Calls() const { return calls_.load(std::memory_order_relaxed); }
    // A count that moves whenever the writer's file system answers it: its
    // calls that returned, and the reads and writes its thread has completed
    // where the system counts them, so that a call made of many slow writes
    // is seen to move.
    uint64_t Answers() const;

    bool Finished() const;
    // Until the writer has finished, up to timeout_ms; whether it has.
    bool Await(uint32_t timeout_ms) const;
    // The writer has finished with the recording's files.
    void Finish();

private:
    std::atomic<uint32_t> thread_{0};  // the writer's, once started
    std::atomic<uint64_t> calls_{0};
    mutable std::mutex lock_;
    mutable std::condition_variable finished_changed_;
    bool finished_ = false;  // lock_
};

// The writer of the recording of that name goes on alone: the process's end
// waits for it.
void HandOn(std::shared_ptr<const WriterEnd> end, std::u16string name);
// Waits until every writer handed on has finished, or its file system has
// answered it nothing for kHungWriterMs, or deadline has passed; the names of
// the recordings whose writers have not finished.
std::vector<std::u16string> AwaitHandedOn(EndClock::time_point deadline);

}  // namespace record
