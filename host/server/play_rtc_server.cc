/*
 * Runs the WebSocket listeners and their connections on one thread. Start brings up the pool, then
 * the thread, whose Run sets up the listeners, reports the result to WaitListening, and serves io_
 * until the listeners and connections have closed. Each listener's Accept re-arms itself and hands
 * sockets to OnAccepted, which starts a plain or TLS connection. Stop requests the end first and
 * then posts CloseAll to the server's thread. listening_ and ports_ are read by other threads
 * under state_lock_, while listeners_ stays with the server's thread.
 */
#include "host/server/play_rtc_server.h"

#include <chrono>
#include <cstdio>

#include <boost/asio/ip/v6_only.hpp>

#include "host/server/certificate_files.h"
#include "host/server/listener_line.h"
#include "host/server/tls_contexts.h"
#include "platform/base/event.h"

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

namespace {

// Between accepts that failed (out of descriptors, for one).
constexpr auto kFailedAcceptPause = std::chrono::milliseconds(100);

const char* Label(CPlayRtcServer::Endpoint endpoint) {
    switch (endpoint) {
        case CPlayRtcServer::Endpoint::kWs:
            return "";
        case CPlayRtcServer::Endpoint::kWs6:
            return "IPv6";
        case CPlayRtcServer::Endpoint::kWss:
            return "TLS";
        case CPlayRtcServer::Endpoint::kWss6:
            return "TLS IPv6";
        case CPlayRtcServer::Endpoint::kWssAll:
            return "TLS, client certificates";
    }
    return "";
}

void PrintMissingCertificates(const ServerConfig& config) {
    const std::string line = MissingCertificatesLine(config);
    if (!line.empty()) {
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

struct CPlayRtcServer::Listener {
    Listener(net::io_context& io, Endpoint which, const char* where, net::ssl::context* context)
        : acceptor(io), retry(io), endpoint(which), address(where), tls(context) {}

    tcp::acceptor acceptor;
    net::steady_timer retry;
    const Endpoint endpoint;
    // Not copied: the text must outlive the listener, as the string literals from SetUpListeners
    // do.
    const char* const address;
    net::ssl::context* tls;  // null: plain
};

CPlayRtcServer::CPlayRtcServer(ServerConfig config) : config_(std::move(config)) {
    name = "CWebRtcProc";
    // A command in flight ends by itself; nothing it uses may go before.
    SetStopTimeout(platform::kInfinite);
    settings_.route = std::make_shared<PushRoute>(io_.get_executor());
    settings_.pool = &pool_;
    settings_.connections = &connections_;
}

CPlayRtcServer::~CPlayRtcServer() {
    Stop();
}

int CPlayRtcServer::Start(ClumoplayerDlg* dialog) {
    settings_.dialog = dialog;
    // The pool comes first, since connections post commands to it; if it fails, the server's
    // thread is not started.
    return pool_.Start() == 0 && CVThread::Start() == 0 ? 0 : -1;
}

// The connections close on the server's thread, which hands their sessions'
// close to the pool; the pool ends once that has run.
void CPlayRtcServer::Stop() {
    // Before CloseAll is posted: io_.run() returns once everything has closed, and Run would set
    // the listeners up again if no stop were requested by then.
    RequestStop();
    settings_.route->CloseRoute();
    net::post(io_, [this] { CloseAll(); });
    CVThread::Stop();
    pool_.Stop();
}

std::optional<int> CPlayRtcServer::WaitListening(int timeout_ms) {
    std::unique_lock<std::mutex> hold(state_lock_);
    // The predicate also covers a Report made before the wait began, in which case this returns at
    // once.
    state_changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                            [this] { return listening_.has_value(); });
    return listening_;
}

uint16_t CPlayRtcServer::Port(Endpoint endpoint) const {
    std::lock_guard<std::mutex> hold(state_lock_);
    return ports_[int(endpoint)];
}

void CPlayRtcServer::Report(int code) {
    // Flushed before waiters wake, so that the listener or error lines are out by then, even when
    // stdout is a pipe.
    std::fflush(stdout);
    std::lock_guard<std::mutex> hold(state_lock_);
    listening_ = code;
    state_changed_.notify_all();
}

int CPlayRtcServer::Run(void*) {
    while (!IsStopRequested()) {
        const int set_up = SetUpListeners();
        if (set_up == 0) {
            PrintListeners();
        }
        Report(set_up);
        if (set_up != 0) {
            CloseAll();
            return set_up;
        }
        io_.run();
        io_.restart();
        // Only after run() has returned, as the accept and retry handlers hold plain pointers to
        // these.
        listeners_.clear();
    }
    return 0;
}

int CPlayRtcServer::AddListener(Endpoint endpoint, const char* address, uint16_t port,
                                net::ssl::context* tls) {
    auto listener = std::make_unique<Listener>(io_, endpoint, address, tls);
    boost::system::error_code error;
    const tcp::endpoint where(net::ip::make_address(address, error), port);
    tcp::acceptor& acceptor = listener->acceptor;
    // Each step runs only while error is clear, so the first failure skips the rest and the
    // unique_ptr closes the socket.
    if (!error)
        acceptor.open(where.protocol(), error);
    if (!error)
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error && where.address().is_v6())
        acceptor.set_option(net::ip::v6_only(true), error);
    if (!error)
        acceptor.bind(where, error);
    if (!error)
        acceptor.listen(net::socket_base::max_listen_connections, error);
    if (error) {
        return -1;
    }
    // Read back because port 0 makes the system choose one.
    const uint16_t bound = acceptor.local_endpoint(error).port();
    {
        std::lock_guard<std::mutex> hold(state_lock_);
        ports_[int(endpoint)] = bound;
    }
    // The pointer stays valid when the unique_ptr moves into listeners_, and the handler cannot
    // run before io_.run(), later on this thread.
    Accept(listener.get());
    listeners_.push_back(std::move(listener));
    return 0;
}

// The codes name the step that failed, not its position: -4 and -5 are checked before -3. A
// failure leaves the earlier listeners in listeners_ for Run to close.
int CPlayRtcServer::SetUpListeners() {
    const ServerPorts& ports = config_.ports;
    if (AddListener(Endpoint::kWs, "127.0.0.1", ports.ws, nullptr) != 0) {
        std::printf("ERROR: Expected to find proper listener connection status, but found..\n");
        return -1;
    }
    if (AddListener(Endpoint::kWs6, "::1", ports.ws6, nullptr) != 0) {
        std::printf(
            "ERROR: Expected to find proper listener connection status, but found (IPv6 -- "
            ".1.1)..\n");
        return -2;
    }
    const std::string certificate = config_.LocalCertificate();
    const std::string key = config_.LocalPrivateKey();
    if (!IsReadable(certificate) || !IsReadable(key)) {
        std::printf("ERROR: unable to configure certificates for TLS websocket..\n");
        PrintMissingCertificates(config_);
        return -4;
    }
    local_tls_ = MakeServerTls(certificate, key);
    if (!local_tls_) {
        std::printf("ERROR: unable to setup certificates at context level..\n");
        return -5;
    }
    if (AddListener(Endpoint::kWss, "127.0.0.1", ports.wss, local_tls_.get()) != 0) {
        std::printf("ERROR: Expected to find proper listener TLS connection status, but found..\n");
        return -3;
    }
    if (AddListener(Endpoint::kWss6, "::1", ports.wss6, local_tls_.get()) != 0) {
        std::printf("ERROR: Expected to find proper listener TLS connection status, but found..\n");
        return -6;
    }
    const std::string pem = config_.AnyAddressPem();
    const std::string ca = config_.ClientCa();
    // The order matters: client_tls_ is made only from readable files, and
    // RequireClientCertificates gets it only when it is not null. One pem file is passed as both
    // certificate and key.
    if (!IsReadable(pem) || !IsReadable(ca) || !(client_tls_ = MakeServerTls(pem, pem)) ||
        !RequireClientCertificates(client_tls_.get(), ca)) {
        std::printf("ERROR: unable to setup certificates...\n");
        PrintMissingCertificates(config_);
        return -14;
    }
    if (AddListener(Endpoint::kWssAll, "0.0.0.0", ports.wss_all, client_tls_.get()) != 0) {
        std::printf(
            "ERROR: Expected to find proper listener TLS connection status (:51236, SSLv23), but "
            "found..\n");
        return -15;
    }
    return 0;
}

// Only once every listener is up: when one fails, those made before it close.
void CPlayRtcServer::PrintListeners() {
    for (const auto& listener : listeners_) {
        const uint16_t port = Port(listener->endpoint);
        std::printf("%s\n",
                    ListenerLine(Label(listener->endpoint), listener->address, port).c_str());
    }
}

void CPlayRtcServer::Accept(Listener* listener) {
    listener->acceptor.async_accept(
        io_, [this, listener](boost::system::error_code error, tcp::socket socket) {
            // An accept may have succeeded just before CloseAll closed the acceptor; its socket is
            // dropped here, so no connection starts after the close.
            if (error == net::error::operation_aborted || !listener->acceptor.is_open()) {
                return;
            }
            if (error) {
                std::printf("socket error!! errorno=%d(%s),func=accept\n", error.value(),
                            error.message().c_str());
                std::fflush(stdout);
                // Accepting again at once would likely fail the same way and keep the server's
                // thread spinning.
                listener->retry.expires_after(kFailedAcceptPause);
                listener->retry.async_wait([this, listener](boost::system::error_code waited) {
                    // A cancelled pause ends the chain. If the timer had already fired when
                    // CloseAll ran, Accept fails on the closed acceptor and its handler returns.
                    if (!waited) {
                        Accept(listener);
                    }
                });
                return;
            }
            OnAccepted(listener, std::move(socket));
            Accept(listener);
        });
}

void CPlayRtcServer::OnAccepted(Listener* listener, tcp::socket socket) {
    std::shared_ptr<RtcConnection> connection;
    if (listener->tls) {
        connection = std::make_shared<TlsRtcSource>(settings_, std::move(socket), *listener->tls);
    } else {
        connection = std::make_shared<PlainRtcSource>(settings_, std::move(socket));
    }
    connections_.Add(connection);
    connection->Run();
}

// Runs on the server's thread. Aborting the pending accept and the pause leaves the listeners with
// no work in io_, so that run() can return.
void CPlayRtcServer::CloseAll() {
    for (auto& listener : listeners_) {
        boost::system::error_code ignored;
        listener->acceptor.close(ignored);
        listener->retry.cancel();
    }
    connections_.ShutdownAll();
}
