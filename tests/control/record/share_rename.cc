/*
 * Puts a rule between this process and the C library's rename calls, so that a test can have them
 * refused or have the process killed at a chosen one. The rule and its counters are process-wide
 * atomics: a ScopedRenameRule sets them, rename() and renameat2() read the rule once a call, and
 * what the rule lets through goes to the real function found by dlsym. Only one rule holds at a
 * time.
 */
#include "tests/control/record/share_rename.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace record_test {

namespace {

std::atomic<RenameRule> rule{RenameRule::kPlain};
std::atomic<int> refusals{0};
std::atomic<int> kill_at{1};        // the rename killed at
std::atomic<int> other_renames{0};  // since the rule was set

// Whether a descriptor of this process leads to the file at path (by the
// file, not its name: one made without a name keeps that in /proc once named).
bool IsOpenHere(const char* path) {
    struct stat file {};
    if (stat(path, &file) != 0) {
        return false;
    }
    bool open = false;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(fds)) {
            struct stat target {};
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            // Device and inode together identify the file. Only regular files count, which passes
            // over the directory entries and the descriptor that opendir itself holds.
            open = open || (stat(link.c_str(), &target) == 0 && S_ISREG(target.st_mode) &&
                            target.st_dev == file.st_dev && target.st_ino == file.st_ino);
        }
        closedir(fds);
    }
    return open;
}

int Refused() {
    ++refusals;
    errno = EBUSY;
    return -1;
}

}  // namespace

// The rule is stored last, so a rename on another thread that sees it also sees the counters
// already reset.
ScopedRenameRule::ScopedRenameRule(RenameRule r, int at) {
    refusals = 0;
    kill_at = at;
    other_renames = 0;
    rule = r;
}

ScopedRenameRule::~ScopedRenameRule() {
    // Back to plain, not to the rule before, so the end of an inner rule also ends the outer one.
    rule = RenameRule::kPlain;
}

int ScopedRenameRule::refused() const {
    return refusals;
}

}  // namespace record_test

using record_test::RenameRule;

// Seen by the libraries this program loads, too.
extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    const RenameRule rule = record_test::rule.load();
    switch (rule) {
        case RenameRule::kPlain:
            break;
        case RenameRule::kRefusedWhileOpen:
            if (record_test::IsOpenHere(from) || record_test::IsOpenHere(to)) {
                return record_test::Refused();
            }
            break;
        case RenameRule::kRefused:
            return record_test::Refused();
        case RenameRule::kTargetRemovedThenRefused:
            // A target open here stays. Refused() comes after unlink, so errno is EBUSY whatever
            // unlink set.
            if (!record_test::IsOpenHere(to)) {
                unlink(to);
            }
            return record_test::Refused();
        case RenameRule::kNoReplaceUnknown:
            break;
        case RenameRule::kKilledAtRename:
        case RenameRule::kKilledAfterRename: {
            // Equality lets one rename match: with at = 2 the first makes the count 1 and goes
            // through, the second makes it 2 and is killed.
            const bool at = ++record_test::other_renames == record_test::kill_at;
            if (at && rule == RenameRule::kKilledAtRename) {
                raise(SIGKILL);
            }
            const int result = real(from, to);
            if (at) {
                raise(SIGKILL);
            }
            return result;
        }
    }
    return real(from, to);
}

extern "C" __attribute__((visibility("default"))) int renameat2(int from_folder, const char* from,
                                                                int to_folder, const char* to,
                                                                unsigned int flags) {
    using Rename = int (*)(int, const char*, int, const char*, unsigned int);
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "renameat2"));
    const RenameRule rule = record_test::rule.load();
    // Decided before the real call, and counted neither in refusals nor in other_renames.
    if ((flags & RENAME_NOREPLACE) != 0 &&
        (rule == RenameRule::kRefused || rule == RenameRule::kNoReplaceUnknown ||
         rule == RenameRule::kKilledAtRename || rule == RenameRule::kKilledAfterRename)) {
        errno = EINVAL;
        return -1;
    }
    return real(from_folder, from, to_folder, to, flags);
}
