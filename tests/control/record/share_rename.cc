#include "tests/control/record/share_rename.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace record_test {

namespace {

std::atomic<RenameRule> rule{RenameRule::kPlain};
std::atomic<int> refusals{0};

// Whether a descriptor of this process leads to the file at path.
bool IsOpenHere(const char* path) {
    char real[PATH_MAX];
    if (realpath(path, real) == nullptr) {
        return false;
    }
    bool open = false;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(fds)) {
            char target[PATH_MAX];
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            open = open || (n > 0 && std::string(target, static_cast<size_t>(n)) == real);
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

ScopedRenameRule::ScopedRenameRule(RenameRule r) {
    refusals = 0;
    rule = r;
}

ScopedRenameRule::~ScopedRenameRule() {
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
    switch (record_test::rule.load()) {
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
            if (!record_test::IsOpenHere(to)) {
                unlink(to);
            }
            return record_test::Refused();
        case RenameRule::kNoReplaceUnknown:
            break;
        case RenameRule::kKilledAtRename:
            raise(SIGKILL);
            break;
    }
    return real(from, to);
}

extern "C" __attribute__((visibility("default"))) int renameat2(int from_folder, const char* from,
                                                                int to_folder, const char* to,
                                                                unsigned int flags) {
    using Rename = int (*)(int, const char*, int, const char*, unsigned int);
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "renameat2"));
    const RenameRule rule = record_test::rule.load();
    if ((flags & RENAME_NOREPLACE) != 0 &&
        (rule == RenameRule::kNoReplaceUnknown || rule == RenameRule::kKilledAtRename)) {
        errno = EINVAL;
        return -1;
    }
    return real(from_folder, from, to_folder, to, flags);
}
