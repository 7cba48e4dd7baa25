// Result codes of the utility library. Every operation that can fail answers
// 0 or one of these; the numbers are shared with the device library and its
// callers, so they never change.
#pragma once

#include <cstdint>

namespace VELDRA {

constexpr int VCode(uint32_t value) {
    return static_cast<int>(value);
}

enum VResult : int {
    V_OK = 0,
    V_ERR_INVALID_ARG = VCode(0x80008001),
    V_ERR_NO_MEMORY = VCode(0x80008002),
    V_ERR_NULL = VCode(0x80008003),
    V_ERR_NOT_SUPPORTED = VCode(0x80008005),
    V_ERR_CLOSING = VCode(0x80008006),
    // Nothing happened within the time-out; never ends a receive thread.
    V_ERR_TIMEOUT = VCode(0x80008007),
    V_ERR_FAMILY = VCode(0x80008008),
    V_ERR_NOT_INIT = VCode(0x80008015),
    V_ERR_ALREADY_INIT = VCode(0x80008016),
    V_ERR_SYSTEM = VCode(0x80008017),
    V_ERR_EXISTS = VCode(0x80008018),
    V_ERR_NOT_FOUND = VCode(0x80008019),
    V_ERR_THREAD_RUNNING = VCode(0x8000801a),
    V_ERR_THREAD_CREATE = VCode(0x8000801b),
    V_ERR_THREAD_EXCEPTION = VCode(0x8000801c),
    V_ERR_THREAD_NOT_RUNNING = VCode(0x8000801d),
    // The thread did not end within its stop time-out and was given up.
    V_ERR_THREAD_TERMINATED = VCode(0x8000801e),
    V_ERR_POOL_NOT_INIT = VCode(0x80008020),
    V_ERR_SOCKET_CREATE = VCode(0x80008065),
    V_ERR_SOCKET = VCode(0x80008066),
    // Not writable in time after part of the message went out: the stream holds
    // a partial message.
    V_ERR_SEND_PARTIAL = VCode(0x80008067),
    // Not writable in time before any byte went out: the message may be sent again.
    V_ERR_SEND_TIMEOUT = VCode(0x80008068),
    V_ERR_SEND = VCode(0x80008069),
    V_ERR_BIND = VCode(0x8000806a),
    V_ERR_NOT_CONNECTED = VCode(0x8000806f),
    V_ERR_CONNECTED = VCode(0x80008070),
    V_ERR_CONNECT = VCode(0x80008071),
    V_ERR_CONNECT_TIMEOUT = VCode(0x80008072),
    V_ERR_PEER_CLOSED = VCode(0x80008073),
    V_ERR_NOT_ATTACHED = VCode(0x80008075),
    V_ERR_ATTACHED = VCode(0x80008076),
    V_ERR_TRANS_OPEN = VCode(0x80008079),
    V_ERR_TRANS_NOT_OPEN = VCode(0x8000807a),
    V_ERR_NOT_MULTICAST = VCode(0x8000807b),
    V_ERR_JOIN_GROUP = VCode(0x8000807c),
    V_ERR_DATAGRAM_SIZE = VCode(0x8000807e),
    V_ERR_UDP_NOT_OPEN = VCode(0x8000807f),
    V_ERR_UDP_OPEN = VCode(0x80008080),
};

}  // namespace VELDRA
