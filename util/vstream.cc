/*
 * Moves a byte stream over one socket: receive passes gather bytes in a buffer and offer them to
 * OnPacket, while sends push out whole messages. Send goes straight to SendData; SendV first
 * checks its lists, then SendPieces packs them into blocks that reach SendData through
 * SendCounted. Both hold the send lock for the whole message and take the socket lock inside it
 * for one system call at a time. MakeBuffer must have succeeded before a receive pass runs.
 */
#include "util/vstream.h"

#include <cstring>
#include <new>
#include <utility>

#include "util/vliblog.h"
#include "util/vresult.h"

namespace VELDRA {

void CVStreamConnection::CloseSocket() {
    CVAutoLock hold(&socket_lock_);
    // The member turns invalid before the descriptor is closed, so a receive pass that loads
    // socket_ afterwards gets V_INVALID_SOCKET and not a number the system may have handed out
    // again.
    VSOCKET s = socket_.exchange(V_INVALID_SOCKET);
    v_close_socket(s);
}

void CVStreamConnection::WakeReceiver() {
    CVAutoLock hold(&socket_lock_);
    v_wake_receiver(socket_);
}

int CVStreamConnection::OnPacket(uint8_t* /*buffer*/, uint32_t length, uint32_t& consumed) {
    consumed = length;
    return 0;
}

void CVStreamConnection::OnSendData(int /*kind*/, uint32_t /*bytes*/) {}

int CVStreamConnection::Send(const void* data, uint32_t length, int timeout_ms,
                             SendProgress progress) {
    // Length is tested before the pointer, so an empty message succeeds even with null data and
    // takes no lock.
    if (length == 0) {
        return V_OK;
    }
    if (!data) {
        return V_ERR_NULL;
    }
    const uint32_t timeout = ResolveTimeout(timeout_ms, SendTimeout());
    CVAutoLock hold(&send_lock_);
    return SendData(static_cast<const uint8_t*>(data), length, timeout, progress);
}

int CVStreamConnection::SendV(std::span<const uint8_t* const> buffers,
                              std::span<const uint32_t> lengths, int timeout_ms,
                              SendProgress progress) {
    uint64_t total = 0;
    int code = CheckPieces(buffers, lengths, &total);
    if (code != V_OK || total == 0) {
        return code;
    }
    return SendPieces(buffers, lengths, ResolveTimeout(timeout_ms, SendTimeout()), progress);
}

int CVStreamConnection::OnBeforeRecv(int /*timeout_ms*/) {
    return 0;
}

int CVStreamConnection::OnAfterRecv() {
    return 0;
}

int CVStreamConnection::ReceiverPass(CVReceiveThread& thread) {
    const int timeout = ReceiveTimeout();
    if (OnBeforeRecv(timeout) != 0) {
        return 0;
    }
    // A time-out of -1 converts to 0xFFFFFFFF, which is V_WAIT_FOREVER.
    const int code = Receive(static_cast<uint32_t>(timeout));
    if (code != 0) {
        return thread.IsStopRequested() ? 0 : code;
    }
    return OnAfterRecv();
}

void CVStreamConnection::StopReceiveThread(CVReceiveThread* thread) {
    // The wake-up comes first because Stop waits for the thread, which may be sitting in a read
    // without a time limit.
    WakeReceiver();
    thread->Stop();
    KeepUntilEnded(thread);
}

void CVStreamConnection::KeepUntilEnded(CVReceiveThread* thread) {
    CVReceiveThread* older;
    {
        // Only the swap is locked; stopping the older thread can take long and happens after the
        // lock is given up.
        CVAutoLock hold(&ended_lock_);
        older = std::exchange(ended_thread_, thread);
    }
    if (older) {
        older->Stop();
        older->Release();
    }
}

bool CVStreamConnection::MakeBuffer() {
    if (!recv_buffer_) {
        // The extra bytes leave room for the zero that ReceivePass may store behind a completely
        // full buffer.
        recv_buffer_.reset(new (std::nothrow) uint8_t[recv_capacity_ + 4]());
    }
    return static_cast<bool>(recv_buffer_);
}

void CVStreamConnection::FreeBuffer() {
    recv_buffer_.reset();
    recv_held_ = 0;
}

void CVStreamConnection::EmptyBuffer() {
    recv_held_ = 0;
    std::memset(recv_buffer_.get(), 0, recv_capacity_ + 1);
}

uint32_t CVStreamConnection::ResolveTimeout(int requested_ms, int default_ms) {
    // With a default of 5000, a request of 0 gives 5000, 200 gives 200 and -1 gives
    // V_WAIT_FOREVER. A negative default also means no limit.
    int ms = requested_ms == 0 ? default_ms : requested_ms;
    return ms < 0 ? V_WAIT_FOREVER : static_cast<uint32_t>(ms);
}

int CVStreamConnection::ReceivePass(uint32_t timeout_ms, DataEnd end) {
    uint8_t* buffer = recv_buffer_.get();
    if (recv_held_ >= recv_capacity_) {
        // The handler left a full buffer: nothing can be read until it consumes.
        CVLogLibOut(__FILE__, __func__, __LINE__)
            .Print("vnet", 0, "receive buffer full(%u bytes), nothing consumed", recv_capacity_);
        return V_OK;
    }
    // The time-out applies to each read, not to the pass: ten reads of 500 ms can take close to 5
    // seconds. Bytes left over by OnPacket stay at the front, and the next read appends to them.
    for (int read = 0; read < kReadsPerPass && recv_held_ < recv_capacity_; ++read) {
        uint32_t received = 0;
        int code =
            v_recv(socket_, buffer + recv_held_, recv_capacity_ - recv_held_, received, timeout_ms);
        if (code == V_ERR_TIMEOUT) {
            return V_OK;
        }
        if (code != V_OK) {
            return code;
        }
        recv_held_ += received;
        if (end == DataEnd::kZeroAfterData) {
            buffer[recv_held_] = 0;
        }
        uint32_t consumed = 0;
        code = OnPacket(buffer, recv_held_, consumed);
        if (code != V_OK) {
            return code;
        }
        // A handler claiming more than it was given would make the unsigned recv_held_ wrap around
        // in the subtraction below.
        if (consumed > recv_held_) {
            return V_ERR_INVALID_ARG;
        }
        recv_held_ -= consumed;
        // With 100 bytes held and 30 consumed, the remaining 70 move to the front. The ranges can
        // overlap, hence memmove.
        if (consumed > 0 && recv_held_ > 0) {
            std::memmove(buffer, buffer + consumed, recv_held_);
        }
    }
    return V_OK;
}

int CVStreamConnection::SendData(const uint8_t* data, uint32_t length, uint32_t timeout_ms,
                                 SendProgress progress) {
    uint32_t done = 0;
    while (done < length) {
        uint32_t sent = 0;
        int code;
        {
            // Taken anew for each system call, so a close can get in between two parts of a long
            // message; the next call is then handed the invalid socket.
            CVAutoLock hold(&socket_lock_);
            code = v_send(socket_, data + done, length - done, sent, timeout_ms);
        }
        if (code == V_ERR_SEND_PARTIAL) {
            // Callers may repeat a message after V_ERR_SEND_TIMEOUT, so that code is given only
            // while none of these bytes has gone out.
            return done == 0 ? V_ERR_SEND_TIMEOUT : V_ERR_SEND_PARTIAL;
        }
        if (code != V_OK) {
            return code;
        }
        if (progress == SendProgress::kReported) {
            OnSendData(1, sent);
        }
        done += sent;
    }
    return V_OK;
}

int CVStreamConnection::SendCounted(const uint8_t* data, uint32_t length, uint32_t timeout_ms,
                                    SendProgress progress, bool* any_sent) {
    int code = SendData(data, length, timeout_ms, progress);
    // SendData knows only its own block. A time-out on the third block looks to it like an
    // unstarted message, although two blocks have already left.
    if (code == V_ERR_SEND_TIMEOUT && *any_sent) {
        return V_ERR_SEND_PARTIAL;  // an earlier block of this message is on the wire
    }
    *any_sent = *any_sent || code == V_OK;
    return code;
}

int CVStreamConnection::CheckPieces(std::span<const uint8_t* const> buffers,
                                    std::span<const uint32_t> lengths, uint64_t* total) {
    if (buffers.size() != lengths.size()) {
        return V_ERR_INVALID_ARG;
    }
    *total = 0;
    for (size_t i = 0; i < buffers.size(); ++i) {
        if (lengths[i] > 0 && !buffers[i]) {
            return V_ERR_INVALID_ARG;
        }
        *total += lengths[i];
    }
    return V_OK;
}

int CVStreamConnection::SendPieces(std::span<const uint8_t* const> buffers,
                                   std::span<const uint32_t> lengths, uint32_t timeout_ms,
                                   SendProgress progress) {
    CVAutoLock hold(&send_lock_);
    if (!block_) {
        block_.reset(new (std::nothrow) uint8_t[kBlockSize]);
        if (!block_) {
            return V_ERR_NO_MEMORY;
        }
    }
    uint8_t* block = block_.get();
    uint32_t staged = 0;
    bool any_sent = false;
    const uint8_t* direct = nullptr;  // the last buffer's tail, sent straight from it
    uint32_t direct_length = 0;
    for (size_t i = 0; i < buffers.size(); ++i) {
        const uint8_t* piece = buffers[i];
        uint32_t rest = lengths[i];
        // At this point staged is below kBlockSize, so room is at least 1 and an empty piece never
        // enters the loop. For buffers of 10 and 70000 bytes, the 10 are staged, 65526 are copied
        // behind them to fill a block, and the remaining 4474 go out directly from the caller's
        // memory.
        while (rest >= kBlockSize - staged) {
            const uint32_t room = kBlockSize - staged;
            const uint8_t* full = piece;
            if (staged > 0) {
                std::memcpy(block + staged, piece, room);
                full = block;
            }
            int code = SendCounted(full, kBlockSize, timeout_ms, progress, &any_sent);
            if (code != V_OK) {
                return code;
            }
            piece += room;
            rest -= room;
            staged = 0;
        }
        if (rest == 0) {
            continue;
        }
        // Nothing follows the last buffer, so copying its tail would gain nothing. This needs an
        // empty staging block, so at most one of the two sends after the loop has work.
        if (staged == 0 && i + 1 == buffers.size()) {
            direct = piece;
            direct_length = rest;
        } else {
            std::memcpy(block + staged, piece, rest);
            staged += rest;
        }
    }
    if (staged > 0) {
        return SendCounted(block, staged, timeout_ms, progress, &any_sent);
    }
    if (direct_length > 0) {
        return SendCounted(direct, direct_length, timeout_ms, progress, &any_sent);
    }
    return V_OK;
}

}  // namespace VELDRA
