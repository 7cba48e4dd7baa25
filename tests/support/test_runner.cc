// lumo_test_runner PROGRAM [ARGUMENTS...]: runs a GoogleTest program for
// CTest (lumo_test in cmake/Lumo.cmake) and tells CTest by its exit code
// whether the run counts as skipped: only where the program would otherwise
// have passed, that is when it exited with 0, printed no sanitizer report and
// skipped every case it ran. Then it exits with LUMO_TEST_SKIP_CODE, the
// tests' SKIP_RETURN_CODE; else with the program's own status.
//
// The program's standard output and error pass through line by line. CTest's
// GoogleTest discovery also counts any "[  SKIPPED ]" in the output as a skip,
// whatever else happened, so from the first such line on the output is held
// back until the verdict: passed on as it was where the run counts as
// skipped, else with those marks in lower case and a note saying why.
// Single-threaded.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kSkipMark = "[  SKIPPED ]";
constexpr const char* kSkipMarkShown = "[  skipped ]";

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;  // no reader any more: the program's output is still drained
        }
        done += static_cast<size_t>(wrote);
    }
}

// GoogleTest's colours, where it was asked for them.
std::string WithoutColours(const std::string& line) {
    static const std::regex colour("\x1b\\[[0-9;]*m");
    return std::regex_replace(line, colour, "");
}

// What the program's output says of its run, and the output held back.
class Output {
public:
    // A whole line (with its newline, except at the end of the output) of
    // the program's standard output or error.
    void Take(int fd, const std::string& line) {
        Read(WithoutColours(line));
        if (!holding_ && line.find(kSkipMark) != std::string::npos) {
            holding_ = true;
        }
        if (holding_) {
            held_.emplace_back(fd, line);
        } else {
            WriteAll(fd, line);
        }
    }

    bool AllSkipped() const { return skipped_ > 0 && passed_ == 0 && !report_; }

    // The held lines, marks in lower case where the run is not a skip.
    void Release(bool skip) {
        for (auto& [fd, line] : held_) {
            for (size_t at = line.find(kSkipMark); !skip && at != std::string::npos;
                 at = line.find(kSkipMark, at)) {
                line.replace(at, std::char_traits<char>::length(kSkipMark), kSkipMarkShown);
            }
            WriteAll(fd, line);
        }
        if (!skip && !held_.empty()) {
            WriteAll(STDERR_FILENO,
                     "lumo_test_runner: not every case that ran was skipped, or the run failed: "
                     "GoogleTest's skip marks above are shown in lower case so that CTest does "
                     "not count the run as skipped\n");
        }
        held_.clear();
    }

private:
    // The summary's counts ("[  PASSED  ] 0 tests.", "[  SKIPPED ] 1 test,
    // listed below:"), the last of each, and any sanitizer report.
    void Read(const std::string& line) {
        static const std::regex passed(R"(^\[  PASSED  \] (\d+) tests?\.\s*$)");
        static const std::regex skipped(R"(^\[  SKIPPED \] (\d+) tests?, listed below:\s*$)");
        static const std::regex report(LUMO_SANITIZER_REPORT);
        std::smatch match;
        if (std::regex_match(line, match, passed)) {
            passed_ = std::strtoul(match[1].str().c_str(), nullptr, 10);
            skipped_ = 0;
        } else if (std::regex_match(line, match, skipped)) {
            skipped_ = std::strtoul(match[1].str().c_str(), nullptr, 10);
        }
        report_ = report_ || std::regex_search(line, report);
    }

    unsigned long passed_ = 0;
    unsigned long skipped_ = 0;
    bool report_ = false;
    bool holding_ = false;
    std::vector<std::pair<int, std::string>> held_;
};

// One of the program's output pipes, cut into lines.
struct Stream {
    int pipe;  // -1 once it has ended
    int to;    // where its lines go
    std::string partial;
};

void Relay(std::vector<Stream>& streams, Output& output) {
    while (streams[0].pipe >= 0 || streams[1].pipe >= 0) {
        pollfd ready[2] = {{streams[0].pipe, POLLIN, 0}, {streams[1].pipe, POLLIN, 0}};
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        for (int i = 0; i < 2; ++i) {
            Stream& stream = streams[i];
            if (ready[i].revents == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t got = read(stream.pipe, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                if (!stream.partial.empty()) {
                    output.Take(stream.to, stream.partial);
                }
                close(stream.pipe);
                stream.pipe = -1;
                continue;
            }
            stream.partial.append(buffer, static_cast<size_t>(got));
            for (size_t end = stream.partial.find('\n'); end != std::string::npos;
                 end = stream.partial.find('\n')) {
                output.Take(stream.to, stream.partial.substr(0, end + 1));
                stream.partial.erase(0, end + 1);
            }
        }
    }
}

// Ends this process as the program ended: by the same signal, so that CTest
// names it, or with its exit code.
[[noreturn]] void EndAs(int status) {
    if (WIFSIGNALED(status)) {
        const int signal_number = WTERMSIG(status);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);  // the program left its own
        signal(signal_number, SIG_DFL);
        kill(getpid(), signal_number);
        std::exit(128 + signal_number);
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    if (code == LUMO_TEST_SKIP_CODE) {
        std::fprintf(stderr,
                     "lumo_test_runner: the program exited with %d, the code of a skip here: a "
                     "failure\n",
                     code);
        std::exit(1);
    }
    std::exit(code);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lumo_test_runner PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        std::perror("lumo_test_runner: pipe");
        return 1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t program = -1;
    const int spawned = posix_spawn(&program, argv[1], &actions, nullptr, argv + 1, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "lumo_test_runner: %s: %s\n", argv[1], std::strerror(spawned));
        return 1;
    }
    std::vector<Stream> streams = {{out[0], STDOUT_FILENO, {}}, {err[0], STDERR_FILENO, {}}};
    Output output;
    Relay(streams, output);
    int status = 0;
    while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    const bool skip = WIFEXITED(status) && WEXITSTATUS(status) == 0 && output.AllSkipped();
    output.Release(skip);
    if (skip) {
        return LUMO_TEST_SKIP_CODE;
    }
    EndAs(status);
}
