// One copy of the program per user: the list of copies to end never holds
// the own process, and a second copy of the real program ends the first
// and keeps running itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "host/app/single_instance.h"
#include "platform/base/clock.h"
#include "tests/control/base/control_test_env.h"

extern char** environ;

namespace host_test {
namespace {

TEST(HostInstanceTest, OtherCopiesAreSameNameSameUserAndNeverTheOwnProcess) {
    const std::vector<ProcessEntry> list = {
        {10, 1000, "lumoplayer"},  // the first entry counts like any other
        {11, 1000, "lumoplayer"},  // the own process
        {12, 1000, "Lumoplayer"},  // names compare exactly
        {13, 1001, "lumoplayer"},  // another user's copy
        {14, 1000, "lumoplayer2"}, {15, 1000, "lumoplayer"},
    };
    EXPECT_EQ(OtherCopies(list, "lumoplayer", 11, 1000), (std::vector<pid_t>{10, 15}));
    EXPECT_EQ(OtherCopies(std::span(list).first(2), "lumoplayer", 11, 1000),
              (std::vector<pid_t>{10}));
    EXPECT_TRUE(OtherCopies(std::span(list).subspan(1, 1), "lumoplayer", 11, 1000).empty());
    // The real list holds this process under its own name.
    const std::vector<ProcessEntry> real = ListProcesses();
    EXPECT_EQ(OtherCopies(real, OwnProgramName(), getpid(), getuid()).size() + 1,
              OtherCopies(real, OwnProgramName(), 0, getuid()).size());
}

class RunningCopies : public ::testing::Test {
protected:
    void SetUp() override {
        // A name of its own, so that no other test's copies count.
        program_ = home_.root() + "/lumoplayer-copy";
        const std::string built = std::string(LUMO_BINARY_DIR) + "/bin/lumoplayer";
        std::error_code no_link;
        std::filesystem::create_hard_link(built, program_, no_link);
        if (no_link) {
            std::filesystem::copy_file(built, program_);
        }
        setenv("XDG_RUNTIME_DIR", home_.root().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_.root() + "/config").c_str(), 1);
        setenv("LUMO_DISPLAY", "headless", 1);
    }
    void TearDown() override {
        for (pid_t pid : started_) {
            if (pid > 0 && kill(pid, 0) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }

    pid_t Start() {
        pid_t pid = -1;
        char* argv[] = {program_.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = home_.root() + "/copy-" + std::to_string(started_.size()) + ".log";
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT, 0600);
        EXPECT_EQ(posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        started_.push_back(pid);
        return pid;
    }

    // The process holding the instance lock, 0 when none does.
    pid_t LockHolder() {
        const std::string path = home_.root() + "/lumoplayer-copy.lock";
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            return 0;
        }
        flock lock{};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool asked = fcntl(fd, F_GETLK, &lock) == 0;
        close(fd);
        return asked && lock.l_type != F_UNLCK ? lock.l_pid : 0;
    }

    bool WaitFor(const std::function<bool()>& done) {
        const uint64_t deadline = platform::MonotonicMicros() + 60'000'000;
        while (!done()) {
            if (platform::MonotonicMicros() > deadline) {
                return false;
            }
            platform::SleepMs(20);
        }
        return true;
    }

    // The exit status once the process has ended; -1 when it does not end.
    int WaitForExit(pid_t pid) {
        int status = -1;
        const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        return ended ? status : -1;
    }

    control_test::TempHome home_;
    std::string program_;
    std::vector<pid_t> started_;
};

TEST_F(RunningCopies, ASecondCopyEndsTheFirstAndKeepsRunning) {
    const pid_t first = Start();
    ASSERT_TRUE(WaitFor([&] { return LockHolder() == first; }));
    const pid_t second = Start();
    const int first_status = WaitForExit(first);
    ASSERT_TRUE(WIFEXITED(first_status)) << first_status;  // ended in order, by its signal
    EXPECT_EQ(WEXITSTATUS(first_status), 0);
    ASSERT_TRUE(WaitFor([&] { return LockHolder() == second; }));
    EXPECT_EQ(kill(second, 0), 0) << "the second copy keeps running";
    const std::string ended = "ended the running copy (pid " + std::to_string(first) + ")";
    EXPECT_TRUE(WaitFor([&] {
        return control_test::ReadFile(home_.root() + "/copy-1.log").find(ended) !=
               std::string::npos;
    })) << control_test::ReadFile(home_.root() + "/copy-1.log");

    kill(second, SIGTERM);
    const int second_status = WaitForExit(second);
    ASSERT_TRUE(WIFEXITED(second_status)) << second_status;
    EXPECT_EQ(WEXITSTATUS(second_status), 0);
    EXPECT_EQ(control_test::ReadFile(home_.root() + "/copy-0.log").find("Sanitizer"),
              std::string::npos);
}

}  // namespace
}  // namespace host_test
