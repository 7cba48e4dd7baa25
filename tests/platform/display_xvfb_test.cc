// The tests' private X server: stopping it never waits without end, also
// for a server that does not end on SIGTERM, started or not.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/platform/display_test_util.h"
#include "tests/platform/display_xvfb.h"

namespace platform::display {
namespace {

enum class Start { kStarts, kNeverStarts };

void PrintTo(Start start, std::ostream* out) {
    *out << (start == Start::kStarts ? "Starts" : "NeverStarts");
}

std::string StartName(const ::testing::TestParamInfo<Start>& info) {
    return ::testing::PrintToString(info.param);
}

// A server program that ignores SIGTERM. It writes its pid to a file and,
// when it starts, a display number to the descriptor after -displayfd.
class StubbornServer : public XvfbSession {
public:
    explicit StubbornServer(const std::string& program) : XvfbSession({program}, "") {}
};

std::string StubbornScript(Start start, const std::string& pid_file) {
    return "#!/bin/sh\n"
           "trap '' TERM\n"
           "echo $$ > '" +
           pid_file + "'\n" + (start == Start::kStarts ? "echo 97 >&$2\n" : "") +
           "exec sleep 600\n";
}

class XvfbSessionStopTest : public ::testing::TestWithParam<Start> {};

TEST_P(XvfbSessionStopTest, AServerThatIgnoresSigtermIsKilledAndReported) {
    const std::string program = TempPath("stubborn-x-server");
    const std::string pid_file = TempPath("stubborn-x-server.pid");
    std::ofstream(program) << StubbornScript(GetParam(), pid_file);
    ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    bool started = false;
    EXPECT_NONFATAL_FAILURE(
        {
            StubbornServer server(program);
            started = server.ok();
        },
        "did not end within 30 s of SIGTERM; killed");
    EXPECT_EQ(started, GetParam() == Start::kStarts);
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0) << "the server never ran";
    errno = 0;
    EXPECT_TRUE(kill(pid, 0) == -1 && errno == ESRCH) << "the server is still there";
    std::remove(program.c_str());
    std::remove(pid_file.c_str());
}

INSTANTIATE_TEST_SUITE_P(Server, XvfbSessionStopTest,
                         ::testing::Values(Start::kStarts, Start::kNeverStarts), StartName);

}  // namespace
}  // namespace platform::display
