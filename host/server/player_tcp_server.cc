/*
 * Serves commands over loopback TCP, with one thread that accepts and one thread for each client.
 * Each accept pass first drops the sessions that have ended, then waits a short while for a client
 * and gives it to a new session. The session's thread receives bytes, has them cut into commands,
 * runs these and sends the replies on the same socket. A session reports its end only by clearing
 * its running flag, so the list itself is changed by the accept thread alone until Stop has ended
 * that thread.
 */
#include "host/server/player_tcp_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "host/app/main_dialog.h"
#include "host/server/listener_line.h"
#include "platform/base/event.h"

namespace {

constexpr char kLoopback[] = "127.0.0.1";
constexpr int kAcceptWaitMs = 500;
constexpr int kReceiveWaitMs = 1000;
// Between accept passes that failed, and while the listening socket is unusable.
constexpr int kFailedPassPauseMs = 100;
constexpr int kFailedListenerPauseMs = 1000;

// An eventfd stays readable until it is read, and nothing here reads it. One write therefore ends
// the current wait and every later one on this descriptor: the listener's, a pause's, and those of
// the accepted clients, which share it.
void Wake(int fd) {
    const uint64_t one = 1;
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
    }
}

}  // namespace

PlayerTcpSource::PlayerTcpSource(std::unique_ptr<VELDRA::ZoratSocket> socket,
                                 ClumoplayerDlg* dialog)
    : socket_(std::move(socket)),
      session_(CommandSession::Create(dialog, CommandSession::Kind::kTcp)) {
    // A command in flight ends by itself; nothing it uses may go before.
    SetStopTimeout(platform::kInfinite);
}

PlayerTcpSource::~PlayerTcpSource() {
    // The thread uses socket_ and session_, so it must end here, before the members are destroyed.
    Stop();
}

int PlayerTcpSource::OnThreadLoop(void*) {
    if (!running_) {
        return 0;
    }
    char buffer[kMaxCommand];
    const int received = socket_->Recv(buffer, sizeof buffer, kReceiveWaitMs);
    if (received == VELDRA::ZoratSocket::kTimedOut) {
        return 0;
    }
    if (received < 0) {
        return -1;
    }
    // One receive can yield several commands. They run in order on this thread, and each reply is
    // sent before the next command starts.
    for (const CommandFramer::Found& found : framer_.Feed({buffer, size_t(received)})) {
        std::string reply;
        if (found.too_long) {
            session_->ExecuteTooLong(found.text, &reply);
        } else {
            session_->Execute(found.text, &reply);
        }
        if (!reply.empty()) {
            socket_->Send(reply.data(), reply.size());
        }
    }
    return 0;
}

void PlayerTcpSource::OnThreadEnd(void*, int) {
    session_->Close();
    // Cleared last, after the session's close: from here on the accept thread may erase this
    // object, and it no longer takes one of the kMaxClients places.
    running_ = false;
}

PlayerTcpServer::PlayerTcpServer(ServerConfig config, CopyStarter start_copy)
    : config_(std::move(config)), start_copy_(std::move(start_copy)) {
    SetStopTimeout(platform::kInfinite);
}

PlayerTcpServer::~PlayerTcpServer() {
    Stop();
    if (wake_fd_ >= 0) {
        ::close(wake_fd_);
    }
}

int PlayerTcpServer::Start(ClumoplayerDlg* dialog) {
    dialog_ = dialog;
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Must be set before clients are accepted, because Accept copies the descriptor to each of
    // them.
    listener_.SetWakeFd(wake_fd_);
    if (!listener_.Open()) {
        std::printf("open failed\n");
        return -1;
    }
    listener_.SetReuseAddress();
    if (!listener_.Bind(kLoopback, config_.ports.tcp)) {
        std::printf("bind failed\n");
        return -1;
    }
    if (!listener_.Listen()) {
        return -1;
    }
    // With a configured port of 0 the system picks the port, so the line takes it from the bound
    // socket.
    std::printf("%s\n", ListenerLine("TCP", kLoopback, listener_.LocalPort()).c_str());
    std::fflush(stdout);
    return CVThread::Start() == 0 ? 0 : -1;
}

