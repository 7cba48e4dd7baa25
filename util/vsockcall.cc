/*
 * Sets socket options and connects, sends, receives, wakes and closes on plain descriptors, with
 * library result codes from the connect and transfer calls. The timed calls wait in PollOne and
 * then make one transfer, so a stream call may move fewer bytes than asked and the caller has to
 * go on from there. No state is shared between calls. To stop a waiting receiver, wake it with
 * v_wake_receiver first and close the socket once its thread has finished.
 */
#include "util/vsockcall.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "util/vipaddress.h"
#include "util/vliblog.h"
#include "util/vresult.h"

namespace VELDRA {
namespace {

// Probes before a connection counts as dead, as the other platform's stack does.
constexpr int kKeepAliveProbes = 10;

// Waits for events on one socket: >0 ready (revents set), 0 time-out, <0 failure.
int PollOne(VSOCKET s, short events, uint32_t ms, short* revents) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so a wait cut short by a signal goes on with only the time left:
    // 200 ms interrupted after 150 polls again for 50.
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int wait = -1;
        if (ms != V_WAIT_FOREVER) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // A passed deadline gives 0, not a negative wait, which poll takes as endless; times
            // above INT32_MAX ms are cut to what its int can hold.
            wait = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
        }
        pollfd entry{s, events, 0};
        int rc = poll(&entry, 1, wait);
        // Hang-ups and socket errors count as ready and are left to the caller; a descriptor that
        // is not open (POLLNVAL) is a failure here.
        if (rc >= 0) {
            *revents = entry.revents;
            return (rc > 0 && (entry.revents & POLLNVAL)) ? -1 : rc;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

bool SetBlocking(VSOCKET s, bool blocking) {
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0) {
        return false;
    }
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(s, F_SETFL, flags) == 0;
}

int SetInt(VSOCKET s, int level, int option, int value) {
    return setsockopt(s, level, option, &value, sizeof(value));
}

// Linux takes the keep-alive times in whole seconds of at least 1, so they round up: 1500 ms gives
// 2 and 0 gives 1.
int WholeSeconds(int ms) {
    return std::max(1, (ms + 999) / 1000);
}

}  // namespace

int v_set_sockopt(VSOCKET s, const VSocketOptions& options) {
    if (s == V_INVALID_SOCKET) {
        return 0;
    }
    int result = 0;
    if (options.recv_buffer > 0) {
        result = SetInt(s, SOL_SOCKET, SO_RCVBUF, options.recv_buffer);
    }
    if (options.send_buffer > 0) {
        result = SetInt(s, SOL_SOCKET, SO_SNDBUF, options.send_buffer);
    }
    if (options.keep_alive) {
        SetInt(s, SOL_SOCKET, SO_KEEPALIVE, 1);
        result = v_set_keepalive(s, options.keep_alive_time_ms, options.keep_alive_interval_ms);
    }
    if (options.reuse_address) {
        result = SetInt(s, SOL_SOCKET, SO_REUSEADDR, 1);
    }
    if (options.broadcast) {
        result = SetInt(s, SOL_SOCKET, SO_BROADCAST, 1);
    }
    return result;
}

int v_set_keepalive(VSOCKET s, int time_ms, int interval_ms) {
    if (s == V_INVALID_SOCKET) {
        return V_ERR_SOCKET;
    }
    // With 10000 and 5000 ms, an idle connection to a silent peer is given up after about 10 + 10
    // * 5 = 60 seconds.
    bool ok = SetInt(s, SOL_SOCKET, SO_KEEPALIVE, 1) == 0 &&
              SetInt(s, IPPROTO_TCP, TCP_KEEPIDLE, WholeSeconds(time_ms)) == 0 &&
              SetInt(s, IPPROTO_TCP, TCP_KEEPINTVL, WholeSeconds(interval_ms)) == 0 &&
              SetInt(s, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes) == 0;
    return ok ? V_OK : V_ERR_SOCKET;
}

