// The process's end (or the recording code's library's) for the recordings'
// threads that may still run then: the writers of stopped recordings that
// finish alone, and the sweeps of folders. The writers are waited for as
// long as their file system answers them (writer_end.h); the sweeps, which
// stop between two names, up to one deadline, kProcessEndWaitMs after the
// first of them began. Then the process goes without them.
//
// Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>

namespace record {

constexpr uint32_t kProcessEndWaitMs = 3000;

using EndClock = std::chrono::steady_clock;

// The deadline of the waits at the process's end, fixed by the first call.
EndClock::time_point ProcessEndDeadline();
// Milliseconds left until deadline; 0 once it has passed.
uint32_t MsUntil(EndClock::time_point deadline);

}  // namespace record
