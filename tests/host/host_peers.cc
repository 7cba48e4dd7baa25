/*
 * Provides the outside parties a host test talks to: a child process read line by line, a
 * WebSocket client run as a script in such a process, a plain loopback TCP client, and a listener
 * that accepts connections but never answers. Waits are bounded by a timeout in milliseconds,
 * which the looping reads turn into one deadline and recompute before each poll. Received data is
 * appended to a buffer that is never cut, so text that arrives early is still there for a later
 * call. Failures come back as false, an empty optional or -1 rather than as exceptions.
 */
#include "tests/host/host_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

extern char** environ;

namespace host_test {

using devicesim::Json;

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until the deadline, never negative, because poll takes a negative timeout as "wait
// forever". Fractions are cut off, so 0.9 ms left counts as 0.
int Left(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

}  // namespace

// Starts argv[0], which must be a path since posix_spawn doesn't search PATH. Standard output and
// error share one pipe, so their lines arrive mixed in the order written.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool with_input,
                           const std::vector<std::string>& extra_env) {
    int out[2];
    int in[2] = {-1, -1};
    // Close-on-exec keeps the pipe's own descriptors out of the child; the duplicates made on 0, 1
    // and 2 don't inherit the flag and stay open there.
    if (pipe2(out, O_CLOEXEC) != 0 || (with_input && pipe2(in, O_CLOEXEC) != 0)) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // The actions run in order, so /dev/null is the default input and the pipe replaces it when
    // input is wanted. The child never reads the test's own input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (with_input) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    }
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        env_text.emplace_back(*e);
    }
    // A variable named in extra_env replaces the inherited one.
    for (const std::string& extra : extra_env) {
        // The name keeps its "=", so "LANG=C" removes "LANG=de" but not "LANGUAGE=de". Entries
        // must therefore have the form NAME=value.
        const std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env_text, [&](const std::string& e) { return e.starts_with(name); });
        env_text.push_back(extra);
    }
    // Pointers are taken once env_text is complete, because adding a string could move the earlier
    // ones.
    std::vector<char*> env;
    for (std::string& e : env_text) {
        env.push_back(e.data());
    }
    env.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arg;
    for (std::string& a : args) {
        arg.push_back(a.data());
    }
    arg.push_back(nullptr);
    if (posix_spawn(&pid_, arg[0], &actions, nullptr, arg.data(), env.data()) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the write end, or reading would never report the end of the
    // output after the child exits.
    close(out[1]);
    out_fd_ = out[0];
    fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    if (with_input) {
        close(in[0]);
        in_fd_ = in[1];
    }
}

ChildProcess::~ChildProcess() {
    CloseInput();
    // A child that Finish hasn't collected is killed and then waited for, so it doesn't stay
    // behind as a zombie.
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) {
        close(out_fd_);
    }
}

// Waits for output and takes one read's worth. False means no more can come: the pipe is missing
// or at its end. A timeout returns true, so callers must watch their own deadline.
bool ChildProcess::Fill(int timeout_ms) {
    pollfd p{out_fd_, POLLIN, 0};
    if (out_fd_ < 0 || poll(&p, 1, timeout_ms) <= 0) {
        return out_fd_ >= 0;
    }
    char buffer[4096];
    const ssize_t got = read(out_fd_, buffer, sizeof buffer);
    if (got > 0) {
        output_.append(buffer, size_t(got));
        return true;
    }
    return got < 0;  // 0: the end of the output
}

// Takes what is in the pipe now without waiting, for example output left there when Finish
// returned.
void ChildProcess::ReadWaiting() {
    pollfd p{out_fd_, POLLIN, 0};
    while (out_fd_ >= 0 && poll(&p, 1, 0) > 0 && Fill(0)) {
    }
}

std::optional<std::string> ChildProcess::TryLine() {
    Fill(0);
    // consumed_ marks where the next line starts. With "ab\ncd" the first call returns "ab" and
    // moves it from 0 to 3; "cd" is held back until its newline arrives.
    const size_t end = output_.find('\n', consumed_);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    std::string line = output_.substr(consumed_, end - consumed_);
    consumed_ = end + 1;
    return line;
}

