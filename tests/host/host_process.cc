#include "tests/host/host_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "host/server/listener_line.h"

namespace host_test {

using devicesim::Json;

void HostProcessTest::SetUp() {
    // The copy a restart starts becomes this process's child, so that it can be ended.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    program_ = home_.root() + "/lumoplayer";
    std::error_code no_link;
    std::filesystem::create_hard_link(std::string(LUMO_BINARY_DIR) + "/bin/lumoplayer", program_,
                                      no_link);
    if (no_link) {
        std::filesystem::copy_file(std::string(LUMO_BINARY_DIR) + "/bin/lumoplayer", program_);
    }
    certs_ = home_.root() + "/external";
    ASSERT_TRUE(MakeCertificates(certs_));
}

void HostProcessTest::TearDown() {
    if (!host_) {
        return;
    }
    if (host_->running()) {
        kill(host_->pid(), SIGTERM);
    }
    const int status = host_->Finish();
    // The copies it started write to its output too, so they end before it
    // is read to its end.
    for (pid_t pid : others_) {
        kill(pid, SIGTERM);
        EXPECT_EQ(Reap(pid), 0);
    }
    // A client that closed at the end of a test may have started a copy
    // the test never waited for (it may not be up yet): it is ended too.
    host_->ReadWaiting();
    for (pid_t pid : UnseenCopies(host_->output())) {
        kill(pid, SIGTERM);
        Reap(pid);
    }
    while (host_->ReadLine()) {
    }
    EXPECT_EQ(status, 0) << host_->output();
    for (const char* report : {"Sanitizer", "runtime error: "}) {
        EXPECT_EQ(host_->output().find(report), std::string::npos) << host_->output();
    }
}

std::vector<pid_t> HostProcessTest::UnseenCopies(const std::string& output) const {
    static constexpr std::string_view kLine = "lumoplayer: restarting as pid ";
    std::vector<pid_t> unseen;
    for (size_t at = output.find(kLine); at != std::string::npos; at = output.find(kLine, at + 1)) {
        const pid_t pid = std::atoi(output.c_str() + at + kLine.size());
        if (pid > 0 && std::find(others_.begin(), others_.end(), pid) == others_.end()) {
            unseen.push_back(pid);
        }
    }
    return unseen;
}

int HostProcessTest::Reap(pid_t pid) {
    int status = 0;
    for (int waited = 0; waited < kPeerGuardMs; waited += 10) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

bool HostProcessTest::StartHost(const std::string& ports, bool wait_all) {
    std::vector<std::string> environment = {"LUMOPLAYER_PORTS=" + ports,
                                            "XDG_RUNTIME_DIR=" + home_.root(),
                                            "XDG_CONFIG_HOME=" + home_.root() + "/config",
                                            "LUMO_DISPLAY=headless", "SDL_AUDIODRIVER=dummy"};
    environment.insert(environment.end(), extra_environment_.begin(), extra_environment_.end());
    host_ = std::make_unique<ChildProcess>(std::vector<std::string>{program_}, false, environment);
    return ReadListeners(wait_all);
}

bool HostProcessTest::ReadListeners(bool wait_all) {
    ports_.clear();
    while (std::optional<std::string> text = host_->ReadLine()) {
        std::string label;
        uint16_t port = 0;
        if (ParseListenerLine(*text, &label, &port)) {
            ports_[label] = port;
            if (label == "TLS, client certificates") {
                return true;
            }
        } else if (text->find("ERROR") != std::string::npos) {
            return !wait_all;
        }
    }
    return false;
}

void HostProcessTest::PlaceControlBesideProgram() {
    const std::string control = std::string(LUMO_BINARY_DIR) + "/bin/libOlvPlayerV4.so";
    std::error_code no_link;
    std::filesystem::create_hard_link(control, home_.root() + "/libOlvPlayerV4.so", no_link);
    if (no_link) {
        std::filesystem::copy_file(control, home_.root() + "/libOlvPlayerV4.so");
    }
}

void HostProcessTest::KeepSanitizerQuarantineSmall() {
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    extra_environment_.push_back(std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                                 ":quarantine_size_mb=1:thread_local_quarantine_size_kb=64"
                                 ":allocator_release_to_os_interval_ms=100");
}

std::string HostProcessTest::Url(const char* scheme, const std::string& which, const char* host) {
    return std::string(scheme) + "://" + host + ":" + std::to_string(Port(which)) + "/";
}

WsPeer::Options HostProcessTest::Tls() {
    WsPeer::Options o;
    o.ca = certs_ + "/root.pem";
    return o;
}

int HostProcessTest::SClient(uint16_t port, const std::vector<std::string>& options,
                             std::string* output) {
    std::vector<std::string> argv = {"/usr/bin/openssl",
                                     "s_client",
                                     "-connect",
                                     "127.0.0.1:" + std::to_string(port),
                                     "-CAfile",
                                     certs_ + "/root.pem",
                                     "-verify_return_error",
                                     "-brief"};
    argv.insert(argv.end(), options.begin(), options.end());
    ChildProcess client(argv, true);
    client.CloseInput();  // the handshake, then the end
    const int status = client.Finish();
    *output = client.output();
    return status;
}

long StatusFigure(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string label = field + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(label, 0) == 0) {
            return std::atol(line.c_str() + label.size());
        }
    }
    return -1;
}

