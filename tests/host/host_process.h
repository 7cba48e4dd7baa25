// The real program in tests: each test runs its own copy of lumoplayer in a
// folder of its own, with certificates made by scripts/make-test-certs and
// every port chosen by the system; and pages that drive it over WebSocket
// through the Python client (ws_peer.py).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/control/base/control_test_env.h"
#include "tests/host/host_peers.h"

namespace host_test {

inline constexpr char kAllPortsFree[] = "ws=0,ws6=0,wss=0,wss6=0,wssall=0,tcp=0";
inline constexpr char kVersionReply[] = "<GetPlayVersion info='RIMOX.RimoxCtrl.2524' />";

class HostProcessTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Every copy ends in order, and none reported a sanitizer finding.
    void TearDown() override;

    // Starts the program; true once its listeners are up (or one failed, with wait_all false).
    bool StartHost(const std::string& ports = kAllPortsFree, bool wait_all = true);
    // Reads the listener lines of the running copy, up to the last listener or an error.
    bool ReadListeners(bool wait_all);
    uint16_t Port(const std::string& which) { return ports_[which]; }
    // The control lies beside the program, which registers it as an installer does.
    void PlaceControlBesideProgram();
    std::string Url(const char* scheme, const std::string& which, const char* host = "127.0.0.1");
    WsPeer::Options Tls();
    // openssl s_client's exit status for a handshake with these options.
    int SClient(uint16_t port, const std::vector<std::string>& options, std::string* output);
    // The exit status of a copy that is not a direct child (a restart's), -1 after the guard.
    static int Reap(pid_t pid);
    // The sanitizer's quarantine of freed memory is kept small and what is
    // freed goes back to the system soon, so that the program's resident
    // memory is its own. Before StartHost.
    void KeepSanitizerQuarantineSmall();

    control_test::TempHome home_;
    std::vector<std::string> extra_environment_;  // for the program, "NAME=value"
    std::string program_;
    std::string certs_;
    std::unique_ptr<ChildProcess> host_;
    std::map<std::string, uint16_t> ports_;
    std::vector<pid_t> others_;

private:
    std::vector<pid_t> UnseenCopies(const std::string& output) const;
};

// A figure of the program's /proc/<pid>/status ("VmRSS" and "VmHWM" in kB, "Threads"); -1
// when unknown.
long StatusFigure(pid_t pid, const std::string& field);
// Waits until the program has done what it was given: a second in which it
// used next to no processor time; false after the guard.
bool WaitIdle(pid_t pid);
// Waits until done, at most timeout_ms.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms);

// One GetPlayVersion over a WebSocket URL: the reply, or what went wrong.
std::string VersionOver(const std::string& url, const WsPeer::Options& options = {});

// A page on the plain WebSocket listener.
class Page {
public:
    explicit Page(const std::string& url);

    // True when the handshake gave 101.
    bool Open();
    // Sends the commands, then "GetPlayVersion": the texts that came before
    // its reply (replies and pushes), or nullopt when it never came.
    std::optional<std::vector<std::string>> Batch(const std::vector<std::string>& commands);
    // As Batch, the texts joined.
    std::string Joined(const std::vector<std::string>& commands);
    // Whether a text that holds part has come, waiting for it up to timeout_ms.
    bool Received(const std::string& part, int timeout_ms = kPeerGuardMs);
    // Every text received so far, in order.
    const std::vector<std::string>& texts() const { return texts_; }

private:
    // Reads the next text within timeout_ms; false at the end or the guard.
    bool ReadText(int timeout_ms);

    WsPeer peer_;
    std::vector<std::string> texts_;
};

}  // namespace host_test
