// What /proc shows of this computer's processes and mounts, for the tests
// that check what a test program leaves behind (test_support::SmbShare and
// its watchdog). Plain functions of the moment's state; any thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

// The running processes (not zombies) whose command line holds the text,
// this one left out.
std::vector<pid_t> ProcessesNaming(const std::string& text);
// The process's command line, its arguments each ended by a NUL; empty when
// it is gone.
std::string CommandLine(pid_t pid);
// When the process started, in clock ticks after boot; empty when it is gone
// or a zombie. With its id it names one process over time.
std::string StartTime(pid_t pid);
// The mount points of the file system type (e.g. "fuse.smbnetfs").
std::vector<std::string> MountPoints(const std::string& type);

// One process over time: its id and when it started; no two processes have
// both. Kept in files as a line "PID START-TIME".
struct ProcessRecord {
    pid_t pid = 0;
    std::string start;  // StartTime
};
// The records, one a line, that the text holds; a line that is not one
// (cut short, or not a process's) is left out.
std::vector<ProcessRecord> ParseRecords(const std::string& text);
// The running processes of the session (the session leader's id), each read
// at one moment.
std::vector<ProcessRecord> SessionMembers(pid_t session);
// The values that the environments the running processes started with give
// the variable.
std::vector<std::string> EnvironmentValues(const std::string& name);

}  // namespace test_support
