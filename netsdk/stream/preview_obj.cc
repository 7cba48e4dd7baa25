/*
 * Keeps the parameters of a live preview, builds the open request from them and sorts what the
 * device sends back. SetInfo fills the fields before Start, since BuildOpenRequest reads them
 * whenever a connection is opened. OnStreamMessage hands replies to OnReply and media blocks to
 * Deliver, which checks the frame header before the callback sees the block.
 */
#include "netsdk/stream/preview_obj.h"

#include "netsdk/stream/stream_events.h"
#include "netsdk/wire/byte_order.h"
#include "netsdk/wire/frame_header.h"

namespace NETSDK {
namespace {

enum PreviewCommand : uint16_t {
    kOpenPreview = 102,
    kPreviewReply107 = 107,
    kPreviewReply108 = 108,
    kLiveFrame = 200,
};

}  // namespace

CPreviewObj::CPreviewObj(CLogonObj* session) : CStreamObj(kClassName, session) {}

uint16_t CPreviewObj::OpenCommand() const {
    return kOpenPreview;
}

bool CPreviewObj::IsClassAndKey(const char* text, uint32_t key) const {
    // Packs channel, stream and version into one byte each from the lowest up: channel 1, stream
    // 2, version 3 give 1 + 512 + 196608 = 197121.
    const uint32_t own = (channel_ & 0xFFu) + 256u * stream_ + 65536u * (version_ & 0xFFu);
    return IsClass(text) && key == own;
}

int CPreviewObj::SetInfo(const NetPreviewInfo& info) {
    channel_ = info.channel;
    stream_ = info.stream;
    version_ = info.version;
    // Only the value 1 turns an option on here, while ControlPreview takes any non-zero value: 2
    // means off in this call and on in that one.
    options_[0] = info.option_a == 1;
    options_[1] = info.option_b == 1;
    options_[2] = info.option_c == 1;
    callback_ = info.callback;
    user_ = info.user;
    return Start(ConnectReport::kAsConfigured);
}

int CPreviewObj::ControlPreview(int32_t a, int32_t b, int32_t c) {
    // Checked before the options are stored, so a call refused here leaves those of the next open
    // request unchanged.
    if (!IsConnected()) {
        return NETERR_NOT_CONNECTED;
    }
    options_[0] = a != 0;
    options_[1] = b != 0;
    options_[2] = c != 0;
    uint8_t control[kControlSize] = {};
    WriteOptions(control);
    return SendChecked(OLVCMD_CONTROL, control, kControlSize);
}

void CPreviewObj::WriteOptions(uint8_t* out) const {
    for (int i = 0; i < 3; ++i) {
        out[i] = options_[i] ? 1 : 0;
    }
}

uint32_t CPreviewObj::BuildOpenRequest(uint32_t session_id, uint16_t client_kind,
                                       uint8_t* out) const {
    // Writes bytes 0 to 2, 12 to 18 and 32 to 35 only; the rest of the 44 bytes keep what out
    // already held.
    out[0] = static_cast<uint8_t>(channel_);
    out[1] = stream_;
    out[2] = static_cast<uint8_t>(version_);
    StoreU16(out + 12, kStructMarker);
    StoreU16(out + 14, client_kind);
    WriteOptions(out + 16);
    StoreU32(out + 32, session_id);
    return kOpenRequestSize;
}

void CPreviewObj::RaiseStateEvent(LinkState state) {
    if (HasEventTarget()) {
        Raise(state == LinkState::kConnected ? NETEVENT_PREVIEW_CONNECTED
                                             : NETEVENT_PREVIEW_DISCONNECTED,
              MakePreviewEvent(MakeSource(user_), channel_, stream_));
    }
}

int CPreviewObj::OnStreamMessage(const DeviceMessageHeader& header, const uint8_t* payload,
                                 uint32_t length) {
    switch (header.command) {
        case kPreviewReply107:
        case kPreviewReply108:
        case OLVCMD_CONTROL:
            OnReply(header, payload, length);
            break;
        case kLiveFrame:
            Deliver(payload, length);
            break;
        default:
            break;
    }
    return 0;
}

void CPreviewObj::Deliver(const uint8_t* block, uint32_t length) {
    // Tested before the header is read, so blocks nobody is to receive are neither parsed nor
    // logged as malformed.
    if (!Delivering() || !callback_) {
        return;
    }
    DeviceFrameHeader header;
    if (!device_frame::Read(block, length, &header)) {
        // Every reader trusts the announced length: a block it does not cover is not passed on.
        CNetApp::Instance().Log().Write(0, "preview: malformed block of %u bytes dropped", length);
        return;
    }
    callback_(this, channel_, stream_, block, static_cast<int32_t>(length), user_);
}

}  // namespace NETSDK