std::optional<std::string> ChildProcess::ReadLine(int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        if (std::optional<std::string> line = TryLine()) {
            return line;
        }
        if (Left(deadline) == 0 || !Fill(Left(deadline))) {
            // One last look after the deadline or the end of output, for a line that has become
            // complete since the previous try.
            return TryLine();
        }
    }
}

// Lines that don't match are used up on the way, so a later call can't find them. All the reads
// share one deadline.
std::optional<std::string> ChildProcess::WaitForLine(const std::string& text, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::optional<std::string> line = ReadLine(Left(deadline))) {
        if (line->find(text) != std::string::npos) {
            return line;
        }
    }
    return std::nullopt;
}

bool ChildProcess::WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    size_t done = 0;
    // A pipe may take just part of the text, so the loop goes on from where the last write
    // stopped.
    while (in_fd_ >= 0 && done < text.size()) {
        const ssize_t put = write(in_fd_, text.data() + done, text.size() - done);
        if (put <= 0) {
            return false;
        }
        done += size_t(put);
    }
    return in_fd_ >= 0;
}

void ChildProcess::CloseInput() {
    if (in_fd_ >= 0) {
        close(in_fd_);
        in_fd_ = -1;
    }
}

int ChildProcess::Finish(int timeout_ms) {
    if (pid_ <= 0) {
        return -1;
    }
    if (ended_) {
        return status_;
    }
    // The end of its input lets a child that reads until then exit by itself.
    CloseInput();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int raw = 0;
    pid_t done = 0;
    while ((done = waitpid(pid_, &raw, WNOHANG)) == 0 && Left(deadline) > 0) {
        Fill(std::min(Left(deadline), 50));  // reads on, so that a full pipe never blocks it
    }
    if (done == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &raw, 0);
        // Marks the forced end, so a child killed at the deadline reports -1, as does one ended by
        // a signal. A child that exits with 3 reports 3.
        raw = -1;
    }
    // The child can be collected just once, so the status is kept for later calls and the
    // destructor won't signal a process id that may be in use again.
    ended_ = true;
    status_ = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return status_;
}

std::string PeerScript() {
    return std::string(LUMO_SOURCE_DIR) + "/tests/host/ws_peer.py";
}

WsPeer::WsPeer(const std::string& url, const Options& options)
    : process_(
          [&] {
              std::vector<std::string> argv = {LUMO_PYTHON, PeerScript(), url};
              const std::pair<const char*, const std::string*> flags[] = {
                  {"--ca", &options.ca},
                  {"--cert", &options.cert},
                  {"--key", &options.key},
                  {"--origin", &options.origin},
                  {"--protocol", &options.protocol},
                  {"--tls-version", &options.tls_version}};
              for (const auto& [flag, value] : flags) {
                  // Empty options are left out, so the script sees no flag with an empty value.
                  if (!value->empty()) {
                      argv.push_back(flag);
                      argv.push_back(*value);
                  }
              }
              return argv;
          }(),
          true) {}

// Simply takes the next record, so it has to be called before anything else reads from the peer.
std::optional<Json> WsPeer::Handshake(int timeout_ms) {
    return NextRecord(timeout_ms);
}

bool WsPeer::Send(const std::string& text) {
    // Sent as a JSON string, in which line breaks are escaped, so a text of several lines still
    // takes up one line of the script's input.
    return SendJson(Json(text));
}

bool WsPeer::SendJson(const Json& item) {
    return process_.WriteLine(item.Dump());
}

std::optional<Json> WsPeer::TryRecord() {
    if (std::optional<std::string> line = process_.TryLine()) {
        return Json::Parse(*line);
    }
    return std::nullopt;
}

std::optional<Json> WsPeer::NextRecord(int timeout_ms) {
    if (std::optional<std::string> line = process_.ReadLine(timeout_ms)) {
        return Json::Parse(*line);
    }
    return std::nullopt;
}

