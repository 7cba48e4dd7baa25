/*
 * Runs a two-way audio channel on a stream connection of its own. SetInfo stores the start record
 * and then calls the base's Start, so the callback is in place before the device can send audio.
 */
#include "netsdk/stream/talk_obj.h"

namespace NETSDK {
namespace {

constexpr uint16_t kOpenTalk = 103;

}  // namespace

CTalkObj::CTalkObj(CLogonObj* session) : CStreamObj(kClassName, session) {}

int CTalkObj::SetInfo(const NetOpenInfo& info) {
    version_ = info.version;
    callback_ = reinterpret_cast<NetTalkDataCallback>(info.callback);
    user_ = info.user;
    // Whether the connected event is raised on this start follows the process-wide
    // report_connected setting.
    return Start(ConnectReport::kAsConfigured);
}

uint16_t CTalkObj::OpenCommand() const {
    return kOpenTalk;
}

uint32_t CTalkObj::BuildOpenRequest(uint32_t session_id, uint16_t client_kind, uint8_t* out) const {
    // Talk uses only the first of the two leading bytes, for the version; the second stays 0.
    return BuildChannelOpen(static_cast<uint8_t>(version_), 0, session_id, client_kind, out);
}

void CTalkObj::RaiseStateEvent(LinkState state) {
    if (HasEventTarget()) {
        Raise(state == LinkState::kConnected ? NETEVENT_TALK_CONNECTED : NETEVENT_TALK_DISCONNECTED,
              MakeObjectEvent(MakeSource(user_)));
    }
}

int CTalkObj::OnStreamMessage(const DeviceMessageHeader& header, const uint8_t* payload,
                              uint32_t length) {
    // Audio is passed on only while the stream is open and a callback was given; anything else is
    // ignored without an error.
    if (header.command == kTalkData && Delivering() && callback_) {
        callback_(this, payload, static_cast<int32_t>(length), user_);
    }
    return 0;
}

}  // namespace NETSDK
