// The base of every protocol object (the login session and the stream
// objects): reference count, binding to one channel, parent session, state
// marks, and the synchronous request machinery: one request at a time, sent
// on the caller's thread, completed by the receive thread, bounded by the
// reply wait.
//
// Threading: requests from any thread are serialised by the request lock;
// the receive thread delivers messages through OnMessage and takes only the
// reply slot's lock. Lock order: request lock, then binding lock, then the
// reply slot's lock. No lock is held while a channel is closed, because
// closing waits for the receive thread. References are interlocked; the
// object deletes itself when the last one goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "netsdk/session/abstract_channel.h"
#include "netsdk/session/reply_slot.h"
#include "netsdk/session/request_sender.h"
#include "netsdk/wire/frame_assembler.h"
#include "netsdk/wire/message_header.h"
#include "util/vipaddress.h"
#include "util/vlock.h"

namespace NETSDK {

// Whether a start raises the connected event always (a restart after a lost
// connection) or only when the application asked for it.
enum class ConnectReport { kAsConfigured, kAlways };
// The connected and disconnected events of an object.
enum class LinkState { kConnected, kDisconnected };

class CAbstractObj : public CMessageSink {
public:
    // parent null: the object is its own parent (a session).
    CAbstractObj(const char* class_name, CAbstractObj* parent);
    ~CAbstractObj() override;
    CAbstractObj(const CAbstractObj&) = delete;
    CAbstractObj& operator=(const CAbstractObj&) = delete;

    bool IsClass(const char* text) const { return class_name_ == text; }
    virtual bool IsClassAndKey(const char* text, uint32_t /*key*/) const { return IsClass(text); }
    // The connection has ended: not connected, unbound, a waiting request woken.
    virtual void OnDisconnect();
    int OnMessage(const DeviceMessageHeader&, const uint8_t*, uint32_t) override { return 0; }
    virtual int OnIdle() { return 0; }
    virtual void OnSendProgress(int /*pieces*/, uint32_t /*bytes*/) {}
    // A datagram of a bound datagram channel, on its receive thread.
    virtual void OnRawData(const uint8_t* /*data*/, uint32_t /*length*/,
                           const VELDRA::CVIPAddress& /*source*/) {}
    virtual int Start(ConnectReport report);
    // Close notice, a short pause, then the connection is closed; 0.
    virtual int Close();
    // The caller's handle ends (a stop, or its session's logout): it is
    // refused from now on, even while library threads still hold the object.
    virtual void EndHandle() {}
    // Completes the armed request when the reply is the awaited one; other
    // replies are dropped (and logged).
    void OnReply(const DeviceMessageHeader& header, const uint8_t* payload, uint32_t length);

    int AddRef() { return refs_.fetch_add(1) + 1; }
    // A reference unless the object is already being deleted.
    bool TryAddRef();
    int Release();
    // The parent with a reference taken; null when there is none.
    CAbstractObj* GetParent();
    bool Bind(CAbstractChannel* channel);
    void Unbind();
    // The bound channel with a reference taken; null when none.
    CAbstractChannel* GetChannel();

    bool IsConnected() const { return connected_; }
    bool IsStarted() const { return started_; }
    bool WasEverStarted() const { return ever_started_; }
    bool AutoReconnect() const { return auto_reconnect_; }
    void SetAutoReconnect(bool on) { auto_reconnect_ = on; }

protected:
    struct Request {
        uint16_t command = 0;
        const uint8_t* payload = nullptr;
        uint32_t length = 0;
        uint8_t flags = 0;
        uint8_t* reply = nullptr;  // caller's buffer for the reply payload
        uint32_t capacity = 0;
        bool check_connected = true;
        bool answer_buffer = false;        // the reply payload goes into a new buffer
        CRequestSender* sender = nullptr;  // sends header and payload in place of SendFrame
    };

    // A waiting request: the device's result, NETERR_NOT_CONNECTED,
    // NETERR_SEND, NETERR_TIMEOUT, NETERR_NO_ANSWER (woken without a reply) or
    // NETERR_BUFFER_TOO_SMALL (outcome->length is the length needed).
    int WaitingRequest(const Request& request, CReplySlot::Outcome* outcome = nullptr);
    // Sends without waiting; whatever comes back is dispatched as usual.
    int SendCommand(uint16_t command, const uint8_t* payload = nullptr, uint32_t length = 0);

    // A new connection to host:port, bound to this object, with a temporary
    // reference in *channel. NETERR_INVALID_ARG, NETERR_NO_MEMORY or NETERR_CONNECT.
    int OpenChannel(const std::string& host, uint16_t port, CAbstractChannel** channel);
    // Sends the open request of a start on that connection and awaits its
    // reply (without the request lock). On failure the connection is
    // unbound, closed and released, and the error returned.
    int ExchangeOpen(CAbstractChannel* channel, DeviceMessageHeader* header, const uint8_t* payload,
                     uint8_t* reply, uint32_t capacity);
    // Marks a successful start and starts the heartbeat.
    void MarkStarted(CAbstractChannel* channel);
    // A reply command the device may answer any request of this object with,
    // besides the request's own (0: none).
    virtual uint16_t GenericReplyCommand() const { return 0; }
    // Held by a request that waits in its own way (answers in pieces).
    VELDRA::CVLock& RequestLock() { return request_lock_; }

    CReplySlot reply_;
    std::atomic<bool> auto_reconnect_{false};

private:
    void ClearStarted() { started_ = false; }
    void AbandonChannel(CAbstractChannel* channel);
    int AwaitReply(CAbstractChannel* channel, const DeviceMessageHeader& sent,
                   const uint8_t* payload, CReplySlot::Outcome* outcome,
                   CRequestSender* sender = nullptr);
    static int SendRequest(CAbstractChannel* channel, const DeviceMessageHeader& sent,
                           const uint8_t* payload, CRequestSender* sender);

    std::atomic<int> refs_{1};
    std::string class_name_;
    CAbstractObj* parent_;  // no reference held
    VELDRA::CVLock bind_lock_;
    CAbstractChannel* channel_ = nullptr;  // bind lock; no reference held
    VELDRA::CVLock request_lock_;
    std::atomic<bool> started_{false};
    std::atomic<bool> ever_started_{false};
    std::atomic<bool> connected_{false};
};

}  // namespace NETSDK