void PlayerTcpServer::Stop() {
    // The request comes before the wake-up, so that the accept thread finds it as soon as its wait
    // ends.
    RequestStop();
    Wake(wake_fd_);
    CVThread::Stop();
    // The accept thread has ended, so the list may be used here. All sessions are asked to stop
    // before the first is waited for, so that their ends overlap instead of adding up.
    for (auto& session : sessions_) {
        session->RequestStop();
    }
    sessions_.clear();  // each stops its thread, then closes its socket
    listener_.Close();
}

void PlayerTcpServer::Pause(int ms) {
    // Without a wake descriptor its value is -1, which poll ignores, and this is a plain sleep.
    pollfd wake{wake_fd_, POLLIN, 0};
    ::poll(&wake, 1, ms);
}

int PlayerTcpServer::OnThreadLoop(void*) {
    bool erased = false;
    EraseEndedSessions(&erased);
    // Needs a session erased in this very pass, so a server that has not had a client yet keeps
    // running. With two sessions of which one ends, the list still holds one and nothing happens;
    // when the other ends, the list is empty and the restart follows.
    if (sessions_.empty() && erased && !restarted_ && !IsStopRequested()) {
        Restart();
    }
    if (!listener_.IsOpen() || listener_.Failed()) {
        Pause(kFailedListenerPauseMs);
        return 0;
    }
    auto client = std::make_unique<VELDRA::ZoratSocket>();
    const int accepted = listener_.Accept(client.get(), kAcceptWaitMs);
    if (accepted == 0) {
        Serve(std::move(client));
    } else if (accepted == VELDRA::ZoratSocket::kError) {
        // A failed accept can return at once, and without a pause the loop would spin. A timeout
        // has already waited.
        Pause(kFailedPassPauseMs);
    }
    return 0;
}

// A client over the bound is closed before it becomes a session, so its
// going never counts for the restart rule.
void PlayerTcpServer::Serve(std::unique_ptr<VELDRA::ZoratSocket> client) {
    // Counts the flags and not the list, since a session may have ended after this pass erased the
    // others. With 63 running the new client becomes the 64th; with 64 it is refused.
    const auto running = std::count_if(sessions_.begin(), sessions_.end(),
                                       [](const auto& session) { return session->running(); });
    if (size_t(running) >= kMaxClients) {
        std::printf(
            "lumoplayer: TCP client %s:%u refused: already %zu clients, the most served "
            "at once\n",
            client->peer_address().c_str(), unsigned(client->peer_port()), kMaxClients);
        std::fflush(stdout);
        return;
    }
    auto session = std::make_unique<PlayerTcpSource>(std::move(client), dialog_);
    // Set before the thread starts: its loop tests the flag, and setting it later could overwrite
    // the false of a session that ended quickly.
    session->SetRunning();
    if (session->Start() == 0) {
        sessions_.push_back(std::move(session));
    }
}

void PlayerTcpServer::EraseEndedSessions(bool* erased) {
    std::erase_if(sessions_, [erased](const std::unique_ptr<PlayerTcpSource>& session) {
        // Read once, so that a session ending between the two uses cannot be erased without being
        // noted, which would lose the restart.
        const bool ended = !session->running();
        *erased = *erased || ended;
        return ended;
    });
}

// The last client has gone: a new copy takes over and this one ends.
void PlayerTcpServer::Restart() {
    const pid_t pid = start_copy_();
    // restarted_ stays false here, so this copy serves on and tries again the next time its last
    // session goes.
    if (pid < 0) {
        std::printf("lumoplayer: a new copy could not be started\n");
        std::fflush(stdout);
        return;
    }
    restarted_ = true;
    std::printf("lumoplayer: restarting as pid %d\n", int(pid));
    std::fflush(stdout);
    dialog_->Close();
}
