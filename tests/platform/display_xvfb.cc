#include "tests/platform/display_xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/platform/display_test_util.h"

namespace platform::display {
namespace {

constexpr int kStartWaitMs = 15000;

// Reads the display number Xvfb writes once it accepts connections.
std::string ReadDisplayNumber(int fd) {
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

}  // namespace

bool XvfbSession::Available() {
    return !RunCommand("command -v Xvfb").empty();
}

XvfbSession::XvfbSession(Size screen) {
    if (!Available()) {
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    std::string geometry =
        std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24";
    std::string fd_text = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", geometry.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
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
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    display_name_.clear();
}

bool XvfbSession::Screenshot(const std::string& png_path) const {
    if (!ok()) {
        return false;
    }
    unlink(png_path.c_str());
    RunCommand("xwd -root -silent -display " + display_name_ + " | convert xwd:- png:'" + png_path +
               "' 2>/dev/null");
    return access(png_path.c_str(), R_OK) == 0;
}

}  // namespace platform::display
