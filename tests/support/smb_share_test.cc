// The network share of the tests (smb_share.h) against smbclient, and what it
// leaves when the program holding it is killed.
#include "tests/support/smb_share.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/proc_view.h"

extern char** environ;

namespace {

using test_support::ProcessesNaming;
using test_support::SmbShare;

// What is left of the share kept in the folder: its processes (the watchdog
// too; besides left out), its mount and the folder; empty when nothing is.
std::string Remains(const std::string& folder, pid_t besides = -1) {
    std::string seen;
    for (const pid_t pid : ProcessesNaming(folder)) {
        if (pid == besides) {
            continue;
        }
        const std::string command = test_support::CommandLine(pid);
        seen +=
            "process " + std::to_string(pid) + " (" + command.substr(0, command.find('\0')) + "); ";
    }
    const std::vector<std::string> mounts = test_support::MountPoints("fuse.smbnetfs");
    if (std::find(mounts.begin(), mounts.end(), folder + "/mnt") != mounts.end()) {
        seen += "the mount; ";
    }
    struct stat status {};
    if (lstat(folder.c_str(), &status) == 0) {
        seen += "the folder";
    }
    return seen;
}

// Until nothing is left of the share, or a guard longer than the watchdog's
// own patience passes; what was left last.
std::string AwaitNothingLeft(const std::string& folder, pid_t besides) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string seen = Remains(folder, besides);
    while (!seen.empty() && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = Remains(folder, besides);
    }
    return seen;
}

// The share's mount taken away, as its watchdog does first.
bool TakeMountAway(const std::string& folder) {
    const std::string mount = folder + "/mnt";
    bool unmounted = umount2(mount.c_str(), MNT_DETACH) == 0;
    if (!unmounted) {
        test_support::runCommand("fusermount -u -z '" + mount + "' 2>&1", &unmounted);
    }
    return unmounted;
}

void KillAll(const std::vector<pid_t>& pids) {
    for (const pid_t pid : pids) {
        kill(pid, SIGKILL);
    }
}

