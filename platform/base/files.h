// Removing and renaming files on the file systems users keep recordings and
// snapshots on: local disks, tmpfs and network shares. A share may still hold
// a file its client has just closed and refuse, for a moment, to remove or
// rename it (EBUSY).
//
// Thread-safe.
#pragma once

#include "platform/base/export.h"

#include <string>

namespace platform {

// Removes the file, trying again for about a second while the file system
// says it is busy. True when it is gone, also when it was not there.
PLATFORM_EXPORT bool RemoveFile(const std::string& path);
// Renames from over to, trying again as RemoveFile does; false with errno
// set when it cannot.
PLATFORM_EXPORT bool RenameFile(const std::string& from, const std::string& to);

}  // namespace platform
