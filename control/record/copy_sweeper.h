// Sweeps of the stale hidden copies (hidden_copies.h) off every recording's
// path: each folder asked for is swept once, on a thread of the sweeper's
// own, so that no open, write, move or stop of a recording waits for a read
// of a whole folder. Nor does a recording's own call on its folder wait for
// such a read on the file system's side (a share's client answers one call
// after another, and lists a large folder for seconds): a folder's sweep
// waits while a recording writes there (Hold), and one under way stops when
// a recording starts there (between two names, as at End), to start again
// once none writes there. The thread starts when a folder is queued and ends
// when none is left.
//
// End (and the destructor) stops a sweep between two names, also inside a
// folder's listing, and waits for the thread a bounded time: a thread that a
// file system holds longer (a share whose server does not answer) is left to
// end alone, on state it shares with no sweeper. The process's sweeper
// (SweepFolderOnce) is ended so at the process's end (process_end.h).
//
// Thread-safe.
#pragma once

#include <memory>
#include <string>

#include "control/record/process_end.h"
#include "platform/base/thread.h"

namespace record {

class CopySweeper {
public:
    CopySweeper();
    // End, waiting up to kProcessEndWaitMs.
    ~CopySweeper();
    CopySweeper(const CopySweeper&) = delete;
    CopySweeper& operator=(const CopySweeper&) = delete;

    // Queues the folder for a sweep, unless it was asked for before, or the
    // sweeper has ended; returns at once.
    void SweepOnce(const std::string& folder);
    // A recording writes in the folder until the matching Release.
    void Hold(const std::string& folder);
    void Release(const std::string& folder);
    // Stops the sweep, takes no folder any more and waits for the thread
    // until deadline; whether it ended by then.
    bool End(EndClock::time_point deadline);

private:
    struct State;

    // Under the state's lock: the folder swept now, or once no recording
    // writes there.
    void Queue(const std::string& folder);

    const std::shared_ptr<State> state_;
    platform::Thread thread_;  // under the state's lock until it ends, then End's
};

// Sweeps the folder of path on the process's sweeper, the first time the
// process asks for that folder; later calls for it do nothing.
void SweepFolderOnce(const std::string& path);

// A recording's writes in the folder of path, while it lives: the process's
// sweeper holds that folder's sweep meanwhile (CopySweeper::Hold).
class FolderWrites {
public:
    explicit FolderWrites(const std::string& path);
    ~FolderWrites();
    FolderWrites(const FolderWrites&) = delete;
    FolderWrites& operator=(const FolderWrites&) = delete;

private:
    const std::string folder_;
};

}  // namespace record
