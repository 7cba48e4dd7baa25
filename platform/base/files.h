// Removing and renaming files on the file systems users keep recordings,
// snapshots and settings on: local disks, tmpfs and network shares. A share
// may still hold a file its client has just closed, or one another program
// reads, and refuse for a while to remove or rename it (EBUSY).
//
// Thread-safe.
#pragma once

#include "platform/base/export.h"

#include <string>

namespace platform {

// How long a change the file system refuses as busy is tried again.
enum class BusyWait {
    kBrief,  // about a second: a recording's writer must not wait long
    kLong,   // about five seconds: a save, which has no pace to keep
};

// Removes the file, trying again briefly while the file system says it is
// busy. True when it is gone, also when it was not there.
PLATFORM_EXPORT bool RemoveFile(const std::string& path);
// Renames from over to, trying again while the file system says it is busy,
// for as long as wait says; false with errno set when it cannot.
PLATFORM_EXPORT bool RenameFile(const std::string& from, const std::string& to,
                                BusyWait wait = BusyWait::kBrief);

}  // namespace platform