// A share held by another program (smb_share_holder.cc), which the test may
// kill.
class HeldShare {
public:
    HeldShare() {
        int input[2];
        int output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        const char* argv[] = {SMB_SHARE_HOLDER, nullptr};
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        input_ = input[1];
        report_ = ReadLine(output[0]);
        close(output[0]);
        if (report_.starts_with("served ") && report_.ends_with("/served")) {
            folder_ = report_.substr(7, report_.size() - 7 - 7);
        }
    }
    ~HeldShare() {
        close(input_);
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
        }
    }
    HeldShare(const HeldShare&) = delete;
    HeldShare& operator=(const HeldShare&) = delete;

    // The share's own folder; empty when there is no share (report() says why).
    const std::string& folder() const { return folder_; }
    const std::string& report() const { return report_; }

    // Killed as a crash kills it, or as CTest ends a test that ran out of
    // time: the program and every process under it.
    void Kill(bool with_its_tree) {
        kill(pid_, SIGSTOP);
        if (with_its_tree) {
            KillAll(ProcessesNaming(folder_ + "/"));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    // The first line of its output, awaited with a generous guard.
    static std::string ReadLine(int fd) {
        std::string line;
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        pollfd ready{fd, POLLIN, 0};
        while (std::chrono::steady_clock::now() < guard) {
            if (poll(&ready, 1, 100) != 1) {
                continue;
            }
            char c = 0;
            if (read(fd, &c, 1) != 1 || c == '\n') {
                break;
            }
            line += c;
        }
        return line;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    std::string report_;
    std::string folder_;
};

// A process that is not the share's but names its folder on its command
// line, as a user's may.
enum class Stranger {
    kNone,
    kTailOfItsLog,  // tail -f FOLDER/log/smbd.out
    kNamedAfterIt,  // sleep with FOLDER/sleep for its name (argv[0])
    kOnAServersId,  // the same, its id in the share's record of servers with an
                    // earlier start, as a server that ended leaves its id to another
};

// The stranger, started beside the share in the folder; killed at the end.
class StrangerProcess {
public:
    StrangerProcess(Stranger kind, const std::string& folder) : kind_(kind) {
        if (kind == Stranger::kNone) {
            return;
        }
        const std::vector<std::string> arguments =
            kind == Stranger::kTailOfItsLog
                ? std::vector<std::string>{"tail", "-f", folder + "/log/smbd.out"}
                : std::vector<std::string>{folder + "/sleep", "600"};
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const char* program = kind == Stranger::kTailOfItsLog ? "tail" : "sleep";
        if (posix_spawnp(&pid_, program, &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        start_ = test_support::StartTime(pid_);
        if (kind == Stranger::kOnAServersId && !start_.empty()) {
            std::ofstream(folder + "/servers", std::ios::app)
                << pid_ << " " << std::stoull(start_) - 1 << "\n";
        }
    }
    ~StrangerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    StrangerProcess(const StrangerProcess&) = delete;
    StrangerProcess& operator=(const StrangerProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Whether it runs still (or there is none).
    bool Runs() const {
        return kind_ == Stranger::kNone ||
               (!start_.empty() && test_support::StartTime(pid_) == start_);
    }
    // How it ended, where it has; left to be waited for.
    std::string HowItEnded() const {
        siginfo_t info{};
        if (pid_ <= 0 ||
            waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid != pid_) {
            return "not ended";
        }
        return info.si_code == CLD_EXITED ? "exited with " + std::to_string(info.si_status)
                                          : "killed by signal " + std::to_string(info.si_status);
    }

private:
    const Stranger kind_;
    pid_t pid_ = -1;
    std::string start_;
};

// The share's port, from its path ("<mount>/127.0.0.1:<port>/<share>").
std::string PortOf(const SmbShare& share) {
    const std::string& path = share.path();
    const size_t colon = path.rfind(':');
    return path.substr(colon + 1, path.rfind('/') - colon - 1);
}

#define REQUIRE_SHARE(share)                            \
    do {                                                \
        if (!(share).missing().empty()) {               \
            GTEST_SKIP() << (share).missing();          \
        }                                               \
        ASSERT_EQ((share).failed(), "") << "the share"; \
    } while (false)

// Whoever asks for the share other than its user with its password: another
// local user comes as a guest, as no one, or by a name and a password he
// guesses.
struct Login {
    const char* name;
    const char* credentials;  // smbclient's, "%s" for the user's own name
};

void PrintTo(const Login& login, std::ostream* out) {
    *out << login.name;
}

class SmbShareLoginTest : public testing::TestWithParam<Login> {};

TEST_P(SmbShareLoginTest, IsRefused) {
    SmbShare share;
    REQUIRE_SHARE(share);
    bool installed = false;
    test_support::runCommand("command -v smbclient", &installed);
    if (!installed) {
        GTEST_SKIP() << "smbclient is not installed (scripts/install-deps installs it)";
    }
    // The share's own client gets in.
    std::ofstream(share.path() + "/by-its-user") << "written";
    std::string written;
    std::getline(std::ifstream(share.served() + "/by-its-user"), written);
    EXPECT_EQ(written, "written");

    std::string credentials = GetParam().credentials;
    const size_t user = credentials.find("%s");
    if (user != std::string::npos) {
        credentials.replace(user, 2, getpwuid(geteuid())->pw_name);
    }
    bool listed = true;
    const std::string output = test_support::runCommand(
        "smbclient //127.0.0.1/rec -p " + PortOf(share) + " " + credentials + " -c ls 2>&1",
        &listed);
    EXPECT_FALSE(listed) << output;
    EXPECT_TRUE(output.find("NT_STATUS_LOGON_FAILURE") != std::string::npos ||
                output.find("NT_STATUS_ACCESS_DENIED") != std::string::npos)
        << output;
    EXPECT_EQ(output.find("by-its-user"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Strangers, SmbShareLoginTest,
    testing::Values(Login{"anonymous", "-N"}, Login{"guest", "-U guest%"},
                    Login{"another_user", "-U nobody%nobody"},
                    Login{"its_user_without_password", "-U '%s%'"},
                    Login{"its_user_with_a_wrong_password", "-U '%s%0123456789abcdef'"}),
    [](const testing::TestParamInfo<Login>& info) { return std::string(info.param.name); });

// How the program holding a share ends, and what is beside it.
struct Ending {
    const char* name;
    bool with_its_tree;  // its servers killed with it (a runner's timeout)
    bool mount_gone;     // its mount taken away first (as the watchdog does first)
    Stranger stranger;   // left running, whatever else ends
};

void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

class SmbShareEndingTest : public testing::TestWithParam<Ending> {};

TEST_P(SmbShareEndingTest, LeavesNothingWhenItsProgramIsKilled) {
    HeldShare held;
    if (held.report().starts_with("missing ")) {
        GTEST_SKIP() << held.report();
    }
    ASSERT_NE(held.folder(), "") << held.report();
    ASSERT_NE(Remains(held.folder()), "");
    const StrangerProcess stranger(GetParam().stranger, held.folder());
    ASSERT_TRUE(stranger.Runs());
    if (GetParam().mount_gone) {
        ASSERT_TRUE(TakeMountAway(held.folder()));
    }
    held.Kill(GetParam().with_its_tree);
    EXPECT_EQ(AwaitNothingLeft(held.folder(), stranger.pid()), "");
    EXPECT_TRUE(stranger.Runs()) << stranger.HowItEnded() << ", beside " << held.folder();
}

TEST_P(SmbShareEndingTest, WhatItsWatchdogCouldNotEndGoesAtTheNextStart) {
    HeldShare held;
    if (held.report().starts_with("missing ")) {
        GTEST_SKIP() << held.report();
    }
    ASSERT_NE(held.folder(), "") << held.report();
    const StrangerProcess stranger(GetParam().stranger, held.folder());
    ASSERT_TRUE(stranger.Runs());
    const std::string watchdog = std::string("smb_share_watchdog") + '\0' + held.folder() + '\0';
    ASSERT_EQ(ProcessesNaming(watchdog).size(), 1u) << Remains(held.folder());
    // Killed before it begins, or once it has taken the mount away.
    if (GetParam().mount_gone) {
        ASSERT_TRUE(TakeMountAway(held.folder()));
    }
    KillAll(ProcessesNaming(watchdog));
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ProcessesNaming(watchdog).empty() && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(ProcessesNaming(watchdog).size(), 0u) << "the watchdog outlived SIGKILL";
    held.Kill(GetParam().with_its_tree);

    // Only the next share ends it now (or one that a test program beside this one starts).
    SmbShare next;
    REQUIRE_SHARE(next);
    EXPECT_EQ(Remains(held.folder(), stranger.pid()), "");
    EXPECT_TRUE(stranger.Runs()) << stranger.HowItEnded() << ", beside " << held.folder();
}

INSTANTIATE_TEST_SUITE_P(
    Kills, SmbShareEndingTest,
    testing::Values(Ending{"alone", false, false, Stranger::kNone},
                    Ending{"with_its_tree", true, false, Stranger::kNone},
                    Ending{"beside_a_tail_of_its_log", false, false, Stranger::kTailOfItsLog},
                    Ending{"its_mount_gone_beside_a_process_named_after_it", false, true,
                           Stranger::kNamedAfterIt},
                    Ending{"beside_a_process_on_a_servers_former_id", false, false,
                           Stranger::kOnAServersId}),
    [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

}  // namespace
