/*
 * Starts a program by fork and exec with its output and error on one pipe, and collects what
 * arrives in output_. WaitForLine and Finish both pull data through ReadSome, each under its own
 * 90-second deadline. A closed fd_ marks the end of the output, and a pid_ that is not positive
 * means there is no child left to signal or reap.
 */
#include "tests/e2e/viewer_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>

namespace e2e {
namespace {

// Far beyond what any viewer run in these tests needs, even under load.
constexpr int kGuardMs = 90000;

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    return std::max(
        0, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
}

}  // namespace

ViewerProcess::ViewerProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& extra_env) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        return;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    // execv needs a null pointer after the last argument.
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pipe_fds[1], 1);
        dup2(pipe_fds[1], 2);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        for (const std::string& e : extra_env) {
            putenv(const_cast<char*>(e.c_str()));
        }
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; Finish then reports 127. _exit skips the exit handlers
        // and stdio buffers copied from the parent.
        _exit(127);
    }
    // While the parent held this write end open, read would never report the end of the output.
    close(pipe_fds[1]);
    if (pid_ < 0) {
        close(pipe_fds[0]);
        return;
    }
    fd_ = pipe_fds[0];
}

ViewerProcess::~ViewerProcess() {
    Finish();
}

bool ViewerProcess::ReadSome(int timeout_ms) {
    if (fd_ < 0) {
        return false;
    }
    pollfd p{fd_, POLLIN, 0};
    // A timeout or an interrupted poll also returns true, so callers must check their deadline
    // themselves.
    if (poll(&p, 1, timeout_ms) <= 0) {
        return true;
    }
    char chunk[4096];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n <= 0) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    output_.append(chunk, static_cast<size_t>(n));
    return true;
}

bool ViewerProcess::WaitForLine(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    for (;;) {
        const size_t found = output_.find(text, scanned_);
        const size_t newline = output_.find('\n', found == std::string::npos ? scanned_ : found);
        if (found != std::string::npos && newline != std::string::npos) {
            // The matched line is consumed: waiting twice for the same text takes two lines.
            scanned_ = newline + 1;
            return true;
        }
        // Skips complete lines but keeps a partial one. With "ab\nlis" and the text "listening",
        // scanned_ becomes 3, so "tening\n" can still complete the match.
        if (found == std::string::npos) {
            const size_t last = output_.rfind('\n');
            scanned_ = last == std::string::npos ? scanned_ : std::max(scanned_, last + 1);
        }
        if (RemainingMs(deadline) == 0 || !ReadSome(RemainingMs(deadline))) {
            return false;
        }
    }
}

void ViewerProcess::Interrupt() {
    if (pid_ > 0) {
        kill(pid_, SIGINT);
    }
}

int ViewerProcess::Finish() {
    if (pid_ <= 0) {
        return status_;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (RemainingMs(deadline) > 0 && ReadSome(RemainingMs(deadline))) {
    }
    int status = 0;
    if (fd_ >= 0) {  // the guard ran out: the viewer hangs
        kill(pid_, SIGKILL);
        close(fd_);
        fd_ = -1;
        waitpid(pid_, &status, 0);
        status_ = -1;
    } else {
        waitpid(pid_, &status, 0);
        // A viewer ended by a signal has no exit code and yields -1.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Later calls, the destructor's included, return the stored status, and Interrupt no longer
    // signals a reaped pid.
    pid_ = -1;
    return status_;
}

std::vector<std::string> ViewerProcess::lines() const {
    std::vector<std::string> out;
    std::istringstream in(output_);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

}  // namespace e2e