namespace {

// The program's processor time so far, in clock ticks.
long ProcessorTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {  // user and system time
            ticks += std::atol(field.c_str());
        }
    }
    return ticks;
}

}  // namespace

bool WaitIdle(pid_t pid) {
    constexpr long kIdleTicks = 5;  // of a second's 100
    for (int waited = 0; waited < 4 * kPeerGuardMs; waited += 1000) {
        const long start = ProcessorTicks(pid);
        usleep(1000 * 1000);
        if (ProcessorTicks(pid) - start <= kIdleTicks) {
            return true;
        }
    }
    return false;
}

bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string VersionOver(const std::string& url, const WsPeer::Options& options) {
    WsPeer peer(url, options);
    std::optional<Json> handshake = peer.Handshake();
    if (!handshake || (*handshake)["status"].AsInt() != 101) {
        return handshake ? handshake->Dump() : "no answer";
    }
    peer.Send("<GetPlayVersion />");
    std::optional<Json> reply = peer.NextRecord();
    return reply ? (*reply)["text"].AsString(reply->Dump()) : "no reply";
}

Page::Page(const std::string& url) : peer_(url) {}

bool Page::Open() {
    std::optional<Json> handshake = peer_.Handshake();
    return handshake && (*handshake)["status"].AsInt() == 101;
}

std::optional<std::vector<std::string>> Page::Batch(const std::vector<std::string>& commands) {
    for (const std::string& command : commands) {
        peer_.Send(command);
    }
    peer_.Send("<GetPlayVersion />");
    const size_t first = texts_.size();
    while (ReadText(kPeerGuardMs)) {
        if (texts_.back() == kVersionReply) {
            return std::vector<std::string>(texts_.begin() + long(first), texts_.end() - 1);
        }
    }
    return std::nullopt;
}

std::string Page::Joined(const std::vector<std::string>& commands) {
    std::string joined;
    for (const std::string& text : Batch(commands).value_or(std::vector<std::string>{"no end"})) {
        joined += text;
    }
    return joined;
}

bool Page::Received(const std::string& part, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    auto holds = [&](const std::string& text) { return text.find(part) != std::string::npos; };
    if (std::any_of(texts_.begin(), texts_.end(), holds)) {
        return true;
    }
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (!ReadText(int(std::max<int64_t>(left, 0)))) {
            return false;
        }
        if (holds(texts_.back())) {
            return true;
        }
    }
}

bool Page::ReadText(int timeout_ms) {
    std::optional<Json> record = peer_.NextRecord(timeout_ms);
    if (!record || !record->Has("text")) {
        return false;
    }
    texts_.push_back((*record)["text"].AsString());
    return true;
}

}  // namespace host_test
