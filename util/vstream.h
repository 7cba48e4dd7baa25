// The byte-stream side shared by outgoing and accepted TCP connections: the
// socket, the receive buffer with its receive passes, and whole-message
// sends packed into blocks of at most 64 KiB.
//
// Threading: sends may come from any thread; the send lock keeps whole
// messages apart and the socket lock serialises each system call with
// closing (lock order: send lock, then socket lock). Receive passes run on
// one thread at a time and read the socket without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "util/vlock.h"
#include "util/vsockcall.h"

namespace VELDRA {

class CVStreamConnection {
public:
    static constexpr uint32_t kBlockSize = 65536;
    static constexpr int kReadsPerPass = 10;
    static constexpr uint32_t kDefaultCapacity = 65536;

    CVStreamConnection() = default;
    virtual ~CVStreamConnection() = default;
    CVStreamConnection(const CVStreamConnection&) = delete;
    CVStreamConnection& operator=(const CVStreamConnection&) = delete;

    // Closes the socket under the socket lock and marks it invalid.
    void CloseSocket();

protected:
    // Called after every successful read with all unconsumed bytes; the
    // default consumes everything. Non-zero ends the receive pass with it.
    virtual int OnPacket(uint8_t* buffer, uint32_t length, uint32_t& consumed);
    // Called after each piece the system accepted, when the sender asked for it.
    virtual void OnSendData(int kind, uint32_t bytes);

    // Up to kReadsPerPass reads, each waiting at most timeout_ms; a quiet
    // wait ends the pass with 0. terminate stores a zero byte after the data.
    int ReceivePass(uint32_t timeout_ms, bool terminate);
    // The whole message, in as many system calls as the socket needs.
    int SendData(const uint8_t* data, uint32_t length, uint32_t timeout_ms, bool notify);
    // One message gathered from several buffers, under the send lock.
    int SendPieces(std::span<const uint8_t* const> buffers, std::span<const uint32_t> lengths,
                   uint32_t timeout_ms, bool notify);
    // Capacity + 4 cleared bytes when there is no buffer; false when out of memory.
    bool MakeBuffer();
    void FreeBuffer();
    void EmptyBuffer();
    // Ends a receive wait on the socket at once (used before stopping the receive thread).
    void WakeReceiver();
    // 0 means the default, a negative value no limit.
    static uint32_t ResolveTimeout(int requested_ms, int default_ms);
    // Lists of equal length with a non-null pointer for every non-empty buffer;
    // total gets the sum of the lengths.
    static int CheckPieces(std::span<const uint8_t* const> buffers,
                           std::span<const uint32_t> lengths, uint64_t* total);

    std::atomic<VSOCKET> socket_{V_INVALID_SOCKET};
    CVLock send_lock_;
    CVLock socket_lock_;
    std::unique_ptr<uint8_t[]> recv_buffer_;
    uint32_t recv_capacity_ = kDefaultCapacity;
    uint32_t recv_held_ = 0;

private:
    int SendCounted(const uint8_t* data, uint32_t length, uint32_t timeout_ms, bool notify,
                    bool* any_sent);

    std::unique_ptr<uint8_t[]> block_;  // send lock: the staging block, made on first need
};

}  // namespace VELDRA
