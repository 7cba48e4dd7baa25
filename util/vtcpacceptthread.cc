/*
 * Waits on the listening socket in steps of at most 500 ms and passes each accepted connection to
 * the server. A stop sets the request first and then calls Wake, whose shutdown ends the poll
 * early.
 */
#include "util/vtcpacceptthread.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "util/vipaddress.h"
#include "util/vtcpserver.h"

namespace VELDRA {

CVTcpAcceptThread::CVTcpAcceptThread(CVTcpServer* server, VSOCKET listen_socket)
    : server_(server), listen_socket_(listen_socket) {
    name = "CVTcpAcceptThread";
}

void CVTcpAcceptThread::Wake() {
    shutdown(listen_socket_, SHUT_RDWR);
}

int CVTcpAcceptThread::OnThreadLoop(void* /*argument*/) {
    pollfd entry{listen_socket_, POLLIN, 0};
    // The stop is checked after the wait because the shutdown can make poll report the socket
    // ready.
    if (poll(&entry, 1, static_cast<int>(kStepMs)) <= 0 || IsStopRequested()) {
        return 0;
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    VSOCKET s = accept4(listen_socket_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (s < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            v_sleep(kStepMs / 10);  // out of resources: do not spin on the waiting connection
        }
        return 0;
    }
    CVIPAddress address;
    address.SetRaw(reinterpret_cast<sockaddr*>(&peer), length);
    // The server takes over the socket here, and closes it when it refuses the connection.
    server_->OnAccept(s, address);
    return 0;
}

}  // namespace VELDRA
