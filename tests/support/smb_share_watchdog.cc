// smb_share_watchdog FOLDER: ends a network share of the tests
// (test_support::SmbShare) once the program that made it lets go of it or is
// gone, however it ended. Its standard input is a pipe that only that program
// writes to; when the pipe ends, the watchdog unmounts the share, ends the
// servers that the share recorded in its folder (the Samba server and
// smbnetfs, with the children in their sessions), and nothing else, and
// removes the folder. It leaves its starter's process tree first, so that a
// test runner that kills the tree of a test that ran out of time (CTest
// does) leaves it to do this. Its standard output closes when it is done.
// Single-threaded.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/proc_view.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void AwaitEndOfInput() {
    char buffer[256];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR)) {
            return;
        }
    }
}

// FUSE's helper, for a user who may not unmount by himself.
bool UnmountAsUser(const std::string& point) {
    for (const char* helper : {"fusermount", "fusermount3"}) {
        const char* argv[] = {helper, "-u", "-z", point.c_str(), nullptr};
        pid_t pid = -1;
        int status = 0;
        if (posix_spawnp(&pid, helper, nullptr, nullptr, const_cast<char**>(argv), environ) == 0 &&
            waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            return true;
        }
    }
    return false;
}

void Unmount(const std::string& point) {
    const std::vector<std::string> mounted = test_support::MountPoints("fuse.smbnetfs");
    if (std::find(mounted.begin(), mounted.end(), point) == mounted.end()) {
        return;
    }
    if (umount2(point.c_str(), MNT_DETACH) != 0 && !UnmountAsUser(point)) {
        std::fprintf(stderr, "smb_share_watchdog: %s stays mounted\n", point.c_str());
    }
}

// By the system calls themselves: glibc 2.36 declares its wrappers without C
// linkage.
int PidfdOpen(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

void PidfdSignal(int fd, int signal) {
    syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0);
}

// The recorded process, held by a pidfd so that no signal meant for it
// reaches another that takes its id later; -1 where it is no longer running
// or another process has its id now.
int Hold(const test_support::ProcessRecord& process) {
    const int fd = PidfdOpen(process.pid);
    if (fd >= 0 && test_support::StartTime(process.pid) != process.start) {
        close(fd);
        return -1;
    }
    return fd;
}

// The servers the share in the folder recorded, each with the processes of
// its session (it forked them), held.
std::vector<int> HoldServers(const std::string& folder) {
    std::ifstream record(folder + "/servers");
    const std::string text((std::istreambuf_iterator<char>(record)),
                           std::istreambuf_iterator<char>());
    std::vector<int> held;
    for (const test_support::ProcessRecord& server : test_support::ParseRecords(text)) {
        const int leader = Hold(server);
        if (leader < 0) {
            continue;
        }
        held.push_back(leader);
        const std::vector<test_support::ProcessRecord> members =
            test_support::SessionMembers(server.pid);
        // Read while their leader ran (it still does), they are its own: a
        // session's id names no other session while its leader runs.
        if (test_support::StartTime(server.pid) != server.start) {
            continue;
        }
        for (const test_support::ProcessRecord& member : members) {
            const int fd = member.pid != server.pid ? Hold(member) : -1;
            if (fd >= 0) {
                held.push_back(fd);
            }
        }
    }
    return held;
}

// The held processes that still run once the patience has passed; those
// that ended are let go.
std::vector<int> AwaitEnd(std::vector<int> held, Clock::duration patience) {
    const auto guard = Clock::now() + patience;
    while (!held.empty() && Clock::now() < guard) {
        std::vector<pollfd> polled;
        for (const int fd : held) {
            polled.push_back({fd, POLLIN, 0});
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(guard - Clock::now());
        const int ready = poll(polled.data(), polled.size(), static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        held.clear();
        for (const pollfd& process : polled) {
            if (process.revents == 0) {
                held.push_back(process.fd);
            } else {
                close(process.fd);
            }
        }
    }
    return held;
}

// Asked first, then made to.
void EndServers(const std::string& folder) {
    std::vector<int> held = HoldServers(folder);
    for (const auto& [signal, patience] :
         {std::pair{SIGTERM, std::chrono::seconds(30)}, {SIGKILL, std::chrono::seconds(10)}}) {
        for (const int fd : held) {
            PidfdSignal(fd, signal);
        }
        held = AwaitEnd(std::move(held), patience);
    }
    if (!held.empty()) {
        std::fprintf(stderr, "smb_share_watchdog: %zu processes of %s stay\n", held.size(),
                     folder.c_str());
    }
    for (const int fd : held) {
        close(fd);
    }
}

void Remove(const std::string& folder) {
    std::error_code error;
    for (int wait_ms = 10; wait_ms <= 1280; wait_ms *= 2) {
        std::filesystem::remove_all(folder, error);
        // Busy for a moment on the share; or another watchdog of the share
        // (a later start's) removed a part meanwhile.
        if (error != std::errc::device_or_resource_busy &&
            error != std::errc::no_such_file_or_directory) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    }
    if (error) {
        std::fprintf(stderr, "smb_share_watchdog: %s stays: %s\n", folder.c_str(),
                     error.message().c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] != '/') {
        std::fprintf(stderr, "usage: smb_share_watchdog /FOLDER (the share's own folder)\n");
        return 2;
    }
    const std::string folder = argv[1];
    // What else the starter left open stays its own: a pipe held here would
    // not end when it meant it to.
    close_range(STDERR_FILENO + 1, ~0U, 0);
    // Out of the starter's tree, session and terminal: its starter waits for
    // this first process only.
    const pid_t child = fork();
    if (child != 0) {
        _exit(child > 0 ? 0 : 1);
    }
    setsid();
    signal(SIGPIPE, SIG_IGN);
    AwaitEndOfInput();
    Unmount(folder + "/mnt");
    EndServers(folder);
    Remove(folder);
    return 0;
}
