// The hidden copies a recording's file is written in beside NAME before it
// has that name (FileOutput::CreateForName, OpenBeside), in three shapes of
// the recorder's own that other programs' temporary files do not have
// (".NAME.xxxxxx", say, is not one):
// - pending, ".NAME.pending-xxxxxxxx": a file being written that has not
//   taken NAME: a recording's first second, or its file written anew until
//   it takes NAME's place. Left behind by a killed writer, it is a recording
//   that never got its name, or a rewrite that never happened, and goes.
// - kept, ".NAME.kept-xxxxxxxx": a copy that holds the recording after NAME
//   was taken away, kept until it can take NAME again.
// - taking, ".NAME.taking-xxxxxxxx": a copy that is taking NAME where the
//   file system cannot rename without replacing (a network share): it first
//   takes NAME with an empty placeholder of its own and then replaces it;
//   where the share refuses it that, a copy of it goes under NAME, which the
//   copy replaces too where the copying was cut short (FileOutput::MoveOver).
//   Any other file there stays as it is.
// The x are random lower-case letters or digits; a copy keeps them when it
// changes its shape. The writer holds a lock on its copy while the copy is
// open, so that a copy still in use on this computer is told from a stale
// one. A placeholder holding "restoring .NAME.kept-xxxxxxxx" (as a restore
// once wrote) is that kept copy's, also once it is a taking copy.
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
// Renames the copy (closed: a share refuses to rename an open file) to name
// unless a file is there, never replacing one, even one made at the same
// moment; retried for a while where the file system says it is busy. Only
// the copy's own placeholder is replaced. Where the file system cannot
// rename without replacing, the copy becomes a taking copy first, and *copy
// says where it is from then on: a copy that could not take name then stays
// a taking copy where name is free, else goes back to its former name. False
// where a file is at name (errno EEXIST) or the copy cannot be renamed.
bool GiveName(std::string* copy, const std::string& name);
// GiveName for a kept copy. True when the copy is under name.
bool RestoreKeptCopy(const std::string& copy, const std::string& name);

// What a sweep did.
struct SweepCounts {
    int removed = 0;   // stale pending copies
    int restored = 0;  // stale kept or taking copies back under their names
    int in_use = 0;    // copies old enough, but held by a process of this computer
};
// Sweeps the folder's stale copies: a copy is stale when it is a regular file
// that nothing has written for ten minutes by the folder's clock and that no
// process of this computer holds (a writer on another computer holds no lock
// seen here). A stale pending copy is removed, whether NAME exists or not; a
// stale kept or taking copy takes NAME where NAME is absent or holds only
// the copy's placeholder (GiveName), and is left alone where anything else
// is there. Other names are left alone. Reads the whole folder; stops between
// two names once stop is set.
SweepCounts SweepStaleCopies(const std::string& folder, const std::atomic<bool>* stop = nullptr);

}  // namespace record
