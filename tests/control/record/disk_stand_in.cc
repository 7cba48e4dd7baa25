/*
 * Puts this program's own write, sync and lookup functions before the C library's and lets one
 * shared rule decide what each call does. A ScopedDisk only fills in, changes or ends that rule;
 * the state is global, so one rule is in force at a time. Each replaced function finds the real
 * one with Next and hands it on as a callable: writes go through WriteUnderRule, which asks
 * RuleFor about the descriptor, and lookups through LookUp, which compares the path. Held calls
 * sleep in AwaitRelease until Change or Release wakes them, then ask for the rule again.
 */
#include "tests/control/record/disk_stand_in.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

namespace record_test {

namespace {

// The lock guards every other field; released is notified after a change or an end of the rule.
struct Rule {
    std::mutex lock;
    std::condition_variable released;
    bool set = false;
    std::string folder;  // with a trailing "/"
    DiskRule rule = DiskRule::kFull;
    int64_t amount = 0;
    std::map<ino_t, off_t> synced;  // each file's size at its last good sync
};

Rule& TheRule() {
    static Rule rule;
    return rule;
}

// Tested without the lock, so calls cost next to nothing while no rule is set. It is initialised
// at compile time, so a write during program start already reads false.
std::atomic<bool> active{false};
std::atomic<int> refusals{0};
std::atomic<int> holds{0};
std::atomic<int> lookup_holds{0};
// Counts only writes under the two killing rules. Change does not reset it.
std::atomic<int64_t> writes{0};

bool HoldsWrites(DiskRule rule) {
    return rule == DiskRule::kHeld || rule == DiskRule::kHeldWithLookups;
}

bool HoldsLookups(DiskRule rule) {
    return rule == DiskRule::kHeldWithLookups;
}

// Counts the wait, and waits until the rule is released or changed to one
// that holds no more.
void AwaitRelease(bool (*holding)(DiskRule), std::atomic<int>& waits) {
    // Counted before the wait begins, so a test that sees the count rise knows that a call has got
    // here. A change from one holding rule to another keeps the call in this same wait and does
    // not count it twice.
    ++waits;
    Rule& r = TheRule();
    std::unique_lock<std::mutex> guard(r.lock);
    r.released.wait(guard, [&r, holding] { return !r.set || !holding(r.rule); });
}

// Whether the rule holds lookups of path: the folder or a path under it.
bool LookupHeld(const char* path) {
    // A null path goes on to the real function, since a string_view cannot be made from it.
    if (!active || path == nullptr) {
        return false;
    }
    Rule& r = TheRule();
    std::lock_guard<std::mutex> guard(r.lock);
    const std::string_view folder = r.folder;
    const std::string_view looked_up = path;
    // The folder ends in "/", so for "/tmp/a/" the path "/tmp/a/x" matches by its start and
    // "/tmp/a" by the second comparison, while "/tmp/ab" matches neither.
    return r.set && HoldsLookups(r.rule) &&
           (looked_up.starts_with(folder) || looked_up == folder.substr(0, folder.size() - 1));
}

// The lookup of path, once the rule lets it go.
template <class Lookup>
auto LookUp(const char* path, Lookup lookup) {
    // Asks again after each wait, because a new holding rule may have been set before this thread
    // woke. No lock is held during the lookup itself.
    while (LookupHeld(path)) {
        AwaitRelease(HoldsLookups, lookup_holds);
    }
    return lookup();
}

// The rule that holds for fd, when one does.
bool RuleFor(int fd, DiskRule* rule, int64_t* amount) {
    if (!active) {
        return false;
    }
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // The kernel's link gives the path of an open descriptor, so callers need not track opens.
    // readlink adds no terminator, hence the explicit length below.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    Rule& r = TheRule();
    std::lock_guard<std::mutex> guard(r.lock);
    // rfind from position 0 is a test of the start. Pipes and sockets have link texts such as
    // "pipe:[1]" and so never match a folder's absolute path.
    if (!r.set || n <= 0 || std::string(target, static_cast<size_t>(n)).rfind(r.folder, 0) != 0) {
        return false;
    }
    *rule = r.rule;
    *amount = r.amount;
    return true;
}

int Refuse() {
    ++refusals;
    errno = ENOSPC;
    return -1;
}

// How many of size bytes at offset a file that holds at most limit takes.
ssize_t Fitting(size_t size, off_t offset, int64_t limit) {
    // With limit 100, 30 bytes at offset 90 give 10; at offset 120 the difference of -20 is
    // clamped to 0.
    return static_cast<ssize_t>(std::clamp<int64_t>(limit - offset, 0, static_cast<int64_t>(size)));
}

// RTLD_NEXT looks past this program's own definitions; a plain lookup could find the replacement
// again and recurse without end.
template <class Real>
Real Next(const char* name) {
    return reinterpret_cast<Real>(dlsym(RTLD_NEXT, name));
}

// The write of size bytes at offset (the file's position for -1) under the rule.
template <class Write>
ssize_t WriteUnderRule(int fd, size_t size, off_t offset, Write write) {
    DiskRule rule;
    int64_t amount = 0;
    if (!RuleFor(fd, &rule, &amount)) {
        return write(size);
    }
    if (rule == DiskRule::kSlow) {
        // RuleFor has given the lock back, so a slow write delays neither other writes nor a
        // Change.
        std::this_thread::sleep_for(std::chrono::milliseconds(amount));
        return write(size);
    }
    if (HoldsWrites(rule)) {
        AwaitRelease(HoldsWrites, holds);
        // Starts over, since the rule may now be another one, such as kFull, or none.
        return WriteUnderRule(fd, size, offset, write);
    }
    if (rule == DiskRule::kFull) {
        // The file's position is only read here, not moved.
        const off_t at = offset >= 0 ? offset : lseek(fd, 0, SEEK_CUR);
        const ssize_t fits = Fitting(size, at, amount);
        // With amount 100, 30 bytes at 90 are a short write of 10; the caller's next write, at
        // 100, is refused.
        return fits > 0 ? write(static_cast<size_t>(fits)) : Refuse();
    }
    // The increment is atomic, so with amount 3 exactly one thread sees the third write, even when
    // several write at once.
    if ((rule == DiskRule::kKilled || rule == DiskRule::kKilledInAWrite) && ++writes == amount) {
        if (rule == DiskRule::kKilledInAWrite) {
            write(size / 2);
        }
        raise(SIGKILL);
    }
    // kWritesBehind ends up here too: its writes succeed, and only fdatasync refuses.
    return write(size);
}

}  // namespace

// The folder must be absolute, free of symbolic links and without a final "/", because RuleFor
// compares it with the path the kernel reports. active is set last, once the rule is complete.
ScopedDisk::ScopedDisk(const std::string& folder, DiskRule rule, int64_t amount) {
    Rule& r = TheRule();
    std::lock_guard<std::mutex> guard(r.lock);
    r.set = true;
    r.folder = folder + "/";
    r.rule = rule;
    r.amount = amount;
    r.synced.clear();
    refusals = 0;
    holds = 0;
    lookup_holds = 0;
    writes = 0;
    active = true;
}

// Folder, counters and synced sizes stay as they are. After Release it has no effect, as set
// remains false.
void ScopedDisk::Change(DiskRule rule, int64_t amount) {
    Rule& r = TheRule();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        r.rule = rule;
        r.amount = amount;
    }
    r.released.notify_all();
}

