// What /proc shows (proc_view.h), read while processes come and go, as the
// share's watchdog reads it.
#include "tests/support/proc_view.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace {

// Processes that end while a scan reads their files: a shell that starts
// short-lived ones without end, until it is killed.
class Churn {
public:
    explicit Churn(const std::string& marker) {
        const std::string loop = "while :; do /bin/true; done # " + marker;
        const char* argv[] = {"/bin/sh", "-c", loop.c_str(), nullptr};
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            pid_ = -1;
        }
    }
    ~Churn() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Churn(const Churn&) = delete;
    Churn& operator=(const Churn&) = delete;

    pid_t pid() const { return pid_; }

    // posix_spawn returns once the exec has begun, a moment before the shell's
    // arguments are in place: waits (with a watchdog) until they show.
    bool WaitUntilNamed(const std::string& marker) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (test_support::CommandLine(pid_).find(marker) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    pid_t pid_ = -1;
};

TEST(ProcViewTest, ScansWhileProcessesComeAndGo) {
    const std::string marker = "proc-view-churn-" + std::to_string(getpid());
    Churn churn(marker);
    ASSERT_GT(churn.pid(), 0);
    ASSERT_TRUE(churn.WaitUntilNamed(marker))
        << "the shell's command line: " << test_support::CommandLine(churn.pid());
    for (int scan = 0; scan < 1000; ++scan) {
        std::vector<pid_t> found;
        ASSERT_NO_THROW(found = test_support::ProcessesNaming(marker)) << "scan " << scan;
        // The shell, and at times the child it has forked before that execs.
        ASSERT_NE(std::find(found.begin(), found.end(), churn.pid()), found.end())
            << "scan " << scan;
    }
}

}  // namespace
