// smb_share_watchdog FOLDER: ends a network share of the tests
// (test_support::SmbShare) once the program that made it lets go of it or is
// gone, however it ended. Its standard input is a pipe that only that program
// writes to; when the pipe ends, the watchdog unmounts the share, ends every
// process whose command line names the share's folder (the Samba server and
// smbnetfs, with the children they forked) and removes the folder. It leaves
// its starter's process tree first, so that a test runner that kills the tree
// of a test that ran out of time (CTest does) leaves it to do this. Its
// standard output closes when it is done. Single-threaded.
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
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

// Asked first, then made to; each process is sent each signal once.
void EndProcessesNaming(const std::string& text) {
    for (const auto& [signal, patience] :
         {std::pair{SIGTERM, std::chrono::seconds(30)}, {SIGKILL, std::chrono::seconds(10)}}) {
        std::set<pid_t> signalled;
        const auto guard = Clock::now() + patience;
        for (std::vector<pid_t> left = test_support::ProcessesNaming(text); !left.empty();
             left = test_support::ProcessesNaming(text)) {
            if (Clock::now() > guard) {
                break;
            }
            for (const pid_t pid : left) {
                if (signalled.insert(pid).second) {
                    kill(pid, signal);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    const size_t left = test_support::ProcessesNaming(text).size();
    if (left > 0) {
        std::fprintf(stderr, "smb_share_watchdog: %zu processes of %s stay\n", left, text.c_str());
    }
}

void Remove(const std::string& folder) {
    std::error_code error;
    for (int wait_ms = 10; wait_ms <= 1280; wait_ms *= 2) {
        std::filesystem::remove_all(folder, error);
        if (error != std::errc::device_or_resource_busy) {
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
    EndProcessesNaming(folder + "/");
    Remove(folder);
    return 0;
}
