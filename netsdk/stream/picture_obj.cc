/*
 * Opens a picture connection with the channel and version from SetInfo, sends capture requests on
 * it and passes each picture that arrives to the callback set there.
 */
#include "netsdk/stream/picture_obj.h"

namespace NETSDK {
namespace {

enum PictureCommand : uint16_t {
    kOpenPicture = 104,
    kPictureData = 201,
    kCapturePicture = 700,
};

}  // namespace

CPictureObj::CPictureObj(CLogonObj* session) : CStreamObj(kClassName, session) {}

bool CPictureObj::IsClassAndKey(const char* text, uint32_t key) const {
    // The version fills the upper 16 bits and the channel the lower: channel 3 with version 2
    // gives 3 + 131072 = 131075.
    return IsClass(text) && key == channel_ + 65536u * version_;
}

int CPictureObj::SetInfo(const NetPictureInfo& info) {
    // Stored before Start because the open request, the state events and the picture callback read
    // these fields.
    channel_ = info.channel;
    version_ = info.version;
    callback_ = info.callback;
    user_ = info.user;
    return Start(ConnectReport::kAsConfigured);
}

int CPictureObj::CapturePicture(int32_t first, int32_t second) {
    // Only the low byte of each value is sent: 300 goes out as 44.
    const uint8_t request[4] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second), 0, 0};
    return SendChecked(kCapturePicture, request, sizeof request);
}

uint16_t CPictureObj::OpenCommand() const {
    return kOpenPicture;
}

uint32_t CPictureObj::BuildOpenRequest(uint32_t session_id, uint16_t client_kind,
                                       uint8_t* out) const {
    return BuildChannelOpen(static_cast<uint8_t>(channel_), static_cast<uint8_t>(version_),
                            session_id, client_kind, out);
}

void CPictureObj::RaiseStateEvent(LinkState state) {
    if (HasEventTarget()) {
        Raise(state == LinkState::kConnected ? NETEVENT_PICTURE_CONNECTED
                                             : NETEVENT_PICTURE_DISCONNECTED,
              MakeObjectEvent(MakeSource(user_)));
    }
}

int CPictureObj::OnStreamMessage(const DeviceMessageHeader& header, const uint8_t* payload,
                                 uint32_t length) {
    // The length test keeps the subtraction below from wrapping; a message of exactly four bytes
    // reaches the callback with a picture length of 0.
    if (header.command == kPictureData && length >= kPrefixSize && Delivering() && callback_) {
        callback_(this, payload[0], payload[1], payload[2], payload + kPrefixSize,
                  static_cast<int32_t>(length - kPrefixSize), user_);
    }
    return 0;
}

}  // namespace NETSDK
