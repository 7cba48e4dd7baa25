/*
 * Holds a per-user write lock on a file and, when another process has it, ends that process and
 * takes over. Acquire tries the lock first, then asks the kernel who holds it and looks that pid
 * up in a scan of /proc. Only a holder that the scan shows as a copy of this program gets SIGTERM,
 * after which the lock is polled until it is free or the time is up. The lock lives as long as the
 * descriptor that the first TryLock opens, so the object must be kept for as long as the lock is
 * wanted.
 */
#include "host/app/single_instance.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/base/clock.h"
#include "platform/base/paths.h"

namespace {

constexpr uint32_t kRetryMs = 20;

// Empty when the link cannot be read, as for kernel threads or processes that have just ended;
// ListProcesses skips those.
std::string ExecutableName(const std::string& proc_entry) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(proc_entry + "/exe", error);
    return error ? std::string() : target.filename().string();
}

// Start and length stay 0, and a length of 0 reaches to the end of the file whatever its size, so
// even an empty file can be locked.
flock WholeFile(short type) {
    flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

}  // namespace

std::vector<ProcessEntry> ListProcesses() {
    std::vector<ProcessEntry> processes;
    DIR* proc = opendir("/proc");
    if (!proc) {
        return processes;
    }
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Keeps only entries that are numbers to their last character: "self" parses as 0 and is
        // skipped, "1234" passes.
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        const std::string folder = std::string("/proc/") + entry->d_name;
        struct stat info {};
        std::string name = ExecutableName(folder);
        // A process may end between readdir and these calls; it is then left out rather than
        // listed half filled.
        if (name.empty() || stat(folder.c_str(), &info) != 0) {
            continue;
        }
        processes.push_back({pid_t(pid), info.st_uid, std::move(name)});
    }
    closedir(proc);
    return processes;
}

std::vector<pid_t> OtherCopies(std::span<const ProcessEntry> processes, std::string_view name,
                               pid_t own, uid_t user) {
    std::vector<pid_t> copies;
    for (const ProcessEntry& p : processes) {
        if (p.pid != own && p.user == user && p.name == name) {
            copies.push_back(p.pid);
        }
    }
    return copies;
}

std::string OwnProgramName() {
    return ExecutableName("/proc/self");
}

SingleInstance::SingleInstance(const std::string& name)
    : name_(name), path_(platform::RuntimeFolder() + "/" + name + ".lock") {}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) {
        close(fd_);  // releases the lock
    }
}

bool SingleInstance::TryLock() {
    // Opened once and reused by later tries: closing any descriptor of the file would drop the
    // fcntl locks this process has on it.
    if (fd_ < 0) {
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    flock lock = WholeFile(F_WRLCK);
    return fd_ >= 0 && fcntl(fd_, F_SETLK, &lock) == 0;
}

// F_GETLK takes no lock. It overwrites the structure with a conflicting lock and its owner's pid,
// or sets F_UNLCK when the lock could be had.
pid_t SingleInstance::Holder() {
    flock lock = WholeFile(F_WRLCK);
    if (fd_ < 0 || fcntl(fd_, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) {
        return 0;
    }
    return lock.l_pid;
}

bool SingleInstance::Acquire(uint32_t wait_ms) {
    if (TryLock()) {
        return true;
    }
    // The copy that holds the lock, when the process list shows it as one.
    const pid_t holder = Holder();
    const std::vector<ProcessEntry> processes = ListProcesses();
    for (pid_t copy : OtherCopies(processes, name_, getpid(), getuid())) {
        // Both sources must agree, so a holder running under another executable name or user is
        // left alone.
        if (copy == holder && kill(copy, SIGTERM) == 0) {
            ended_ = copy;
            std::printf("lumoplayer: ended the running copy (pid %d)\n", int(copy));
            std::fflush(stdout);
        }
    }
    // Widened before multiplying: 5,000,000 ms is 5,000,000,000 microseconds, too much for 32
    // bits.
    const uint64_t deadline = platform::MonotonicMicros() + uint64_t(wait_ms) * 1000;
    while (ended_ && platform::MonotonicMicros() < deadline) {
        if (TryLock()) {
            return true;
        }
        platform::SleepMs(kRetryMs);
    }
    // A last try, for a lock freed during the final sleep, or when no copy was ended and the loop
    // never ran.
    return TryLock();
}
