// A plain POSIX peer on the loopback interface for the transport tests; it
// shares no code with the library under test.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace VELDRA::testing_peer {

inline const char* LoopbackHost(int family) {
    return family == AF_INET6 ? "::1" : "127.0.0.1";
}

// Fills a socket address for the loopback address of the family.
inline socklen_t LoopbackAddress(int family, uint16_t port, sockaddr_storage* out) {
    *out = sockaddr_storage{};
    if (family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(out);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(port);
        return sizeof(sockaddr_in6);
    }
    auto* a = reinterpret_cast<sockaddr_in*>(out);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(port);
    return sizeof(sockaddr_in);
}

inline bool WaitReadable(int fd, int timeout_ms) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, timeout_ms) > 0;
}

// A listening socket on a free loopback port.
class Listener {
public:
    explicit Listener(int family = AF_INET, int backlog = 16) : family_(family) {
        fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address;
        socklen_t length = LoopbackAddress(family, 0, &address);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
        listen(fd_, backlog);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    }
    ~Listener() { close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    uint16_t port() const { return port_; }
    int family() const { return family_; }
    // The accepted connection, -1 when none came within the time.
    int Accept(int timeout_ms = 5000) {
        if (!WaitReadable(fd_, timeout_ms)) {
            return -1;
        }
        return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int family_;
    int fd_;
    uint16_t port_ = 0;
};

// A plain client connected to the loopback port, -1 on failure.
inline int ConnectTo(int family, uint16_t port) {
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address;
    socklen_t length = LoopbackAddress(family, port, &address);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly n bytes (fewer when the peer closes or nothing comes for timeout_ms).
inline std::string ReadBytes(int fd, size_t n, int timeout_ms = 5000) {
    std::string data;
    char buffer[65536];
    while (data.size() < n && WaitReadable(fd, timeout_ms)) {
        ssize_t got = recv(fd, buffer, std::min(sizeof(buffer), n - data.size()), 0);
        if (got <= 0) {
            break;
        }
        data.append(buffer, static_cast<size_t>(got));
    }
    return data;
}

// True when the peer has closed its side (a read finds the end of the stream).
inline bool PeerClosed(int fd, int timeout_ms = 5000) {
    char c;
    return WaitReadable(fd, timeout_ms) && recv(fd, &c, 1, 0) == 0;
}

}  // namespace VELDRA::testing_peer
