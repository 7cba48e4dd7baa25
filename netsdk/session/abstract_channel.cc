/*
 * Turns a transport's bytes into messages for one bound object, and outgoing messages into byte
 * pieces. SendFrame and SendRaw both go through SendPieces, which hands the pieces to the
 * transport and restarts the heartbeat interval. In the other direction the hooks take their own
 * reference to the bound object through AcquireBound, so the binding may change between hooks.
 * ReceiveHook arms or cancels the stall timer that IdleHook later tests.
 */
#include "netsdk/session/abstract_channel.h"

#include <algorithm>
#include <array>

#include "netsdk/session/abstract_obj.h"
#include "netsdk/session/net_app.h"
#include "netsdk/session/ref_holder.h"
#include "util/vresult.h"

namespace NETSDK {

int CAbstractChannel::SendPieces(std::span<const uint8_t* const> pieces,
                                 std::span<const uint32_t> lengths, int retries,
                                 int send_timeout_ms, VELDRA::SendProgress progress) {
    const int attempts = std::max(retries, 1);
    int result = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        result = TransportSend(pieces, lengths, send_timeout_ms, progress);
        // Only a send time-out is repeated. With retries 5, five time-outs in a row return the
        // time-out, while success or another error ends the loop at once.
        if (result != VELDRA::V_ERR_SEND_TIMEOUT) {
            break;
        }
    }
    heartbeat_.Reset();
    return result;
}

int CAbstractChannel::SendFrame(const DeviceMessageHeader& header, const uint8_t* payload,
                                uint32_t length, int retries, int send_timeout_ms,
                                VELDRA::SendProgress progress) {
    uint8_t head[kHeaderSize];
    header.Encode(head);
    const std::array<const uint8_t*, 2> pieces{head, payload};
    // A null payload sends the header alone, whatever length says.
    const std::array<uint32_t, 2> lengths{kHeaderSize, payload ? length : 0};
    return SendPieces(pieces, lengths, retries, send_timeout_ms, progress);
}

int CAbstractChannel::SendRaw(const uint8_t* data, uint32_t length, int retries,
                              int send_timeout_ms, VELDRA::SendProgress progress) {
    const std::array<const uint8_t*, 1> pieces{data};
    const std::array<uint32_t, 1> lengths{length};
    return SendPieces(pieces, lengths, retries, send_timeout_ms, progress);
}

int CAbstractChannel::Connect(const VELDRA::CVTcpOption&, int) {
    return NETERR_NO_ANSWER;
}

int CAbstractChannel::TransportSend(std::span<const uint8_t* const>, std::span<const uint32_t>, int,
                                    VELDRA::SendProgress) {
    return NETERR_NO_ANSWER;
}

void CAbstractChannel::Reset() {
    assembler_.Reset();
    heartbeat_.Cancel();
    stall_.Cancel();
}

void CAbstractChannel::StartHeartbeat(uint32_t interval_ms) {
    heartbeat_.SetDelay(interval_ms);
}

bool CAbstractChannel::AttachObject(CAbstractObj* object) {
    VELDRA::CVAutoLock hold(&bind_lock_);
    if (bound_) {
        return false;
    }
    bound_ = object;
    return true;
}

void CAbstractChannel::DetachObject(CAbstractObj* object) {
    VELDRA::CVAutoLock hold(&bind_lock_);
    // A late detach from an object that is no longer bound must not clear its successor.
    if (bound_ == object) {
        bound_ = nullptr;
    }
}

CAbstractObj* CAbstractChannel::AcquireBound() {
    VELDRA::CVAutoLock hold(&bind_lock_);
    // An object whose count has reached 0 may still be bound, because its destructor detaches it
    // under this lock. TryAddRef then fails and the caller gets null.
    return bound_ && bound_->TryAddRef() ? bound_ : nullptr;
}

int CAbstractChannel::ReceiveHook(const uint8_t* data, uint32_t length, uint32_t* consumed) {
    CRef<CAbstractObj> object(AcquireBound());
    const int result = assembler_.Assemble(data, length, GetMaxReceive(), object.get(), consumed);
    if (result != 0) {
        CNetApp::Instance().Log().Write(0, "OnPacket errcode=0x%x", static_cast<unsigned>(result));
    } else if (*consumed < length || assembler_.HoldsPartial()) {
        // Bytes came: the message has the whole interval again.
        stall_.SetDelay(CNetApp::Instance().seams.message_stall_ms);
    } else {
        stall_.Cancel();
    }
    return result;
}

void CAbstractChannel::DisconnectHook() {
    if (CRef<CAbstractObj> object{AcquireBound()}) {
        object->OnDisconnect();
    }
    Reset();
}

int CAbstractChannel::IdleHook() {
    if (stall_.IsTimeout()) {
        return NETERR_TIMEOUT;
    }
    const uint32_t window_ms = CNetApp::Instance().seams.message_window_ms;
    // A 10000 ms window asks for 10000 * 1024 / 1000 = 10240 bytes. The rate is a 64-bit constant,
    // so the product does not wrap at 32 bits.
    if (const int result = assembler_.CheckPace(window_ms, window_ms * kLeastMessageRate / 1000)) {
        return result;
    }
    if (heartbeat_.IsTimeout()) {
        SendHeartbeat();
    }
    CRef<CAbstractObj> object(AcquireBound());
    return object ? object->OnIdle() : 0;
}

void CAbstractChannel::ProgressHook(int pieces, uint32_t bytes) {
    if (CRef<CAbstractObj> object{AcquireBound()}) {
        object->OnSendProgress(pieces, bytes);
    }
}

void CAbstractChannel::RawDataHook(const uint8_t* data, uint32_t length,
                                   const VELDRA::CVIPAddress& source) {
    if (CRef<CAbstractObj> object{AcquireBound()}) {
        object->OnRawData(data, length, source);
    }
}

void CAbstractChannel::SendHeartbeat() {
    DeviceMessageHeader header;
    header.command = OLVCMD_HEARTBEAT;
    // SendPieces restarts the heartbeat interval even when the send fails, so nothing is re-armed
    // here.
    SendFrame(header, nullptr, 0, kSendRetries, 0, VELDRA::SendProgress::kQuiet);
}

}  // namespace NETSDK