TcpClient::TcpClient(uint16_t port, int receive_buffer) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Small sends go out at once instead of being held back to be joined with later ones.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (receive_buffer > 0) {
        // Set before connecting, since TCP settles its window scaling during the handshake.
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // A failed connection leaves fd_ at -1, which makes sends return false and reads return at
        // once.
        Close();
    }
}

TcpClient::~TcpClient() {
    Close();
}

void TcpClient::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

bool TcpClient::Send(const std::string& bytes) {
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would end the test
        // process with SIGPIPE.
        const ssize_t put = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put <= 0) {
            return false;
        }
        done += size_t(put);
    }
    return fd_ >= 0;
}

// Reads for the full time unless the connection ends, and returns everything received since
// connecting, not just the new part.
std::string TcpClient::ReadFor(int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    char buffer[65536];
    pollfd p{fd_, POLLIN, 0};
    while (fd_ >= 0 && poll(&p, 1, Left(deadline)) > 0) {
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        received_.append(buffer, size_t(got));
        // A poll with no time left still succeeds while data is waiting, so a peer that never
        // pauses would keep the loop going without this check.
        if (Left(deadline) == 0) {
            break;
        }
    }
    return received_;
}

void TcpClient::ShutdownSend() {
    if (fd_ >= 0) {
        // Closes just the sending side; replies can still be read.
        shutdown(fd_, SHUT_WR);
    }
}

bool TcpClient::WaitClosedByPeer(int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    char buffer[4096];
    pollfd p{fd_, POLLIN, 0};
    while (fd_ >= 0 && poll(&p, 1, Left(deadline)) > 0) {
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        // An orderly end and a reset both count as closed. Data read before that is kept for the
        // other read methods.
        if (got <= 0) {
            return true;
        }
        received_.append(buffer, size_t(got));
    }
    return false;
}

// The count covers the whole connection: after one reply has been read, waiting for the next takes
// a count of 2.
std::string TcpClient::ReadReplies(size_t count, int timeout_ms) {
    return ReadWhile([&] { return CountOf(received_, "/>") < count; }, timeout_ms);
}

std::string TcpClient::ReadUntil(const std::string& part, int timeout_ms) {
    return ReadWhile([&] { return received_.find(part) == std::string::npos; }, timeout_ms);
}

std::string TcpClient::ReadWhile(const std::function<bool()>& more, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    char buffer[65536];
    // The condition is checked before each read, so text already received satisfies it without
    // waiting.
    while (fd_ >= 0 && more() && Left(deadline) > 0) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, Left(deadline)) <= 0) {
            break;
        }
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        received_.append(buffer, size_t(got));
    }
    return received_;
}

SilentDevice::SilentDevice() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at 0, so the system picks a free one and getsockname reports it. port_ is
    // set just when all three calls succeed.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        listen(listener_, 4) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port_ = ntohs(address.sin_port);
    }
}

SilentDevice::~SilentDevice() {
    Close();
}

bool SilentDevice::Accepted(int timeout_ms) {
    pollfd connection{listener_, POLLIN, 0};
    // With a client already held there is no wait; the accept below then picks up one more if it
    // is there, and returns at once otherwise because the listener is non-blocking.
    if (clients_.empty() && poll(&connection, 1, timeout_ms) != 1) {
        return false;
    }
    const int client = accept(listener_, nullptr, nullptr);
    if (client >= 0) {
        clients_.push_back(client);
    }
    return !clients_.empty();
}

void SilentDevice::Close() {
    for (const int fd : clients_) {
        close(fd);
    }
    clients_.clear();
    if (listener_ >= 0) {
        close(listener_);
        listener_ = -1;
    }
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

bool MakeCertificates(const std::string& folder) {
    // The quotes let the folder contain blanks; it must not contain a single quote itself.
    const std::string command =
        std::string(LUMO_SOURCE_DIR) + "/scripts/make-test-certs '" + folder + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace host_test
