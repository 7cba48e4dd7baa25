/*
 * Runs a device serial port over a stream connection of its own. SetInfo stores the port, version,
 * callback and user value before it calls the base's Start, since the open request, the connected
 * event and the data callback read them, the last on the receive thread. Received bytes then pass
 * from the base's OnMessage to OnStreamMessage and on to the callback.
 */
#include "netsdk/stream/serial_obj.h"

#include "netsdk/stream/stream_events.h"

namespace NETSDK {
namespace {

constexpr uint16_t kOpenSerial = 105;

}  // namespace

CSerialObj::CSerialObj(CLogonObj* session) : CStreamObj(kClassName, session) {}

bool CSerialObj::IsClassAndKey(const char* text, uint32_t key) const {
    // The port fills the low 16 bits and the version the high 16, so port 2 with version 1 matches
    // key 65538.
    return IsClass(text) && key == port_ + 65536u * version_;
}

int CSerialObj::SetInfo(const NetSerialInfo& info) {
    port_ = info.port;
    version_ = info.version;
    callback_ = info.callback;
    user_ = info.user;
    return Start(ConnectReport::kAsConfigured);
}

uint16_t CSerialObj::OpenCommand() const {
    return kOpenSerial;
}

uint32_t CSerialObj::BuildOpenRequest(uint32_t session_id, uint16_t client_kind,
                                      uint8_t* out) const {
    return BuildChannelOpen(static_cast<uint8_t>(port_), static_cast<uint8_t>(version_), session_id,
                            client_kind, out);
}

void CSerialObj::RaiseStateEvent(LinkState state) {
    if (HasEventTarget()) {
        Raise(state == LinkState::kConnected ? NETEVENT_SERIAL_CONNECTED
                                             : NETEVENT_SERIAL_DISCONNECTED,
              MakeSerialEvent(MakeSource(user_), port_));
    }
}

int CSerialObj::OnStreamMessage(const DeviceMessageHeader& header, const uint8_t* payload,
                                uint32_t length) {
    // Blocks that arrive before the open has succeeded or after a disconnect are dropped, as are
    // other commands.
    if (header.command == kSerialData && Delivering() && callback_) {
        callback_(this, port_, payload, static_cast<int32_t>(length), user_);
    }
    return 0;
}

}  // namespace NETSDK
