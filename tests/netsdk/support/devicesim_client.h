// Test-side handle of the device simulator (tools/devicesim/devicesim.py): starts
// it as a child process on fresh ports, reads its port line, sends control
// requests (JSON lines) and stops it cleanly. README.md beside the simulator
// lists the operations; Call() reaches all of them, the wrappers below only the
// ones almost every test needs.
//
// Threading: one object is used by one thread at a time. Calls block until the
// simulator answers (wait_for requests up to their own time-out, and never longer
// than the reply bound below). The child ends when Stop() runs, when the object
// is destroyed, or when this process dies (the simulator watches its stdin).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/netsdk/support/json_value.h"

namespace devicesim {

class DeviceSimClient {
public:
    struct Options {
        // Accounts, user limit and device fields: {"accounts": [...], "max_users": n,
        // "device": {...}}; empty keeps the simulator's defaults.
        Json config;
        bool ipv6 = false;                   // also listen on ::1
        std::vector<std::string> arguments;  // further command-line arguments
        int start_timeout_ms = 15000;
    };

    struct Reply {
        bool ok = false;
        Json result;        // the operation's result when ok
        std::string error;  // the simulator's (or the transport's) text when not ok
        Json response;      // the whole response line
    };

    DeviceSimClient() = default;
    ~DeviceSimClient();
    DeviceSimClient(const DeviceSimClient&) = delete;
    DeviceSimClient& operator=(const DeviceSimClient&) = delete;

    // Starts the simulator; false with *error when it does not come up.
    bool Start(const Options& options, std::string* error);
    // Asks the simulator to shut down and reaps it; true when it ended with 0.
    bool Stop();
    bool running() const { return pid_ > 0; }

    uint16_t tcp_port() const { return tcp_port_; }
    uint16_t tcp6_port() const { return tcp6_port_; }  // 0 without IPv6
    uint16_t control_port() const { return control_port_; }

    // One control request: {"op": op, ...args}.
    Reply Call(const std::string& op, const Json& args = Json::Object());

    Reply Reset() { return Call("reset"); }
    // Records matching every condition of match, once count of them exist.
    Reply WaitFor(const Json& match, int count = 1, int timeout_ms = 5000);
    // Records matching now (empty on failure).
    std::vector<Json> Log(const Json& match = Json::Object());
    Json Counters();
    // A logged message's payload bytes (empty when not kept).
    std::vector<uint8_t> Payload(int64_t seq);

private:
    bool Spawn(const std::vector<std::string>& argv, std::string* error);
    bool ReadPortLine(int timeout_ms, std::string* error);
    bool ConnectControl(std::string* error);
    bool WaitExit(int timeout_ms, int* status);
    void CloseFds();

    pid_t pid_ = -1;
    int stdin_fd_ = -1;   // our end of the child's stdin: closing it stops the child
    int stdout_fd_ = -1;  // our end of the child's stdout: the port line
    int control_fd_ = -1;
    std::string stdout_pending_;   // bytes read past the port line
    std::string control_pending_;  // bytes read past the last response
    uint16_t tcp_port_ = 0;
    uint16_t tcp6_port_ = 0;
    uint16_t control_port_ = 0;
    int64_t next_id_ = 1;
};

}  // namespace devicesim
