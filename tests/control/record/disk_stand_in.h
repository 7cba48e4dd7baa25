// Disks that fill or are slow, shares that do not answer, and processes
// killed while they write, stood in for on the local disk: this test program
// defines write(), pwrite() and fdatasync(), and the lookups stat(), lstat(),
// access(), open(), fopen() and mkdir(), in place of the C library's, so that
// the code it links and the libraries it loads call them, and the files
// under one folder behave as on such a disk. Without a rule set, they are the
// C library's.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace record_test {

enum class DiskRule {
    // A file holds at most `amount` bytes: a write past it writes what fits
    // and then fails with ENOSPC, as on a full disk.
    kFull,
    // Writes are taken at once; once a file holds more than `amount` bytes,
    // its next sync fails (ENOSPC) and the bytes written since its last good
    // sync are gone, as on a network mount that writes behind to a server
    // whose disk is full.
    kWritesBehind,
    // Each write takes `amount` milliseconds.
    kSlow,
    // Writes wait until the rule ends (Release or the end of its scope) or
    // changes (Change), as on a share whose server does not answer; then
    // they go on under the rule in force.
    kHeld,
    // As kHeld, and the folder's lookups wait too: a stat, lstat, access,
    // open, fopen or mkdir of the folder or of a path under it, as on a share
    // whose server has stopped, where even asking whether a file is there
    // does not return. A change to kHeld lets the lookups go on, and the
    // writes still wait.
    kHeldWithLookups,
    // The process dies (SIGKILL) at its `amount`-th write into the files
    // (write or pwrite, counted from 1), before that write takes a byte.
    kKilled,
    // The same once that write has taken half its bytes, as a write that the
    // kill cuts short (a local file system takes a write page by page, a
    // network one a large write in pieces).
    kKilledInAWrite,
};

// The rule for the files under folder while it lives.
class ScopedDisk {
public:
    ScopedDisk(const std::string& folder, DiskRule rule, int64_t amount);
    ~ScopedDisk();
    ScopedDisk(const ScopedDisk&) = delete;
    ScopedDisk& operator=(const ScopedDisk&) = delete;

    // Ends the rule at once: writes held go on.
    void Release();
    // Another rule from now on: writes held go on under it.
    void Change(DiskRule rule, int64_t amount);
    // The writes and syncs refused since it was made.
    int refused() const;
    // The writes that have waited under kHeld or kHeldWithLookups.
    int held() const;
    // The lookups that have waited under kHeldWithLookups.
    int held_lookups() const;
};

}  // namespace record_test
