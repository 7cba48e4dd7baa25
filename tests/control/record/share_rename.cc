#include "tests/control/record/share_rename.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace record_test {

namespace {

std::atomic<RenameRule> rule{RenameRule::kPlain};
std::atomic<int> refusals{0};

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
    }
    return real(from, to);
}
