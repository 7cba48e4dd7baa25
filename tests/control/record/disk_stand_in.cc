#include "tests/control/record/disk_stand_in.h"

#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace record_test {

namespace {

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

std::atomic<bool> active{false};
std::atomic<int> refusals{0};
std::atomic<int> holds{0};
std::atomic<int64_t> writes{0};

// Until the rule is released or changed.
void AwaitRelease() {
    ++holds;
    Rule& r = TheRule();
    std::unique_lock<std::mutex> guard(r.lock);
    r.released.wait(guard, [&r] { return !r.set || r.rule != DiskRule::kHeld; });
}

// The rule that holds for fd, when one does.
bool RuleFor(int fd, DiskRule* rule, int64_t* amount) {
    if (!active) {
        return false;
    }
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    Rule& r = TheRule();
    std::lock_guard<std::mutex> guard(r.lock);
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
    return static_cast<ssize_t>(std::clamp<int64_t>(limit - offset, 0, static_cast<int64_t>(size)));
}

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
        std::this_thread::sleep_for(std::chrono::milliseconds(amount));
        return write(size);
    }
    if (rule == DiskRule::kHeld) {
        AwaitRelease();
        return WriteUnderRule(fd, size, offset, write);
    }
    if (rule == DiskRule::kFull) {
        const off_t at = offset >= 0 ? offset : lseek(fd, 0, SEEK_CUR);
        const ssize_t fits = Fitting(size, at, amount);
        return fits > 0 ? write(static_cast<size_t>(fits)) : Refuse();
    }
    if ((rule == DiskRule::kKilled || rule == DiskRule::kKilledInAWrite) && ++writes == amount) {
        if (rule == DiskRule::kKilledInAWrite) {
            write(size / 2);
        }
        raise(SIGKILL);
    }
    return write(size);
}

}  // namespace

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
    writes = 0;
    active = true;
}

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

}  // namespace record_test

using record_test::DiskRule;

// Seen by the libraries this program loads, too.
extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* data,
                                                                size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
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
    if (!record_test::RuleFor(fd, &rule, &amount) || rule != DiskRule::kWritesBehind ||
        fstat(fd, &status) != 0) {
        return real(fd);
    }
    record_test::Rule& r = record_test::TheRule();
    std::lock_guard<std::mutex> guard(r.lock);
    off_t& synced = r.synced[status.st_ino];
    if (status.st_size > amount) {
        ftruncate(fd, synced);
        return record_test::Refuse();
    }
    synced = status.st_size;
    return real(fd);
}