ScopedDisk::~ScopedDisk() {
    Release();
}

// Can be called again, as the destructor does. It wakes held calls but does not wait for them to
// finish; the counters stay readable.
void ScopedDisk::Release() {
    Rule& r = TheRule();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        r.set = false;
        active = false;
    }
    r.released.notify_all();
}

int ScopedDisk::refused() const {
    return refusals;
}

int ScopedDisk::held() const {
    return holds;
}

int ScopedDisk::held_lookups() const {
    return lookup_holds;
}

}  // namespace record_test

using record_test::DiskRule;

// Seen by the libraries this program loads, too.
extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* data,
                                                                size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
    // Looked up once, at the first call. The lambda takes its own size because the rule may pass
    // on fewer bytes than the caller gave.
    static const auto real = record_test::Next<Write>("write");
    return record_test::WriteUnderRule(fd, size, -1, [&](size_t n) { return real(fd, data, n); });
}

extern "C" __attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* data,
                                                                 size_t size, off_t offset) {
    using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
    static const auto real = record_test::Next<Pwrite>("pwrite");
    return record_test::WriteUnderRule(fd, size, offset,
                                       [&](size_t n) { return real(fd, data, n, offset); });
}

// Where the rule writes behind, a sync of a file beyond its size fails and
// takes back what came since the last good one.
extern "C" __attribute__((visibility("default"))) int fdatasync(int fd) {
    using Sync = int (*)(int);
    static const auto real = record_test::Next<Sync>("fdatasync");
    DiskRule rule;
    int64_t amount = 0;
    struct stat status {};
    // All other rules leave syncs to the C library.
    if (!record_test::RuleFor(fd, &rule, &amount) || rule != DiskRule::kWritesBehind ||
        fstat(fd, &status) != 0) {
        return real(fd);
    }
    record_test::Rule& r = record_test::TheRule();
    // Taken only after RuleFor has returned, since it locks the same mutex, which is not
    // recursive.
    std::lock_guard<std::mutex> guard(r.lock);
    // A file not synced under this rule yet starts at 0, so a first sync that fails empties it.
    off_t& synced = r.synced[status.st_ino];
    if (status.st_size > amount) {
        // With amount 100, a file synced at 80 bytes and grown to 130 is cut back to 80. The cut
        // comes before Refuse, so that it cannot overwrite the ENOSPC left in errno.
        ftruncate(fd, synced);
        return record_test::Refuse();
    }
    synced = status.st_size;
    return real(fd);
}

