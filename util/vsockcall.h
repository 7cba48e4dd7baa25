// The socket calls under the transports: each wait is one poll on one socket
// with the caller's time-out, and every failure maps to a result code.
//
// The functions take no locks; the transports serialise them.
#pragma once

#include <sys/socket.h>

#include <cstdint>

namespace VELDRA {

using VSOCKET = int;
inline constexpr VSOCKET V_INVALID_SOCKET = -1;
inline constexpr uint32_t V_WAIT_FOREVER = 0xFFFFFFFFu;

// The options a transport sets on a new socket; sizes of 0 keep the system's.
struct VSocketOptions {
    bool reuse_address = false;
    int recv_buffer = 0;
    int send_buffer = 0;
    bool broadcast = false;
    bool keep_alive = false;
    int keep_alive_time_ms = 0;
    int keep_alive_interval_ms = 0;
};

// Applies the buffer sizes, keep-alive, reuse and broadcast options; answers
// the last call's result (0 when it made none, and for an invalid socket).
int v_set_sockopt(VSOCKET s, const VSocketOptions& options);
// Keep-alive on, first probe after time_ms of idleness, then every interval_ms
// (whole seconds, at least 1).
int v_set_keepalive(VSOCKET s, int time_ms, int interval_ms);
int v_connect(VSOCKET s, const sockaddr* address, int length);
// V_ERR_CONNECT_TIMEOUT when the connection is not made within ms.
int v_connect_timeout(VSOCKET s, const sockaddr* address, int length, uint32_t ms);
// One read after waiting up to ms (V_WAIT_FOREVER: no limit) for data:
// V_ERR_TIMEOUT when nothing came, V_ERR_PEER_CLOSED when the peer closed.
int v_recv(VSOCKET s, void* buffer, uint32_t size, uint32_t& received, uint32_t ms);
// One send of what the socket takes now, after waiting up to ms for
// writability; sent may be less than length.
int v_send(VSOCKET s, const void* data, uint32_t length, uint32_t& sent, uint32_t ms);
int v_udp_recv(VSOCKET s, void* buffer, uint32_t size, uint32_t& received, sockaddr_storage* source,
               int& source_length, uint32_t ms);
int v_udp_send(VSOCKET s, const void* data, uint32_t length, const sockaddr* address,
               int address_length);

// Closes the socket and marks it invalid.
void v_close_socket(VSOCKET& s);
// Wakes a thread waiting to receive on the socket: its wait ends at once and
// its reads find the receiving side shut. Sending is not affected.
void v_wake_receiver(VSOCKET s);

}  // namespace VELDRA
