/*
 * Runs the simulator as a child process and talks to it over pipes on its stdin and stdout and
 * over a loopback TCP connection for control requests. Start() spawns the child, takes the port
 * numbers from the first line it prints, then connects; when one of these steps fails it goes
 * through Stop(), which cleans up whatever the step left. Call() writes one JSON line and blocks
 * for one reply line, and the wrappers and Stop() use it too. Bytes read past a newline wait in a
 * buffer per channel until the next read or until CloseFds() drops them.
 */
#include "tests/netsdk/support/devicesim_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace devicesim {
namespace {

// A response never takes longer than this beyond the request's own time-out.
constexpr int kReplyMarginMs = 60000;
constexpr int kStopTimeoutMs = 5000;

// A variable that is set but empty counts as unset and gives the fallback.
std::string FromEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// Reads errno, so it must run before another system call can overwrite it; Spawn() builds its
// message before closing the first pipe for that reason.
std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The steady clock keeps deadlines right when the system time is changed during a wait.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads up to the next '\n' (excluded) from fd; bytes after it stay in *pending.
// False on time-out, end of stream or error.
bool ReadLine(int fd, std::string* pending, int timeout_ms, std::string* line) {
    // One deadline covers the whole line: each poll gets only the time that is left, so a sender
    // that trickles bytes cannot stretch the wait.
    const int64_t deadline = NowMs() + timeout_ms;
    while (true) {
        // The buffer is searched before the clock is checked, so a line that has already arrived
        // is returned even when no time remains.
        const size_t end = pending->find('\n');
        if (end != std::string::npos) {
            line->assign(*pending, 0, end);
            pending->erase(0, end + 1);
            return true;
        }
        const int64_t remaining = deadline - NowMs();
        if (remaining <= 0) {
            return false;
        }
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(remaining));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        char buffer[65536];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // Zero means end of stream. An unfinished line then stays in *pending and is not reported
        // as a line.
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        pending->append(buffer, static_cast<size_t>(got));
    }
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
        // test process. It also means that fd must be a socket, not a pipe.
        const ssize_t sent = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        done += static_cast<size_t>(sent);
    }
    return true;
}

// A missing or out-of-range number becomes 0, which callers treat as "no port". For example 70000
// gives 0, where a bare cast would give 4464.
uint16_t Port(const Json& value) {
    const int64_t port = value.AsInt(0);
    return port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

}  // namespace

DeviceSimClient::~DeviceSimClient() {
    Stop();
}

bool DeviceSimClient::Start(const Options& options, std::string* error) {
    if (running()) {
        *error = "the simulator is already running";
        return false;
    }
    std::vector<std::string> argv = {FromEnvironment("DEVICESIM_PYTHON", DEVICESIM_PYTHON),
                                     FromEnvironment("DEVICESIM_SCRIPT", DEVICESIM_SCRIPT),
                                     "--watch-stdin"};
    if (!options.config.IsNull()) {
        argv.push_back("--config-json");
        argv.push_back(options.config.Dump());
    }
    if (options.ipv6) {
        argv.push_back("--ipv6");
    }
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    // The order is fixed: ReadPortLine() needs the pipe from Spawn(), and ConnectControl() needs
    // the control port from the port line.
    if (Spawn(argv, error) && ReadPortLine(options.start_timeout_ms, error) &&
        ConnectControl(error)) {
        return true;
    }
    Stop();
    return false;
}