// The lookups.

extern "C" __attribute__((visibility("default"))) int stat(const char* path,
                                                           struct stat* status) noexcept {
    using Stat = int (*)(const char*, struct stat*);
    static const auto real = record_test::Next<Stat>("stat");
    return record_test::LookUp(path, [&] { return real(path, status); });
}

extern "C" __attribute__((visibility("default"))) int lstat(const char* path,
                                                            struct stat* status) noexcept {
    using Stat = int (*)(const char*, struct stat*);
    static const auto real = record_test::Next<Stat>("lstat");
    return record_test::LookUp(path, [&] { return real(path, status); });
}

extern "C" __attribute__((visibility("default"))) int access(const char* path, int mode) noexcept {
    using Access = int (*)(const char*, int);
    static const auto real = record_test::Next<Access>("access");
    return record_test::LookUp(path, [&] { return real(path, mode); });
}

// Paths are compared as text, so a folder that does not exist yet is held as well.
extern "C" __attribute__((visibility("default"))) int mkdir(const char* path,
                                                            mode_t mode) noexcept {
    using Mkdir = int (*)(const char*, mode_t);
    static const auto real = record_test::Next<Mkdir>("mkdir");
    return record_test::LookUp(path, [&] { return real(path, mode); });
}

namespace {

using Open = int (*)(const char*, int, ...);

// The open of path once the rule lets it go; arguments hold the mode of an
// open that creates a file.
int OpenUnderRule(Open real, const char* path, int flags, va_list arguments) {
    // O_TMPFILE shares a bit with O_DIRECTORY, so all its bits are compared; otherwise a plain
    // open of a directory would count as creating.
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    // Reading an argument that the caller did not pass is undefined, so the mode is read only
    // where the flags require one.
    const mode_t mode = creates ? va_arg(arguments, mode_t) : 0;
    return record_test::LookUp(path, [&] { return real(path, flags, mode); });
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    static const auto real = record_test::Next<Open>("open");
    va_list arguments;
    va_start(arguments, flags);
    const int fd = OpenUnderRule(real, path, flags, arguments);
    va_end(arguments);
    return fd;
}

// The same function on this system: code built for large files calls it.
extern "C" __attribute__((visibility("default"))) int open64(const char* path, int flags, ...)
    __attribute__((alias("open")));

extern "C" __attribute__((visibility("default"))) FILE* fopen(const char* path, const char* mode) {
    using Fopen = FILE* (*)(const char*, const char*);
    static const auto real = record_test::Next<Fopen>("fopen");
    return record_test::LookUp(path, [&] { return real(path, mode); });
}
