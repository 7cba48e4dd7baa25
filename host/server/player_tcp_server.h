// The local TCP command server (PlayerTcpServer): clients on 127.0.0.1 send
// commands as XML elements, one session thread a client runs them and sends
// back their replies as raw bytes; there are no pushes. At most kMaxClients
// are served at once: one more is closed with a line that says why. The
// accept thread also keeps the program's restart rule: when the last client
// has gone, a new copy of the program is started and this one ends.
//
// Threading: Start on the UI thread; Stop from any thread. The session list
// belongs to the accept thread; sessions report their end through their
// running flag.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "host/app/command_server.h"
#include "host/command/command_session.h"
#include "host/server/command_framer.h"
#include "host/server/restart.h"
#include "host/server/server_config.h"
#include "host/server/zorat_socket.h"
#include "util/vthread.h"

// One client's thread (PlayerTcpSource).
class PlayerTcpSource final : public VELDRA::CVThread {
public:
    // The longest command: what one receive of the system the protocol comes from took.
    // A longer one is dropped, but one that sets credentials clears them.
    static constexpr size_t kMaxCommand = 1024;

    PlayerTcpSource(std::unique_ptr<VELDRA::ZoratSocket> socket, ClumoplayerDlg* dialog);
    ~PlayerTcpSource() override;

    bool running() const { return running_; }
    void SetRunning() { running_ = true; }

protected:
    int OnThreadLoop(void* argument) override;
    void OnThreadEnd(void* argument, int exit_code) override;

private:
    std::atomic<bool> running_{false};
    std::unique_ptr<VELDRA::ZoratSocket> socket_;
    std::shared_ptr<CommandSession> session_;
    CommandFramer framer_{kMaxCommand};
};

class PlayerTcpServer final : public CommandServer, private VELDRA::CVThread {
public:
    // Clients served at once, each with a thread of its own; one more is
    // closed at once. Far more than the local tools that use this port run,
    // and few enough that their threads stay a small part of the program.
    static constexpr size_t kMaxClients = 64;

    // Starts the new copy of a restart: its process id, -1 on failure.
    using CopyStarter = std::function<pid_t()>;

    explicit PlayerTcpServer(ServerConfig config, CopyStarter start_copy = StartNewCopy);
    ~PlayerTcpServer() override;

    // 0 listening with the thread started, -1 otherwise.
    int Start(ClumoplayerDlg* dialog) override;
    void Stop() override;
    // The listening port once started (the system's choice for port 0).
    uint16_t Port() const { return listener_.LocalPort(); }

private:
    int OnThreadLoop(void* argument) override;
    // Starts the client's session, or closes it when kMaxClients run.
    void Serve(std::unique_ptr<VELDRA::ZoratSocket> client);
    void EraseEndedSessions(bool* erased);
    void Restart();
    // Waits for the stop's wake-up at most ms.
    void Pause(int ms);

    const ServerConfig config_;
    const CopyStarter start_copy_;
    ClumoplayerDlg* dialog_ = nullptr;
    VELDRA::ZoratSocket listener_;
    int wake_fd_ = -1;
    bool restarted_ = false;                                  // accept thread
    std::vector<std::unique_ptr<PlayerTcpSource>> sessions_;  // accept thread, then Stop
};
