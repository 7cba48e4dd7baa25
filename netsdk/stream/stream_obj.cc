/*
 * Carries a stream from opening to loss on a connection of its own. Start connects, sends the
 * derived class's open request and waits, while the receive thread hands the reply over through
 * TakeOpenReply, which also switches delivery on. Later messages go to OnStreamMessage, and
 * OnDisconnect switches delivery off again. The delivering_ flag is the state both threads share,
 * hence atomic.
 */
#include "netsdk/stream/stream_obj.h"

#include "netsdk/session/logon_obj.h"
#include "netsdk/session/net_app.h"
#include "netsdk/session/ref_holder.h"
#include "netsdk/stream/stream_registry.h"
#include "netsdk/wire/byte_order.h"

namespace NETSDK {

CStreamObj::CStreamObj(const char* class_name, CLogonObj* session)
    : CAbstractObj(class_name, session), session_(session) {
    // This reference is what lets session_ be used without a null or lifetime check everywhere
    // else; the destructor gives it back last.
    session_->AddRef();
    CStreamRegistry::Track(this);
}

CStreamObj::~CStreamObj() {
    // The handle leaves the registry before anything is torn down, so Acquire cannot find a
    // half-destroyed object. After EndHandle the entry is already gone.
    CStreamRegistry::Forget(this);
    Unbind();
    session_->Release();
}

int CStreamObj::Start(ConnectReport report) {
    // The parent is held until Start returns; without one there is no login to open the stream on.
    CRef<CAbstractObj> parent(GetParent());
    if (!parent) {
        return NETERR_NO_LOGON;
    }
    // Must come before the exchange: the receive thread sets the flag when the reply arrives, and
    // clearing it later would drop the first blocks.
    delivering_ = false;
    CAbstractChannel* opened = nullptr;
    int result = OpenChannel(session_->Host(), session_->Port(), &opened);
    if (result != 0) {
        return result;
    }
    // Zeroed because builders such as BuildChannelOpen write only some of the bytes and leave the
    // gaps as they are.
    uint8_t request[kMaxOpenRequest] = {};
    const uint32_t length = BuildOpenRequest(
        session_->SessionId(), static_cast<uint16_t>(CNetApp::Instance().run.client_kind), request);
    DeviceMessageHeader header = DeviceMessageHeader::Request(OpenCommand(), length);
    uint8_t reply[kMaxOpenReply];
    result = ExchangeOpen(opened, &header, request, reply, OpenReplyCapacity());
    if (result != 0) {
        return result;
    }
    CRef<CAbstractChannel> channel(opened);
    MarkStarted(channel.get());
    if (ReportsConnected(report)) {
        RaiseStateEvent(LinkState::kConnected);
    }
    return 0;
}

bool CStreamObj::ReportsConnected(ConnectReport report) const {
    return report == ConnectReport::kAlways || CNetApp::Instance().run.report_connected;
}

void CStreamObj::EndHandle() {
    CStreamRegistry::Forget(this);
}

void CStreamObj::OnDisconnect() {
    CAbstractObj::OnDisconnect();
    // Delivery ends before the event is raised, so a listener told of the loss finds the flag
    // already off. An object that is not started raises no event.
    delivering_ = false;
    if (IsStarted()) {
        RaiseStateEvent(LinkState::kDisconnected);
    }
}

int CStreamObj::OnMessage(const DeviceMessageHeader& header, const uint8_t* payload,
                          uint32_t length) {
    // The open reply is consumed here whatever its result, so derived classes need not handle it.
    if (header.command == OpenCommand()) {
        TakeOpenReply(header, payload, length);
        return 0;
    }
    try {
        return OnStreamMessage(header, payload, length);
    } catch (...) {
        // A callback's exception must not end the stream's receive thread.
        CNetApp::Instance().Log().Write(0, "stream message %u: callback threw", header.command);
        return 0;
    }
}

void CStreamObj::TakeOpenReply(const DeviceMessageHeader& header, const uint8_t* payload,
                               uint32_t length) {
    // An offer that is refused leaves delivery as it was.
    if (!reply_.Offer(header, payload, length)) {
        CNetApp::Instance().Log().Write(0, "open reply %u dropped", header.command);
        return;
    }
    // Blocks may follow the reply at once, on this thread: delivery starts
    // here, not when the starting thread wakes, so none of them is dropped.
    if (header.result == 0 && length <= OpenReplyCapacity()) {
        delivering_ = true;
    }
}

EventSource CStreamObj::MakeSource(void* user) {
    return session_->MakeEventSource(this, user);
}

int CStreamObj::SendData(uint16_t command, const uint8_t* payload, uint32_t length) {
    CRef<CAbstractChannel> channel(GetChannel());
    if (!channel) {
        return NETERR_NOT_CONNECTED;
    }
    const DeviceMessageHeader header = DeviceMessageHeader::Request(command, length);
    return channel->SendFrame(header, payload, length, CAbstractChannel::kSendRetries,
                              CNetApp::Instance().run.send_timeout_ms,
                              VELDRA::SendProgress::kQuiet);
}

int CStreamObj::SendChecked(uint16_t command, const uint8_t* payload, uint32_t length) {
    if (!IsConnected()) {
        return NETERR_NOT_CONNECTED;
    }
    const int sent = SendData(command, payload, length);
    // The connection can go between the check above and the send, so NETERR_NOT_CONNECTED is
    // passed on; every other transport failure becomes NETERR_SEND.
    return sent == 0 || sent == NETERR_NOT_CONNECTED ? sent : NETERR_SEND;
}

uint32_t CStreamObj::BuildChannelOpen(uint8_t byte0, uint8_t byte1, uint32_t session_id,
                                      uint16_t client_kind, uint8_t* out) {
    constexpr uint32_t kSize = 36;
    // Writes bytes 0, 1, 4 to 7 and 24 to 27 of the 36; the others keep the zeros of the caller's
    // buffer.
    out[0] = byte0;
    out[1] = byte1;
    StoreU16(out + 4, kStructMarker);
    StoreU16(out + 6, client_kind);
    StoreU32(out + 24, session_id);
    return kSize;
}

}  // namespace NETSDK
