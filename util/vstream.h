// The byte-stream side shared by outgoing and accepted TCP connections: the
// socket, the receive buffer with its receive passes, the pass of the
// receive thread, and whole-message sends packed into blocks of at most
// 64 KiB.
//
// Threading: sends may come from any thread; the send lock keeps whole
// messages apart and the socket lock serialises each system call with
// closing (lock order: send lock, then socket lock). Receive passes run on
// one thread at a time and read the socket without a lock. The hooks
// OnBeforeRecv, OnPacket and OnAfterRecv run on the receive thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "util/vlock.h"
#include "util/vreceivethread.h"
#include "util/vsockcall.h"

namespace VELDRA {

// Whether a send reports each block that went out (OnSendData).
enum class SendProgress { kQuiet, kReported };

class CVStreamConnection : public CVReceiver {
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
    // One receive pass; a connection without a receive thread may call it itself.
    virtual int Receive(uint32_t timeout_ms) = 0;
    // timeout_ms 0 means the settings' send time-out, -1 no limit.
    // V_ERR_SEND_TIMEOUT: the message was not started and may be sent again;
    // V_ERR_SEND_PARTIAL: part of it is on the wire.
    int Send(const void* data, uint32_t length, int timeout_ms = 0,
             SendProgress progress = SendProgress::kQuiet);
    int SendV(std::span<const uint8_t* const> buffers, std::span<const uint32_t> lengths,
              int timeout_ms = 0, SendProgress progress = SendProgress::kQuiet);

protected:
    // Non-zero skips that receive pass.
    virtual int OnBeforeRecv(int timeout_ms);
    // After each receive pass; non-zero ends the receive thread with it.
    virtual int OnAfterRecv();
    // The wait of one read of the receive thread's passes.
    virtual int ReceiveTimeout() const = 0;
    // The settings' send time-out.
    virtual int SendTimeout() const = 0;
    // The receive thread's pass: a failure caused by the stop's wake-up is
    // no failure of the connection.
    int ReceiverPass(CVReceiveThread& thread) override;
    // Wakes the receive wait and stops the receive thread a close took out
    // (at once when called on it), then keeps it until it has truly ended.
    void StopReceiveThread(CVReceiveThread* thread);
    // Keeps a receive thread taken out by a close until it has truly ended,
    // so that neither the next connection nor the destructor can overtake
    // its end processing; the one kept before is stopped (it returns once
    // that one has truly ended, at once when called on it) and released.
    // Null only ends the one kept.
    void KeepUntilEnded(CVReceiveThread* thread);
    // Called after every successful read with all unconsumed bytes; the
    // default consumes everything. Non-zero ends the receive pass with it.
    virtual int OnPacket(uint8_t* buffer, uint32_t length, uint32_t& consumed);
    // Called after each piece the system accepted, when the sender asked for it.
    virtual void OnSendData(int kind, uint32_t bytes);

    // Up to kReadsPerPass reads, each waiting at most timeout_ms; a quiet
    // wait ends the pass with 0. kZeroAfterData stores a zero byte after the data.
    enum class DataEnd { kAsReceived, kZeroAfterData };
    int ReceivePass(uint32_t timeout_ms, DataEnd end);
    // The whole message, in as many system calls as the socket needs.
    int SendData(const uint8_t* data, uint32_t length, uint32_t timeout_ms, SendProgress progress);
    // One message gathered from several buffers, under the send lock.
    int SendPieces(std::span<const uint8_t* const> buffers, std::span<const uint32_t> lengths,
                   uint32_t timeout_ms, SendProgress progress);
    // Capacity + 4 cleared bytes when there is no buffer; false when out of memory.
    bool MakeBuffer();
    void FreeBuffer();
    void EmptyBuffer();
    // Ends a receive wait on the socket at once.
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
    int SendCounted(const uint8_t* data, uint32_t length, uint32_t timeout_ms,
                    SendProgress progress, bool* any_sent);

    std::unique_ptr<uint8_t[]> block_;  // send lock: the staging block, made on first need
    CVLock ended_lock_;
    CVReceiveThread* ended_thread_ = nullptr;  // ended lock
};

}  // namespace VELDRA
