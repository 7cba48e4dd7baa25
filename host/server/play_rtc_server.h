// The WebSocket command server (CPlayRtcServer): five listeners, plain and
// TLS on 127.0.0.1 and ::1, and TLS with client certificates on every
// address, served by one thread ("CWebRtcProc") that runs every
// connection's handshakes, reads and writes; each connection is a
// CPlayRtcSource, whose commands run on a command pool, in order for each
// connection and beside those of the others. A listener or certificate that
// cannot be set up ends the thread with its code (-1 to -8, -14, -15) after
// printing why; the rest of the program goes on. The listener lines are
// printed once all five listen, so that none names a listener that closes.
//
// Threading: Start on the UI thread; Stop and WaitListening from any thread.
// Stop closes every connection (closing their sessions) and returns once
// the threads have ended, after the commands in flight, if any.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "host/app/command_server.h"
#include "host/server/command_pool.h"
#include "host/server/play_rtc_source.h"
#include "host/server/server_config.h"
#include "util/vthread.h"

class CPlayRtcServer final : public CommandServer, private VELDRA::CVThread {
public:
    enum class Endpoint { kWs, kWs6, kWss, kWss6, kWssAll };

    explicit CPlayRtcServer(ServerConfig config);
    ~CPlayRtcServer() override;

    int Start(ClumoplayerDlg* dialog) override;
    void Stop() override;

    // Waits until the listeners are set up (0) or have failed (their code);
    // nullopt when neither happened within timeout_ms.
    std::optional<int> WaitListening(int timeout_ms);
    // The port a listener took (the configured one, or the system's choice for 0).
    uint16_t Port(Endpoint endpoint) const;

private:
    struct Listener;

    int Run(void* argument) override;
    int SetUpListeners();
    void PrintListeners();
    int AddListener(Endpoint endpoint, const char* address, uint16_t port,
                    boost::asio::ssl::context* tls);
    void Accept(Listener* listener);
    void OnAccepted(Listener* listener, boost::asio::ip::tcp::socket socket);
    void CloseAll();
    void Report(int code);

    const ServerConfig config_;
    RtcSettings settings_;
    CommandPool pool_;            // stopped after the server's thread, which posts to it
    RtcConnections connections_;  // server thread; outlives the connections in io_
    boost::asio::io_context io_{1};
    std::unique_ptr<boost::asio::ssl::context> local_tls_;
    std::unique_ptr<boost::asio::ssl::context> client_tls_;
    std::vector<std::unique_ptr<Listener>> listeners_;  // server thread
    mutable std::mutex state_lock_;
    std::condition_variable state_changed_;
    std::optional<int> listening_;  // state_lock_
    uint16_t ports_[5] = {};        // state_lock_
};
