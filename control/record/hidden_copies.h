// The hidden copies a file is written in before it replaces another
// (FileOutput::OpenBeside): ".NAME.xxxxxx" beside NAME, the x random letters
// or digits. The writer holds a lock on its copy while the copy is open; one
// killed before the copy replaced NAME leaves it behind, stale, where the
// file system could not keep it unnamed.
//
// Thread-safe.
#pragma once

#include <string>

namespace record {

// The folder of path; "." for a name without one.
std::string FolderOf(const std::string& path);
// A new name for a copy beside path.
std::string HiddenCopyName(const std::string& path);
// A new name for a copy that holds the recording of path, which is gone.
std::string KeptCopyName(const std::string& path);
// The lock that tells a copy in use from a stale one, held by the open file
// description fd until it is closed. False when the file system has no locks.
bool LockCopy(int fd);
// Removes the stale copies beside the files whose names end in path's
// extension in the folder of path, path being a file just created (its time
// is the folder's clock). A copy is stale when no process of this computer holds
// it and it has not been written for ten minutes (a writer on another
// computer holds no lock seen here). A stale copy whose NAME is gone takes
// its place instead: it holds all that NAME held.
void SweepStaleCopies(const std::string& path);

}  // namespace record
