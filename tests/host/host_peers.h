// The command servers' peers in tests: child processes read line by line
// (the Python WebSocket client ws_peer.py, openssl, the real lumoplayer), a
// raw TCP client, and test certificates made by scripts/make-test-certs.
// Every wait has a guard, so that a hung peer fails its test.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/netsdk/support/json_value.h"

namespace host_test {

constexpr int kPeerGuardMs = 30000;

class ChildProcess {
public:
    // Runs argv[0] (a path) with its standard output and error on one pipe
    // and, with_input, its standard input on another; extra_env "NAME=value"
    // (in place of an inherited NAME).
    ChildProcess(const std::vector<std::string>& argv, bool with_input,
                 const std::vector<std::string>& extra_env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    bool running() const { return pid_ > 0 && !ended_; }
    pid_t pid() const { return pid_; }
    // The next whole line that has arrived, without waiting.
    std::optional<std::string> TryLine();
    // Reads all that the pipe holds now, without waiting for more.
    void ReadWaiting();
    // The next line, waiting at most timeout_ms; nullopt at the end or the guard.
    std::optional<std::string> ReadLine(int timeout_ms = kPeerGuardMs);
    // Reads lines until one contains text; that line, or nullopt.
    std::optional<std::string> WaitForLine(const std::string& text, int timeout_ms = kPeerGuardMs);
    bool WriteLine(const std::string& line);
    void CloseInput();
    // Waits for the end (killing the child after the guard): its exit status,
    // -1 when it had to be killed or ended by a signal.
    int Finish(int timeout_ms = kPeerGuardMs);
    // Everything read so far.
    const std::string& output() const { return output_; }

private:
    // Reads what is there within timeout_ms; false at the end of the output.
    bool Fill(int timeout_ms);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int in_fd_ = -1;
    bool ended_ = false;
    int status_ = -1;
    std::string output_;
    size_t consumed_ = 0;  // output_ before this offset was handed out as lines
};

// The Python WebSocket client: frames as JSON lines.
class WsPeer {
public:
    struct Options {
        std::string ca, cert, key, origin, protocol, tls_version;
    };
    explicit WsPeer(const std::string& url, const Options& options = {});

    // The handshake's line ({"status", "headers"} or {"error"}).
    std::optional<devicesim::Json> Handshake(int timeout_ms = kPeerGuardMs);
    bool Send(const std::string& text);
    bool SendJson(const devicesim::Json& item);
    // The next record ({"text"}, {"closed"} ...), without waiting / waiting.
    std::optional<devicesim::Json> TryRecord();
    std::optional<devicesim::Json> NextRecord(int timeout_ms = kPeerGuardMs);
    ChildProcess& process() { return process_; }

private:
    ChildProcess process_;
};

// A blocking TCP client of 127.0.0.1 with guarded reads.
class TcpClient {
public:
    explicit TcpClient(uint16_t port, int receive_buffer = 0);
    ~TcpClient();
    bool connected() const { return fd_ >= 0; }
    bool Send(const std::string& bytes);
    int fd() const { return fd_; }
    // Reads until the received text holds count complete replies ending in "/>"
    // or the guard ends; all text received so far.
    std::string ReadReplies(size_t count, int timeout_ms = kPeerGuardMs);
    // Reads until the received text holds part or the guard ends; all text received so far.
    std::string ReadUntil(const std::string& part, int timeout_ms = kPeerGuardMs);
    // Whatever arrives within timeout_ms.
    std::string ReadFor(int timeout_ms);
    // Ends this side's sending only; the server's close is seen afterwards.
    void ShutdownSend();
    // Waits, reading, until the server has closed the connection; false when
    // the guard ends first.
    bool WaitClosedByPeer(int timeout_ms = kPeerGuardMs);
    void Close();

private:
    // Reads while more() holds, until the guard ends or the connection does.
    std::string ReadWhile(const std::function<bool()>& more, int timeout_ms);

    int fd_ = -1;
    std::string received_;
};

// A device that takes connections and never answers.
class SilentDevice {
public:
    SilentDevice();
    ~SilentDevice();
    SilentDevice(const SilentDevice&) = delete;
    SilentDevice& operator=(const SilentDevice&) = delete;
    uint16_t port() const { return port_; }
    // True once a client has connected, waiting up to timeout_ms for one.
    bool Accepted(int timeout_ms = 0);
    // Hangs up: whoever waits for an answer hears the end instead.
    void Close();

private:
    int listener_ = -1;
    uint16_t port_ = 0;
    std::vector<int> clients_;
};

size_t CountOf(const std::string& text, const std::string& part);
// Makes the test certificates into folder; false when the script failed.
bool MakeCertificates(const std::string& folder);
std::string PeerScript();  // tests/host/ws_peer.py

}  // namespace host_test
