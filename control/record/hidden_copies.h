// The hidden copies a recording's file is written anew in beside NAME
// (FileOutput::OpenBeside), in two shapes of the recorder's own that other
// programs' temporary files do not have (".NAME.xxxxxx", say, is not one):
// - pending, ".NAME.pending-xxxxxxxx": the file being written anew, until it
//   takes NAME's place. Left behind by a killed writer, it is a rewrite that
//   never happened, and goes.
// - kept, ".NAME.kept-xxxxxxxx": a pending copy that holds the recording
//   after NAME was taken away, kept by the recorder until it can take NAME
//   again.
// The x are random lower-case letters or digits. The writer holds a lock on
// its copy while the copy is open, so that a copy still in use on this
// computer is told from a stale one.
// Where the file system cannot rename without replacing (a network share), a
// kept copy's restore first takes NAME with a placeholder of its own, a file
// holding "restoring .NAME.kept-xxxxxxxx", which the copy then replaces; a
// placeholder a killed restore left is known by that text.
//
// Thread-safe.
#pragma once

#include <atomic>
#include <string>

namespace record {

// The folder of path; "." for a name without one.
std::string FolderOf(const std::string& path);
// A new name for a pending copy beside path.
std::string HiddenCopyName(const std::string& path);
// A new name for a kept copy beside path.
std::string KeptCopyName(const std::string& path);
// The writer's lock on its copy, held by the open file description fd (open
// for writing) until it is closed. False when the file system has no locks.
bool LockCopy(int fd);
// Renames the copy to name unless name exists, never replacing a file, even
// one made at the same moment; retried for a while where the file system says
// it is busy. Only the copy's own placeholder, left at name by a restore
// killed before its rename, is replaced. True when the copy is under name.
bool RestoreKeptCopy(const std::string& copy, const std::string& name);

// What a sweep did.
struct SweepCounts {
    int removed = 0;   // stale pending copies
    int restored = 0;  // stale kept copies back under their names
    int in_use = 0;    // copies old enough, but held by a process of this computer
};
// Sweeps the folder's stale copies: a copy is stale when it is a regular file
// that nothing has written for ten minutes by the folder's clock and that no
// process of this computer holds (a writer on another computer holds no lock
// seen here). A stale pending copy is removed, whether NAME exists or not; a
// stale kept copy takes NAME where NAME is absent or holds only the copy's
// placeholder, and is left alone where anything else is there. Other names
// are left alone. Reads the whole folder; stops between two names once stop
// is set.
SweepCounts SweepStaleCopies(const std::string& folder, const std::atomic<bool>* stop = nullptr);

}  // namespace record
