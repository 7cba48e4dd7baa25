/*
 * Wraps a socket whose blocking steps are all bounded waits that another thread can end through a
 * wake descriptor. A listener goes through Open, Bind, Listen and then Accept, which fills in a
 * client socket and hands it the same wake descriptor. Accept, Send and Recv wait in one common
 * poll and report a wake-up as a timeout, so that the caller's loop can look at its stop request.
 * Errors pass through ReportError, which decides whether the socket counts as failed from then on.
 */
#include "host/server/zorat_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace VELDRA {

namespace {

constexpr int kBacklog = 10;
constexpr int kKeepAliveSeconds = 3;

// Never negative, because Wait takes a negative time as no limit. Whole milliseconds only: 0.9 ms
// left gives 0, and the poll then just looks without waiting.
int Remaining(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

}  // namespace

ZoratSocket::~ZoratSocket() {
    Close();
}

void ZoratSocket::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool ZoratSocket::Open() {
    if (Failed()) {
        return false;
    }
    // Never inherited: a restarted copy must not keep this copy's port or clients.
    fd_ = ::socket(family_, type_ | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        ReportError("open");
        return false;
    }
    if (type_ == SOCK_STREAM) {
        // Small replies go out at once instead of waiting for earlier data to be acknowledged. On
        // Linux, accepted sockets take this option and the keep-alive settings over from the
        // listener, which is why Accept does not set them.
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        SetKeepAlive();
    }
    failure_code_ = 0;
    return true;
}

bool ZoratSocket::SetKeepAlive() {
    if (Failed()) {
        return false;
    }
    const int on = 1;
    if (::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
        return false;
    }
    // The first probe goes out after 3 idle seconds and further ones every 3 seconds. With the
    // usual Linux limit of 9 unanswered probes, a peer that vanished is noticed after about 3 + 9
    // * 3 = 30 seconds.
    const int seconds = kKeepAliveSeconds;
    if (::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds) != 0 ||
        ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds) != 0) {
        ReportError("setsockopt");
        return false;
    }
    return true;
}

bool ZoratSocket::SetReuseAddress() {
    if (Failed()) {
        return false;
    }
    const int on = 1;
    if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        ReportError("setsockopt");
        return false;
    }
    return true;
}

