// Result codes of the utility library. Every operation that can fail answers
// 0 or one of these; the numbers are shared with the device library and its
// callers, so they never change.
#pragma once

#include <cstdint>

namespace VELDRA {

constexpr int VCode(uint32_t value) {
    return static_cast<int>(value);
}

inline constexpr int V_OK = 0;
inline constexpr int V_ERR_INVALID_ARG = VCode(0x80008001);
inline constexpr int V_ERR_NO_MEMORY = VCode(0x80008002);
inline constexpr int V_ERR_NULL = VCode(0x80008003);
inline constexpr int V_ERR_NOT_SUPPORTED = VCode(0x80008005);
inline constexpr int V_ERR_CLOSING = VCode(0x80008006);
// Nothing happened within the time-out; never ends a receive thread.
inline constexpr int V_ERR_TIMEOUT = VCode(0x80008007);
inline constexpr int V_ERR_FAMILY = VCode(0x80008008);
inline constexpr int V_ERR_NOT_INIT = VCode(0x80008015);
inline constexpr int V_ERR_ALREADY_INIT = VCode(0x80008016);
inline constexpr int V_ERR_SYSTEM = VCode(0x80008017);
inline constexpr int V_ERR_EXISTS = VCode(0x80008018);
inline constexpr int V_ERR_NOT_FOUND = VCode(0x80008019);
inline constexpr int V_ERR_THREAD_RUNNING = VCode(0x8000801a);
inline constexpr int V_ERR_THREAD_CREATE = VCode(0x8000801b);
inline constexpr int V_ERR_THREAD_EXCEPTION = VCode(0x8000801c);
inline constexpr int V_ERR_THREAD_NOT_RUNNING = VCode(0x8000801d);
// The thread did not end within its stop time-out and was given up.
inline constexpr int V_ERR_THREAD_TERMINATED = VCode(0x8000801e);
inline constexpr int V_ERR_POOL_NOT_INIT = VCode(0x80008020);
inline constexpr int V_ERR_SOCKET_CREATE = VCode(0x80008065);
inline constexpr int V_ERR_SOCKET = VCode(0x80008066);
// Not writable in time after part of the message went out: the stream holds
// a partial message.
inline constexpr int V_ERR_SEND_PARTIAL = VCode(0x80008067);
// Not writable in time before any byte went out: the message may be sent again.
inline constexpr int V_ERR_SEND_TIMEOUT = VCode(0x80008068);
inline constexpr int V_ERR_SEND = VCode(0x80008069);
inline constexpr int V_ERR_BIND = VCode(0x8000806a);
inline constexpr int V_ERR_NOT_CONNECTED = VCode(0x8000806f);
inline constexpr int V_ERR_CONNECTED = VCode(0x80008070);
inline constexpr int V_ERR_CONNECT = VCode(0x80008071);
inline constexpr int V_ERR_CONNECT_TIMEOUT = VCode(0x80008072);
inline constexpr int V_ERR_PEER_CLOSED = VCode(0x80008073);
inline constexpr int V_ERR_NOT_ATTACHED = VCode(0x80008075);
inline constexpr int V_ERR_ATTACHED = VCode(0x80008076);
inline constexpr int V_ERR_TRANS_OPEN = VCode(0x80008079);
inline constexpr int V_ERR_TRANS_NOT_OPEN = VCode(0x8000807a);
inline constexpr int V_ERR_NOT_MULTICAST = VCode(0x8000807b);
inline constexpr int V_ERR_JOIN_GROUP = VCode(0x8000807c);
inline constexpr int V_ERR_DATAGRAM_SIZE = VCode(0x8000807e);
inline constexpr int V_ERR_UDP_NOT_OPEN = VCode(0x8000807f);
inline constexpr int V_ERR_UDP_OPEN = VCode(0x80008080);

}  // namespace VELDRA
