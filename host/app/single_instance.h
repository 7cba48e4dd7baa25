// One running copy of the program per user: a lock file in the user's
// runtime folder stands in for the named mutex. A copy that starts while
// another holds the lock ends that copy with SIGTERM, never itself, and
// goes on.
//
// The process list is read from /proc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ProcessEntry {
    pid_t pid = 0;
    uid_t user = 0;
    std::string name;  // the executable's file name
};

// Every process whose executable can be read.
std::vector<ProcessEntry> ListProcesses();
// The other copies of a program in a process list: the same executable
// name (compared exactly), the same user, never the own process.
std::vector<pid_t> OtherCopies(std::span<const ProcessEntry> processes, std::string_view name,
                               pid_t own, uid_t user);
// The executable file name of the running program.
std::string OwnProgramName();

class SingleInstance {
public:
    // The lock of the named program: <runtime folder>/<name>.lock.
    explicit SingleInstance(const std::string& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock. When another copy holds it, that copy is ended and the
    // lock taken once it has gone, waiting at most wait_ms. True when this
    // copy holds the lock; start-up goes on either way.
    bool Acquire(uint32_t wait_ms);
    // The process that held the lock when Acquire found it taken; 0 if none.
    pid_t ended() const { return ended_; }

private:
    bool TryLock();
    pid_t Holder();

    std::string name_;
    std::string path_;
    int fd_ = -1;
    pid_t ended_ = 0;
};
