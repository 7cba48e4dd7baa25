// The base of the stream objects opened on a login session (preview, talk,
// serial, snapshot, replay): a connection of their own to the session's
// device, opened with one open request; data delivered only once the open
// has succeeded; connected and disconnected events.
//
// Delivery starts on the receive thread the moment it takes the successful
// open reply, so a block sent right behind that reply is not lost.
//
// Threading: Start and Close run on the caller's thread (or a reconnect
// thread); OnMessage and a lost connection's OnDisconnect on the receive
// thread. The object holds a reference on its session for its whole life,
// so the session's identity can be read from either thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "netsdk/session/abstract_obj.h"
#include "netsdk/session/net_app.h"
#include "netsdk/wire/event_records.h"

namespace NETSDK {

class CLogonObj;

class CStreamObj : public CAbstractObj {
public:
    // Largest open request (preview) and open reply (replay) of a stream.
    static constexpr uint32_t kMaxOpenRequest = 44;
    static constexpr uint32_t kMaxOpenReply = 28;

    CStreamObj(const char* class_name, CLogonObj* session);
    ~CStreamObj() override;

    // Connect to the session's device, send the open request, await its
    // reply, start the heartbeat, raise the connected event when asked.
    int Start(ConnectReport report) override;
    void OnDisconnect() override;
    void EndHandle() override;
    int OnMessage(const DeviceMessageHeader& header, const uint8_t* payload,
                  uint32_t length) override;

protected:
    virtual uint16_t OpenCommand() const = 0;
    // Writes the open request into out (kMaxOpenRequest bytes, zeroed); its length.
    virtual uint32_t BuildOpenRequest(uint32_t session_id, uint16_t client_kind,
                                      uint8_t* out) const = 0;
    virtual uint32_t OpenReplyCapacity() const { return kHeaderSize; }
    // Whether a first start raises the connected event given the start's flag.
    virtual bool ReportsConnected(ConnectReport report) const;
    virtual void RaiseStateEvent(LinkState state) = 0;
    // Every message but the open reply.
    virtual int OnStreamMessage(const DeviceMessageHeader& header, const uint8_t* payload,
                                uint32_t length) = 0;

    // Data callbacks run only while this holds.
    bool Delivering() const { return delivering_; }
    // The identity the object's events carry: the session's device id, host
    // and port (zero without a session), this handle and the user value.
    EventSource MakeSource(void* user);
    // Events are built only when someone listens.
    static bool HasEventTarget() { return CNetApp::Instance().HasEventTarget(); }
    template <class Record>
    static void Raise(uint32_t type, Record record) {
        CNetApp::Instance().RaiseEvent(type, &record);
    }
    // Sends one message without awaiting a reply; the transport's result
    // unchanged, NETERR_NOT_CONNECTED without a connection.
    int SendData(uint16_t command, const uint8_t* payload, uint32_t length);
    // Sends a request of a connected object without awaiting anything:
    // NETERR_NOT_CONNECTED, 0 or NETERR_SEND.
    int SendChecked(uint16_t command, const uint8_t* payload, uint32_t length);
    // The 36-byte open request of talk, snapshot and serial.
    static uint32_t BuildChannelOpen(uint8_t byte0, uint8_t byte1, uint32_t session_id,
                                     uint16_t client_kind, uint8_t* out);

private:
    void TakeOpenReply(const DeviceMessageHeader& header, const uint8_t* payload, uint32_t length);

    CLogonObj* session_;  // one reference held
    std::atomic<bool> delivering_{false};
};

}  // namespace NETSDK
