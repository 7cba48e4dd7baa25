// Command round trips through the real lumoplayer: "GetPlayVersion" over
// ws, wss and TCP, alone and while another connection of the same server
// keeps a slow command in flight ("GetWebHandleStatus", which waits 50 ms for
// the browser to come back in front) for the whole measurement: it keeps one
// queued behind the one that runs, and the measurement starts once the first
// has answered. Counters: p50_us and p99_us of the round trip. The host runs headless with its
// ports chosen by the system and test certificates made by scripts/make-test-certs in a temporary
// folder.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/server/listener_line.h"

extern char** environ;

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

constexpr char kCommand[] = "<GetPlayVersion />";
constexpr char kSlowCommand[] = "<GetWebHandleStatus authid='bench' />";

// The host, started once for the whole program.
class Host {
public:
    static Host& Get() {
        static Host host;
        return host;
    }
    bool ok() const { return ports_.size() == 6; }
    uint16_t Port(const std::string& name) { return ports_[name]; }
    std::string ca() const { return folder_ + "/external/root.pem"; }
    void End() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        std::filesystem::remove_all(folder_);
    }

private:
    Host() {
        char pattern[] = "/tmp/host-bench-XXXXXX";
        folder_ = mkdtemp(pattern);
        const std::string certs = std::string(LUMO_SOURCE_DIR) + "/scripts/make-test-certs '" +
                                  folder_ + "/external' >/dev/null";
        if (std::system(certs.c_str()) != 0) {
            return;
        }
        const std::string log = folder_ + "/host.log";
        std::vector<std::string> env_text = {
            "LUMOPLAYER_PORTS=ws=0,ws6=0,wss=0,wss6=0,wssall=0,tcp=0",
            "LUMOPLAYER_CERTIFICATE_FOLDER=" + folder_ + "/external", "XDG_RUNTIME_DIR=" + folder_,
            "XDG_CONFIG_HOME=" + folder_ + "/config", "LUMO_DISPLAY=headless"};
        for (char** e = environ; *e; ++e) {
            env_text.emplace_back(*e);
        }
        std::vector<char*> env;
        for (std::string& e : env_text) {
            env.push_back(e.data());
        }
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0600);
        std::string program = LUMOPLAYER_PROGRAM;
        char* argv[] = {program.data(), nullptr};
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        // Its listeners, as it prints them.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ports_.size() < 6 && std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(log);
            ports_.clear();
            for (std::string text, label; std::getline(in, text);) {
                uint16_t port = 0;
                if (ParseListenerLine(text, &label, &port)) {
                    ports_[label] = port;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::string folder_;
    pid_t pid_ = -1;
    std::map<std::string, uint16_t> ports_;
};

// A client that sends commands and reads their replies.
class Client {
public:
    virtual ~Client() = default;
    virtual void Send(const std::string& command) = 0;
    // The next reply's text.
    virtual std::string Receive() = 0;
    std::string RoundTrip(const std::string& command) {
        Send(command);
        return Receive();
    }
};

// Replies come as raw bytes, one element after another.
class TcpClient final : public Client {
public:
    explicit TcpClient(uint16_t port) : socket_(io_) {
        socket_.connect({net::ip::address_v4::loopback(), port});
        socket_.set_option(tcp::no_delay(true));
    }
    void Send(const std::string& command) override { net::write(socket_, net::buffer(command)); }
    std::string Receive() override {
        char buffer[1024];
        size_t end = 0;
        while ((end = received_.find("/>")) == std::string::npos) {
            received_.append(buffer, socket_.read_some(net::buffer(buffer)));
        }
        std::string reply = received_.substr(0, end + 2);
        received_.erase(0, end + 2);
        return reply;
    }

private:
    net::io_context io_;
    tcp::socket socket_;
    std::string received_;
};

template <class Stream>
class WsClient final : public Client {
public:
    template <class... Args>
    explicit WsClient(uint16_t port, Args&&... args) : ws_(io_, std::forward<Args>(args)...) {
        beast::get_lowest_layer(ws_).connect({net::ip::address_v4::loopback(), port});
        beast::get_lowest_layer(ws_).set_option(tcp::no_delay(true));
        if constexpr (!std::is_same_v<Stream, tcp::socket>) {
            ws_.next_layer().handshake(ssl::stream_base::client);
        }
        ws_.handshake("localhost", "/");
        ws_.text(true);
    }
    void Send(const std::string& command) override { ws_.write(net::buffer(command)); }
    std::string Receive() override {
        buffer_.clear();
        ws_.read(buffer_);
        return beast::buffers_to_string(buffer_.data());
    }

private:
    net::io_context io_;
    websocket::stream<Stream> ws_;
    beast::flat_buffer buffer_;
};

ssl::context& ClientTls() {
    static ssl::context context = [] {
        ssl::context c(ssl::context::tls_client);
        c.load_verify_file(Host::Get().ca());
        c.set_verify_mode(ssl::verify_peer);
        return c;
    }();
    return context;
}

std::unique_ptr<Client> Connect(const std::string& transport) {
    Host& host = Host::Get();
    if (transport == "ws") {
        return std::make_unique<WsClient<tcp::socket>>(host.Port(""));
    }
    if (transport == "wss") {
        return std::make_unique<WsClient<ssl::stream<tcp::socket>>>(host.Port("TLS"), ClientTls());
    }
    return std::make_unique<TcpClient>(host.Port("TCP"));
}

// TCP clients are kept until the host has ended: the last one leaving would restart it.
std::vector<std::unique_ptr<Client>>& Kept() {
    static std::vector<std::unique_ptr<Client>> kept;
    return kept;
}

// Another connection of the same server with the slow command in flight
// from its construction to its destruction: one more always waits behind
// the one that runs, so that the server never finds the connection idle.
class SlowNeighbour {
public:
    explicit SlowNeighbour(const std::string& transport) : client_(Connect(transport)) {
        client_->Send(kSlowCommand);
        client_->Send(kSlowCommand);
        client_->Receive();  // the second runs now
        client_->Send(kSlowCommand);
        thread_ = std::thread([this] {
            while (!stop_) {
                client_->Receive();
                client_->Send(kSlowCommand);
            }
            client_->Receive();
            client_->Receive();
        });
    }
    ~SlowNeighbour() {
        stop_ = true;
        thread_.join();
        Kept().push_back(std::move(client_));
    }

private:
    std::unique_ptr<Client> client_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void RoundTrip(benchmark::State& state, const std::string& transport, bool slow) {
    if (!Host::Get().ok()) {
        state.SkipWithError("the host did not start");
        return;
    }
    std::unique_ptr<Client> client = Connect(transport);
    std::unique_ptr<SlowNeighbour> neighbour;
    if (slow) {
        neighbour = std::make_unique<SlowNeighbour>(transport);
    }
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string reply = client->RoundTrip(kCommand);
        times.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        if (reply.find("GetPlayVersion info=") == std::string::npos) {
            state.SkipWithError("a wrong reply");
            break;
        }
    }
    neighbour.reset();
    Kept().push_back(std::move(client));
    if (times.empty()) {
        return;
    }
    std::sort(times.begin(), times.end());
    state.counters["p50_us"] = times[times.size() / 2];
    state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
}

void RegisterAll() {
    for (const char* transport : {"ws", "wss", "tcp"}) {
        for (const bool slow : {false, true}) {
            benchmark::RegisterBenchmark(
                (std::string("RoundTrip/") + transport + (slow ? "/slow_neighbour" : "/alone"))
                    .c_str(),
                [transport, slow](benchmark::State& state) { RoundTrip(state, transport, slow); })
                ->Iterations(slow ? 100 : 2000)
                ->UseRealTime();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Host::Get().End();
    Kept().clear();
    return 0;
}
