// The protocol side of one device connection, mixed into a transport: cuts
// the received bytes into messages for the one protocol object bound to it,
// sends messages with bounded retries, keeps an idle connection alive with a
// heartbeat, and ends the connection as a lost one when the bytes of an
// unfinished message (its header or its payload) stop coming for the stall
// interval, so that what the message holds goes back; a connection idle
// between messages is never ended for it. A message gathered beyond the
// receive buffer also ends it when a window brings less than the least rate
// of it (a device that trickles a byte now and then), or when it must make
// way for a faster one within the process's budget for such messages. The
// base class has no transport: its sends, Connect and reference counting
// answer NETERR_NO_ANSWER; transports override them and call the hooks
// below.
//
// Threading: the receive, idle and disconnect hooks run on the transport's
// receive thread (the disconnect hook on whichever thread closes). Sends may
// come from any thread; the transport serialises them. The binding is
// changed under the channel's lock; the bound object is used only with a
// reference taken under that lock.
#pragma once

#include <cstdint>
#include <span>

#include "netsdk/olvnetsdk.h"
#include "netsdk/wire/frame_assembler.h"
#include "netsdk/wire/message_header.h"
#include "util/vdelay.h"
#include "util/vipaddress.h"
#include "util/vlock.h"
#include "util/voption.h"
#include "util/vstream.h"

namespace NETSDK {

class CAbstractObj;

class CAbstractChannel {
public:
    static constexpr int kSendRetries = 5;
    static constexpr uint32_t kDefaultMaxReceive = 65536;
    // Bytes a second that a message gathered beyond the receive buffer must
    // bring over each window (the seam message_window_ms): a hundredth of a
    // slow link's 100 KiB a second.
    static constexpr uint64_t kLeastMessageRate = 1024;

    CAbstractChannel() = default;
    virtual ~CAbstractChannel() = default;
    CAbstractChannel(const CAbstractChannel&) = delete;
    CAbstractChannel& operator=(const CAbstractChannel&) = delete;

    // Sends the pieces back to back as one byte stream. A send that moved no
    // byte is tried again at once, up to max(retries, 1) attempts. Each call
    // restarts the heartbeat interval. send_timeout_ms 0: the connection's default.
    int SendPieces(std::span<const uint8_t* const> pieces, std::span<const uint32_t> lengths,
                   int retries, int send_timeout_ms, VELDRA::SendProgress progress);
    int SendFrame(const DeviceMessageHeader& header, const uint8_t* payload, uint32_t length,
                  int retries, int send_timeout_ms, VELDRA::SendProgress progress);
    int SendRaw(const uint8_t* data, uint32_t length, int retries, int send_timeout_ms,
                VELDRA::SendProgress progress);

    virtual int AddRef() { return NETERR_NO_ANSWER; }
    virtual int Release() { return 0; }
    virtual int Connect(const VELDRA::CVTcpOption& option, int connect_timeout_ms);
    // Closes the connection; the disconnect hook runs before it returns.
    virtual void Close() {}
    // Shuts the connection down both ways without closing it: a send or
    // receive waiting on it returns at once with an error.
    virtual void Shutdown() {}
    // Whether a device opened the connection (accepted by our server).
    virtual bool IsAccepted() const { return false; }
    // Held by a sender that must keep other messages out of a long transfer.
    virtual VELDRA::CVLock* GetSendLock() { return nullptr; }
    virtual uint32_t GetMaxReceive() const { return kDefaultMaxReceive; }

    // Drops a partial message and stops the heartbeat and the stall interval.
    void Reset();
    // Heartbeats go out once interval_ms have passed since the last send.
    void StartHeartbeat(uint32_t interval_ms);

    // Binding, used by CAbstractObj::Bind/Unbind: false when already bound.
    bool AttachObject(CAbstractObj* object);
    void DetachObject(CAbstractObj* object);

protected:
    // Sends one message gathered from the pieces; the transport's code.
    virtual int TransportSend(std::span<const uint8_t* const> pieces,
                              std::span<const uint32_t> lengths, int send_timeout_ms,
                              VELDRA::SendProgress progress);

    // After each read, with every unconsumed byte of the receive buffer.
    int ReceiveHook(const uint8_t* data, uint32_t length, uint32_t* consumed);
    // Once the connection has ended.
    void DisconnectHook();
    // After every receive step that did not fail; NETERR_TIMEOUT ends a
    // connection whose unfinished message has stalled or come too slowly,
    // NETERR_NO_MEMORY one whose message made way for a faster one.
    int IdleHook();
    void ProgressHook(int pieces, uint32_t bytes);
    // Hands a received datagram to the bound object.
    void RawDataHook(const uint8_t* data, uint32_t length, const VELDRA::CVIPAddress& source);

private:
    CAbstractObj* AcquireBound();
    void SendHeartbeat();

    VELDRA::CVLock bind_lock_;
    CAbstractObj* bound_ = nullptr;  // bind lock; no reference held
    CFrameAssembler assembler_;      // receive thread
    VELDRA::CVDelay heartbeat_;
    // Armed while a message is unfinished, from the last bytes that came.
    VELDRA::CVDelay stall_{VELDRA::CVLock::kCreateLater};  // receive thread
};

}  // namespace NETSDK