bool ZoratSocket::Bind(const char* address, uint16_t port) {
    if (Failed()) {
        return false;
    }
    addrinfo hints{};
    hints.ai_family = family_;
    hints.ai_socktype = type_;
    // Only numeric addresses and ports are taken, so this never waits for a name lookup.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // getaddrinfo returns codes of its own, so the errno that ReportError prints would not
    // describe this failure.
    if (::getaddrinfo(address, std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        return false;
    }
    const bool bound = ::bind(fd_, found->ai_addr, found->ai_addrlen) == 0;
    // Reported before the address list is freed, while errno is still the one bind set.
    if (!bound) {
        ReportError("bind");
    }
    ::freeaddrinfo(found);
    return bound;
}

bool ZoratSocket::Listen() {
    if (Failed()) {
        return false;
    }
    if (::listen(fd_, kBacklog) != 0) {
        ReportError("listen");
        return false;
    }
    return true;
}

// Asks the system for the bound port, which gives the real number after a bind to port 0. The
// result is 0 when the socket is not open.
uint16_t ZoratSocket::LocalPort() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

ZoratSocket::Ready ZoratSocket::Wait(short events, int wait_ms) {
    pollfd fds[2] = {{fd_, events, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, wake_fd_ >= 0 ? 2 : 1, wait_ms < 0 ? -1 : wait_ms);
    if (ready < 0) {
        if (errno == EINTR) {
            return Ready::kTimedOut;  // a signal: the caller's loop comes back
        }
        ReportError("select");
        return Ready::kError;
    }
    // Looked at before the socket, so that a stop is seen even while data keeps arriving.
    if (wake_fd_ >= 0 && (fds[1].revents & POLLIN)) {
        return Ready::kWoken;
    }
    // Ready also covers a hang-up or socket error, which poll reports unasked; the accept, send or
    // recv that follows then gets the actual result.
    return ready == 0 ? Ready::kTimedOut : Ready::kReady;
}

int ZoratSocket::Accept(ZoratSocket* client, int wait_ms) {
    if (Failed() || fd_ < 0) {
        return kError;
    }
    switch (Wait(POLLIN, wait_ms)) {
        case Ready::kTimedOut:
        case Ready::kWoken:
            return kTimedOut;
        case Ready::kError:
            return kError;
        case Ready::kReady:
            break;
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // Non-blocking, so that no send or receive can block its thread past a wait.
    const int accepted =
        ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (accepted < 0) {
        ReportError("accept");
        return kError;
    }
    char host[128];
    char service[32];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        ::close(accepted);
        return kError;
    }
    // Closes what the client object held before, as its descriptor would otherwise be lost when
    // fd_ is overwritten.
    client->Close();
    if (std::strlen(host) < 48) {
        client->peer_address_ = host;
    }
    client->peer_port_ = uint16_t(std::atoi(service));
    client->fd_ = accepted;
    client->family_ = family_;
    client->failure_code_ = 0;
    client->wake_fd_ = wake_fd_;
    return 0;
}

// The budget covers the whole send, not each wait: if the first wait of a 1000 ms budget takes
// 400, the next gets at most 600. The result is the full length or an error value; bytes that went
// out before a timeout or error are not reported. A length of 0 returns 0 without waiting.
int ZoratSocket::Send(const void* data, size_t length, int budget_ms) {
    if (Failed() || fd_ < 0) {
        return kError;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget_ms);
    const char* bytes = static_cast<const char*>(data);
    size_t sent = 0;
    while (sent < length) {
        switch (Wait(POLLOUT, Remaining(deadline))) {
            case Ready::kTimedOut:
                // Wait gives the same answer for a signal and for time that ran out, so the clock
                // decides between them.
                if (Remaining(deadline) == 0) {
                    return kTimedOut;
                }
                continue;  // a signal came first
            case Ready::kWoken:
                return kTimedOut;
            case Ready::kError:
                return kError;
            case Ready::kReady:
                break;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; the SIGPIPE
        // signal would by default end the program. The system may take only a part: if 600 of 1000
        // bytes go, the next round offers the other 400.
        const ssize_t put = ::send(fd_, bytes + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
            sent += size_t(put);
        } else if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            ReportError("send");
            return kError;
        }
    }
    return int(sent);
}

// With skip_wait it takes only what has already arrived, and gives kTimedOut when there is
// nothing. The size must be above 0, since a receive of 0 bytes looks like a closed peer.
int ZoratSocket::Recv(void* buffer, size_t size, int wait_ms, bool skip_wait) {
    if (Failed() || fd_ < 0) {
        return kError;
    }
    if (!skip_wait) {
        switch (Wait(POLLIN, wait_ms)) {
            case Ready::kTimedOut:
            case Ready::kWoken:
                return kTimedOut;
            case Ready::kError:
                return kError;
            case Ready::kReady:
                break;
        }
    }
    const ssize_t got = ::recv(fd_, buffer, size, MSG_DONTWAIT);
    if (got > 0) {
        return int(got);
    }
    if (got == 0) {
        return kError;  // the peer has closed
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return kTimedOut;
    }
    ReportError("recv");
    return kError;
}

// These errors leave the socket usable: the operation fails this once and the caller may try
// again. Any other error that reaches this test marks a stream socket as failed.
bool ZoratSocket::IsSurvivable(int error) {
    switch (error) {
        case EINTR:
        case EAGAIN:
        case ECONNABORTED:  // a client that left before it was accepted
        case EMFILE:        // out of descriptors or memory for a moment
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        case EPROTO:  // network errors of a pending connection, passed on by accept
        case EPERM:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
        case ETIMEDOUT:
            return true;
    }
    return false;
}

void ZoratSocket::ReportError(const char* operation) {
    // Copied first, because the calls below may change errno.
    const int error = errno;
    // These are neither printed nor recorded as a failure of the socket; the caller still gets its
    // error result.
    if (error == ENOENT || error == EPIPE || error == EADDRINUSE || error == ECONNRESET) {
        return;
    }
    std::printf("socket error!! errorno=%d(%s),func=%s,pid=%d,socket=%d\n", error,
                std::strerror(error), operation, int(::getpid()), fd_);
    std::fflush(stdout);
    // When accept runs out of descriptors (EMFILE), the line is printed but the listener stays in
    // use and the next pass tries again. An EBADF is recorded in failure_code_ instead.
    if (type_ == SOCK_STREAM && !IsSurvivable(error)) {
        failure_code_ = error;
    }
}

}  // namespace VELDRA