bool DeviceSimClient::Spawn(const std::vector<std::string>& argv, std::string* error) {
    int in[2];
    int out[2];
    // Both pipes are close-on-exec so that the child does not inherit our ends. If it held the
    // write end of its own stdin, it would never see end of stream when we close ours.
    if (pipe2(in, O_CLOEXEC) != 0) {
        *error = SystemError("pipe");
        return false;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        *error = SystemError("pipe");
        close(in[0]);
        close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the child's copies only.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    // posix_spawnp returns the error number instead of setting errno, hence strerror(rc) below.
    // The child's stderr is not redirected, so its messages appear in the test output.
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here. With out[1] still open in this process, a child that
    // died early would not cause end of stream, and ReadPortLine() would sit out its full
    // time-out.
    close(in[0]);
    close(out[1]);
    // Stored even when the spawn failed, so that CloseFds() releases them through Stop().
    stdin_fd_ = in[1];
    stdout_fd_ = out[0];
    if (rc != 0) {
        pid_ = -1;
        *error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    return true;
}

bool DeviceSimClient::ReadPortLine(int timeout_ms, std::string* error) {
    std::string line;
    if (!ReadLine(stdout_fd_, &stdout_pending_, timeout_ms, &line)) {
        *error = "the simulator printed no port line (see its messages above)";
        return false;
    }
    std::string parse_error;
    const std::optional<Json> ports = Json::Parse(line, &parse_error);
    if (!ports) {
        *error = "bad port line '" + line + "': " + parse_error;
        return false;
    }
    tcp_port_ = Port((*ports)["tcp_port"]);
    tcp6_port_ = Port((*ports)["tcp6_port"]);
    control_port_ = Port((*ports)["control_port"]);
    // The IPv6 port may be 0, but the other two are required.
    if (tcp_port_ == 0 || control_port_ == 0) {
        *error = "port line without ports: " + line;
        return false;
    }
    return true;
}

bool DeviceSimClient::ConnectControl(std::string* error) {
    // Kept in the member before connecting, so a failed connect leaves the socket for Stop() to
    // close.
    control_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (control_fd_ < 0) {
        *error = SystemError("socket");
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(control_port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(control_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        *error = SystemError("connect to the control port");
        return false;
    }
    return true;
}

DeviceSimClient::Reply DeviceSimClient::Call(const std::string& op, const Json& args) {
    Reply reply;
    if (control_fd_ < 0) {
        reply.error = "the simulator is not running";
        return reply;
    }
    Json request = args.IsObject() ? args : Json::Object();
    const int64_t id = next_id_++;
    // Set after the copy, so "op" and "id" replace members of the same name in args.
    request.Set("op", op).Set("id", id);
    std::string line;
    // The request's own time-out is added to the margin: a wait_for of 5000 ms is given 65000 ms,
    // so the simulator can report its time-out before this side gives up.
    const int timeout = kReplyMarginMs + static_cast<int>(args["timeout_ms"].AsInt(0));
    if (!WriteAll(control_fd_, request.Dump() + "\n") ||
        !ReadLine(control_fd_, &control_pending_, timeout, &line)) {
        reply.error = "control channel broken (op " + op + ")";
        return reply;
    }
    std::string parse_error;
    std::optional<Json> response = Json::Parse(line, &parse_error);
    // The id ties a reply to its request, so a late answer to an earlier call is not taken for
    // this one. Ids start at 1, so the fallback -1 cannot match.
    if (!response || (*response)["id"].AsInt(-1) != id) {
        reply.error = "bad response to op " + op + ": " + line;
        return reply;
    }
    // The whole response is kept even when "ok" is false, so a caller can look at what a failed
    // wait returned.
    reply.response = std::move(*response);
    reply.ok = reply.response["ok"].AsBool();
    reply.result = reply.response["result"];
    reply.error = reply.response["error"].AsString();
    return reply;
}

DeviceSimClient::Reply DeviceSimClient::WaitFor(const Json& match, int count, int timeout_ms) {
    return Call("wait_for",
                Json::Object({{"match", match}, {"count", count}, {"timeout_ms", timeout_ms}}));
}

std::vector<Json> DeviceSimClient::Log(const Json& match) {
    const Reply reply = Call("log", Json::Object({{"match", match}}));
    return reply.ok ? reply.result.items() : std::vector<Json>{};
}

Json DeviceSimClient::Counters() {
    return Call("counters").result;
}

std::vector<uint8_t> DeviceSimClient::Payload(int64_t seq) {
    const Reply reply = Call("payload", Json::Object({{"seq", seq}}));
    const std::string hex = reply.result["hex"].AsString();
    // Two hex digits make one byte: "0aff" gives 10 and 255. A failed call has a null result, so
    // hex and the returned vector are empty.
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, bytes[i], 16);
    }
    return bytes;
}

// May be called repeatedly; without a child it only closes descriptors and reports success.
bool DeviceSimClient::Stop() {
    if (!running()) {
        CloseFds();
        return true;
    }
    // The reply is ignored, because the exit status decides the result. After a start that failed
    // before connecting, closing stdin is the only request to stop.
    if (control_fd_ >= 0) {
        Call("shutdown");
    }
    CloseFds();  // the end of its stdin stops the simulator as well
    int status = 0;
    const bool ended = WaitExit(kStopTimeoutMs, &status);
    // Only a child not yet reaped may be killed: its pid cannot have been reused.
    if (!ended && waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        // Blocks until the killed child is reaped, so that no zombie remains.
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Polls every 10 ms, since waitpid has no time-out of its own. True means that the child was
// reaped and *status is filled; a waitpid error other than EINTR gives false at once.
bool DeviceSimClient::WaitExit(int timeout_ms, int* status) {
    const int64_t deadline = NowMs() + timeout_ms;
    while (true) {
        const pid_t done = waitpid(pid_, status, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            return done == pid_;
        }
        if (NowMs() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void DeviceSimClient::CloseFds() {
    for (int* fd : {&control_fd_, &stdin_fd_, &stdout_fd_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    // Leftover bytes belong to the old child; kept, they would be read as the next child's port
    // line or first reply.
    stdout_pending_.clear();
    control_pending_.clear();
}

}  // namespace devicesim