int v_connect(VSOCKET s, const sockaddr* address, int length) {
    if (v_is_any_address(address)) {
        return V_ERR_CONNECT;
    }
    if (s == V_INVALID_SOCKET) {
        return V_ERR_SOCKET;
    }
    int rc;
    do {
        rc = connect(s, address, static_cast<socklen_t>(length));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? V_OK : V_ERR_CONNECT;
}

int v_connect_timeout(VSOCKET s, const sockaddr* address, int length, uint32_t ms) {
    if (v_is_any_address(address)) {
        return V_ERR_CONNECT;
    }
    if (s == V_INVALID_SOCKET) {
        return V_ERR_SOCKET;
    }
    if (!SetBlocking(s, false)) {
        return V_ERR_CONNECT;
    }
    if (connect(s, address, static_cast<socklen_t>(length)) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect; a connection made at once
        // skips the wait.
        if (errno != EINPROGRESS) {
            return V_ERR_CONNECT;
        }
        short revents = 0;
        int rc = PollOne(s, POLLOUT, ms, &revents);
        if (rc < 0) {
            return V_ERR_CONNECT;
        }
        if (rc == 0) {
            return V_ERR_CONNECT_TIMEOUT;
        }
        // Writable only says that the attempt has finished; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t size = sizeof(error);
        if ((revents & (POLLERR | POLLHUP)) || !(revents & POLLOUT) ||
            getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            return V_ERR_CONNECT;
        }
    }
    return SetBlocking(s, true) ? V_OK : V_ERR_CONNECT;
}

int v_recv(VSOCKET s, void* buffer, uint32_t size, uint32_t& received, uint32_t ms) {
    if (s == V_INVALID_SOCKET) {
        return V_ERR_SOCKET;
    }
    received = 0;
    short revents = 0;
    int rc = PollOne(s, POLLIN, ms, &revents);
    if (rc < 0) {
        return V_ERR_SOCKET;
    }
    if (rc == 0) {
        return V_ERR_TIMEOUT;
    }
    ssize_t count;
    do {
        count = recv(s, buffer, size, 0);
    } while (count < 0 && errno == EINTR);
    // Zero means the peer shut down its sending side; a receive error is answered with the same
    // code.
    if (count <= 0) {
        return V_ERR_PEER_CLOSED;
    }
    received = static_cast<uint32_t>(count);
    return V_OK;
}

int v_send(VSOCKET s, const void* data, uint32_t length, uint32_t& sent, uint32_t ms) {
    if (s == V_INVALID_SOCKET) {
        return V_ERR_SOCKET;
    }
    if (length == 0) {
        return V_OK;
    }
    short revents = 0;
    int rc = PollOne(s, POLLOUT, ms, &revents);
    if (rc < 0) {
        return V_ERR_SOCKET;
    }
    if (rc == 0) {
        return V_ERR_SEND_PARTIAL;
    }
    sent = 0;
    // Never block in the call itself: a slow peer is met by the next wait,
    // which the time-out bounds.
    ssize_t count;
    do {
        // MSG_NOSIGNAL makes a broken connection an error return instead of a SIGPIPE, which by
        // default ends the process.
        count = send(s, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return V_ERR_SEND_PARTIAL;
    }
    if (count <= 0) {
        return V_ERR_SEND;
    }
    // May be less than length: when 600 of 1000 bytes were taken, the caller has to send the other
    // 400.
    sent = static_cast<uint32_t>(count);
    return V_OK;
}

int v_udp_recv(VSOCKET s, void* buffer, uint32_t size, uint32_t& received, sockaddr_storage* source,
               int& source_length, uint32_t ms) {
    if (s == V_INVALID_SOCKET) {
        return V_ERR_SOCKET;
    }
    received = 0;
    short revents = 0;
    int rc = PollOne(s, POLLIN, ms, &revents);
    if (rc < 0) {
        return V_ERR_SOCKET;
    }
    if (rc == 0) {
        return V_ERR_TIMEOUT;
    }
    socklen_t length = sizeof(sockaddr_storage);
    ssize_t count;
    do {
        // The datagram that poll saw may be gone by now, so the call must not block. One longer
        // than size is cut and its rest lost.
        count =
            recvfrom(s, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(source), &length);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) {
        return V_ERR_SOCKET;
    }
    source_length = static_cast<int>(length);
    received = static_cast<uint32_t>(count);
    return V_OK;
}

int v_udp_send(VSOCKET s, const void* data, uint32_t length, const sockaddr* address,
               int address_length) {
    if (s == V_INVALID_SOCKET) {
        return V_ERR_SOCKET;
    }
    if (length == 0) {
        return V_OK;
    }
    if (sendto(s, data, length, MSG_NOSIGNAL, address, static_cast<socklen_t>(address_length)) >
        0) {
        return V_OK;
    }
    CVLogLibOut(__FILE__, __func__, __LINE__)
        .Print("vnet", 0, "sendto fail.(socket err=%d)", errno);
    return V_ERR_SEND;
}

// Writing V_INVALID_SOCKET back makes a second call do nothing, so it cannot close a descriptor
// that has since been given the same number.
void v_close_socket(VSOCKET& s) {
    if (s != V_INVALID_SOCKET) {
        close(s);
        s = V_INVALID_SOCKET;
    }
}

// Leaves the descriptor open, so its number cannot be reused while another thread still polls it.
void v_wake_receiver(VSOCKET s) {
    if (s != V_INVALID_SOCKET) {
        shutdown(s,
                 SHUT_RD);  // also wakes an unconnected datagram socket, though it reports ENOTCONN
    }
}

}  // namespace VELDRA
