/*
 * Runs private X servers as child processes for the tests and works them through command-line
 * tools. The public constructors choose a command line and hand it to one shared constructor,
 * which forks, lets the server write its display number into a pipe and makes the display name
 * from it. Screenshots and size changes then go through shell commands aimed at that name.
 * Stopping ends and reaps the child and clears the name, also when the start failed halfway.
 */
#include "tests/platform/display_xvfb.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/base/clock.h"
#include "tests/platform/display_test_util.h"

namespace platform::display {
namespace {

// Limits each wait for a byte of the display number, not the whole start.
constexpr int kStartWaitMs = 15000;
// A server ends at once on SIGTERM; this is for a machine under load.
constexpr int kStopWaitMs = 30000;

// Reads the display number the server writes once it accepts connections.
std::string ReadDisplayNumber(int fd) {
    // Only a number ended by a newline counts: "9" and then end of file, as from a server that
    // died, gives "" like a timeout does.
    std::string number;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, kStartWaitMs) > 0) {
        char c;
        if (read(fd, &c, 1) != 1) {
            break;
        }
        if (c == '\n') {
            return number;
        }
        number.push_back(c);
    }
    return "";
}

// Waits up to ms for the child to end, and reaps it; false when it has not.
bool Reaped(pid_t pid, int ms) {
    // A pidfd polls as readable once its process has ended, so the wait needs no SIGCHLD handler
    // and no sleeping loop.
    const int fd = int(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        const uint64_t deadline = MonotonicMicros() + uint64_t(ms) * 1000;
        pollfd ended{fd, POLLIN, 0};
        uint64_t now;
        // A signal may interrupt poll, so the time left is worked out anew each round; the added 1
        // keeps a remainder below a millisecond from becoming a zero timeout.
        while ((now = MonotonicMicros()) < deadline &&
               poll(&ended, 1, int((deadline - now) / 1000) + 1) < 0 && errno == EINTR) {
        }
        close(fd);
    }
    // WNOHANG gives 0 for a child still running, so the answer is false and nothing blocks here.
    return waitpid(pid, nullptr, WNOHANG) == pid;
}

// The process's state and the kernel function it waits in, for a report.
std::string ProcessState(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string stat;
    std::getline(std::ifstream(proc + "/stat"), stat);
    // The program's name stands in parentheses and may itself contain some, hence the last one. In
    // "42 (Xvfb) S 1" it is at 8 and the state letter at 10. For an empty line npos + 2 wraps to
    // 1, which is not below size 0, and "?" is told.
    const size_t name_end = stat.rfind(')');
    std::string wchan;
    std::getline(std::ifstream(proc + "/wchan"), wchan);
    return "state " + (name_end + 2 < stat.size() ? stat.substr(name_end + 2, 1) : "?") +
           ", waiting in " + (wchan.empty() ? "?" : wchan);
}

std::string SizeText(Size size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::vector<std::string> XvfbCommand(Size screen) {
    // With -noreset the server keeps its state when its last client disconnects, so a test may
    // connect and leave repeatedly.
    return {"Xvfb", "-screen", "0", SizeText(screen) + "x24", "-nolisten", "tcp", "-noreset"};
}

std::vector<std::string> XephyrCommand(Size screen) {
    return {"Xephyr", "-screen", SizeText(screen), "-resizeable", "-nolisten", "tcp", "-noreset"};
}

}  // namespace

bool XvfbSession::Available() {
    return !RunCommand("command -v Xvfb").empty();
}

XvfbSession::XvfbSession(Size screen)
    : XvfbSession(Available() ? XvfbCommand(screen) : std::vector<std::string>{}, "") {}

XvfbSession::XvfbSession(const std::vector<std::string>& command, const std::string& host_display) {
    int fds[2];
    if (command.empty() || pipe(fds) != 0) {
        return;
    }
    program_ = command.front();
    std::vector<std::string> args = command;
    // The child inherits the pipe under the same descriptor number, and it stays open across exec.
    args.insert(args.begin() + 1, {"-displayfd", std::to_string(fds[1])});
    std::vector<char*> argv;
    // argv points into the strings of args, which must not change from here until exec.
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (!host_display.empty()) {
            setenv("DISPLAY", host_display.c_str(), 1);
        }
        execvp(argv[0], argv.data());
        // Reached only when exec failed; _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    // While the parent held this end open, a server that died early would cause no end of file,
    // and the read would last until its timeout.
    close(fds[1]);
    if (pid_ > 0) {
        std::string number = ReadDisplayNumber(fds[0]);
        if (!number.empty()) {
            display_name_ = ":" + number;
        } else {
            Stop();
        }
    }
    close(fds[0]);
}

XvfbSession::~XvfbSession() {
    Stop();
}

void XvfbSession::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (!Reaped(pid_, kStopWaitMs)) {
            ADD_FAILURE() << program_ << " " << display_name_ << " (pid " << pid_ << ", "
                          << ProcessState(pid_) << ") did not end within " << kStopWaitMs / 1000
                          << " s of SIGTERM; killed";
            kill(pid_, SIGKILL);
            if (!Reaped(pid_, kStopWaitMs)) {
                ADD_FAILURE() << program_ << " (pid " << pid_ << ", " << ProcessState(pid_)
                              << ") did not end after SIGKILL either; left";
            }
        }
        // Makes a second call harmless, as when the destructor follows a failed start.
        pid_ = -1;
    }
    display_name_.clear();
}

bool XvfbSession::Screenshot(const std::string& png_path) const {
    if (!ok()) {
        return false;
    }
    // An older picture at this path would otherwise pass for a new one when the command fails.
    unlink(png_path.c_str());
    RunCommand("xwd -root -silent -display " + display_name_ + " | convert xwd:- png:'" + png_path +
               "' 2>/dev/null");
    return access(png_path.c_str(), R_OK) == 0;
}

XephyrSession::XephyrSession(const std::string& host_display, Size screen)
    : XvfbSession(Available() ? XephyrCommand(screen) : std::vector<std::string>{}, host_display),
      host_display_(host_display) {}

bool XephyrSession::Available() {
    return !RunCommand("command -v Xephyr && command -v xdotool && command -v xrandr").empty();
}

// The host server is the session's own, so its one Xephyr window is this
// server's (the title names the display only when given on the command line).
bool XephyrSession::ResizeWindow(Size size) const {
    return ok() && RunCommand("DISPLAY=" + host_display_ +
                              " xdotool search --name '^Xephyr on ' windowsize " +
                              std::to_string(size.width) + " " + std::to_string(size.height) +
                              " && echo done")
                           .find("done") != std::string::npos;
}

bool XephyrSession::SetScreenSize(Size size) const {
    // The first xrandr's exit status is ignored; success is judged by the size the server reports
    // afterwards, such as "current 1024 x 768".
    return ok() && RunCommand("xrandr -display " + display_name() + " -s " + SizeText(size) +
                              " 2>/dev/null; xrandr -display " + display_name() +
                              " 2>/dev/null | grep -q 'current " + std::to_string(size.width) +
                              " x " + std::to_string(size.height) + "' && echo done")
                           .find("done") != std::string::npos;
}

}  // namespace platform::display
