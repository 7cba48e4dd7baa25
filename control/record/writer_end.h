// Where a recording's writer stands: Stop hands the rest of a recording to
// its writer, which finishes alone once the file system answers. A WriterEnd
// tells when the writer has finished with the recording's files; the
// process's register of writers handed on (HandOn) makes the process's end
// wait for them a bounded time (process_end.h) and say in one line which
// recordings could not be written.
//
// Thread-safe. The register is never destroyed, so that a writer that
// finishes while the process ends touches nothing that is gone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/record/process_end.h"

namespace record {

class WriterEnd {
public:
    WriterEnd() = default;
    WriterEnd(const WriterEnd&) = delete;
    WriterEnd& operator=(const WriterEnd&) = delete;

    bool Finished() const;
    // Until the writer has finished, up to timeout_ms; whether it has.
    bool Await(uint32_t timeout_ms) const;
    // The writer has finished with the recording's files.
    void Finish();

private:
    mutable std::mutex lock_;
    mutable std::condition_variable finished_changed_;
    bool finished_ = false;  // lock_
};

// The writer of the recording of that name goes on alone: the process's end
// waits for it.
void HandOn(std::shared_ptr<const WriterEnd> end, std::u16string name);
// Waits until every writer handed on has finished, or until deadline; the
// names of the recordings whose writers have not.
std::vector<std::u16string> AwaitHandedOn(EndClock::time_point deadline);

}  // namespace record
