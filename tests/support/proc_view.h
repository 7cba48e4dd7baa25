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

}  // namespace test_support
