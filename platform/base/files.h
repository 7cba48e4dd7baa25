// Removing files on the file systems users keep recordings and snapshots on:
// local disks, tmpfs and network shares. A share may still hold a file its
// client has just closed and refuse, for a moment, to remove it (EBUSY).
//
// Thread-safe.
#pragma once

#include "platform/base/export.h"

#include <string>

namespace platform {

// Removes the file, trying again for about a second while the file system
// says it is busy. True when it is gone, also when it was not there.
PLATFORM_EXPORT bool RemoveFile(const std::string& path);

}  // namespace platform
