/*
 * Runs a replay connection: it sends play, search and frame-read commands and sorts the device's
 * messages by command. Ordinary replies go to OnReply, search answers to search_ and single frames
 * to frame_, where the requesting thread picks them up, while media data goes straight to the
 * callback from OnStreamMessage. Search results are raised as events on the thread that called
 * SearchRecords, not on the one that received them. replay_lock_ makes searches, frame reads and
 * other requests take turns, and Close and OnDisconnect wake the waiting threads.
 */
#include "netsdk/stream/replay_obj.h"

#include "netsdk/session/net_app.h"
#include "netsdk/stream/stream_events.h"
#include "netsdk/wire/byte_order.h"
#include "netsdk/wire/frame_header.h"
#include "netsdk/wire/record_item.h"

namespace NETSDK {
namespace {

constexpr uint32_t kKeyBase = 0xFFFF0000;
constexpr int32_t kDataValue = 100;

enum ReplayDataKind : int32_t { kKindData = 0, kKindFrame = 1, kKindReplayData = 2 };

}  // namespace

CReplayObj::CReplayObj(CLogonObj* session) : CStreamObj("", session) {}

bool CReplayObj::IsClassAndKey(const char* text, uint32_t key) const {
    // Version 2 gives the key 0xFFFF0002.
    return IsClass(text) && key == kKeyBase + version_;
}

int CReplayObj::Start(ConnectReport report) {
    // A start asked for with kAlways does nothing and counts as success; the others go on with
    // kAsConfigured, whatever was passed.
    return report == ConnectReport::kAlways ? 0 : CStreamObj::Start(ConnectReport::kAsConfigured);
}

bool CReplayObj::ReportsConnected(ConnectReport) const {
    return CNetApp::Instance().run.report_connected;
}

int CReplayObj::Close() {
    // Set before the wake-up, so that a search which still holds items stops in RaiseItems instead
    // of raising events for a closed replay.
    closing_ = true;
    search_.Wake();
    return CStreamObj::Close();
}

void CReplayObj::OnDisconnect() {
    CStreamObj::OnDisconnect();
    // Both waits are woken so that a search or frame read need not sit out its reply wait on a
    // lost connection.
    search_.Wake();
    frame_.Wake();
}

int CReplayObj::SetInfo(const NetOpenInfo& info) {
    version_ = info.version;
    // The open record carries the callback under another type. The application must have supplied
    // a function with the NetReplayDataCallback signature, as Deliver calls it that way.
    callback_ = reinterpret_cast<NetReplayDataCallback>(info.callback);
    user_ = info.user;
    return Start(ConnectReport::kAsConfigured);
}

uint32_t CReplayObj::BuildOpenRequest(uint32_t session_id, uint16_t client_kind,
                                      uint8_t* out) const {
    out[0] = static_cast<uint8_t>(version_);
    StoreU16(out + 8, kStructMarker);
    StoreU16(out + 10, client_kind);
    StoreU32(out + 28, session_id);
    return kOpenRequestSize;
}

void CReplayObj::RaiseStateEvent(LinkState state) {
    if (HasEventTarget()) {
        Raise(state == LinkState::kConnected ? NETEVENT_REPLAY_CONNECTED
                                             : NETEVENT_REPLAY_DISCONNECTED,
              MakeObjectEvent(MakeSource(user_)));
    }
}

void CReplayObj::RaiseNotice() {
    if (HasEventTarget()) {
        Raise(NETEVENT_REPLAY_NOTICE, MakeObjectEvent(MakeSource(user_)));
    }
}

int CReplayObj::OnStreamMessage(const DeviceMessageHeader& header, const uint8_t* payload,
                                uint32_t length) {
    switch (header.command) {
        case OLVCMD_PLAY_RECORD:
        case OLVCMD_PAUSE_PLAY:
        case OLVCMD_STOP_PLAY:
        case OLVCMD_PLAY_SPEED:
        case OLVCMD_SEEK_PLAY:
        case OLVCMD_STEP_PLAY:
        case OLVCMD_REPLAY_DONE:
        case OLVCMD_PLAY_RECORD_EX:
            OnReply(header, payload, length);
            break;
        case OLVCMD_SEARCH_RECORD:
        case OLVCMD_SEARCH_SEGMENT:
            search_.Offer(header, payload, length);
            break;
        case OLVCMD_READ_FRAME:
            frame_.Offer(header, payload, length);
            break;
        case OLVCMD_DATA:
            Deliver(kKindData, payload, length, kDataValue);
            break;
        case OLVCMD_REPLAY_FRAME:
            Deliver(kKindFrame, payload, length, header.value);
            break;
        case OLVCMD_REPLAY_DATA:
            Deliver(kKindReplayData, payload, length, header.value);
            break;
        case OLVCMD_REPLAY_NOTICE:
            RaiseNotice();
            break;
        default:
            break;
    }
    return 0;
}

void CReplayObj::Deliver(int32_t kind, const uint8_t* data, uint32_t length, uint32_t value) {
    if (!Delivering() || !callback_) {
        return;
    }
    DeviceFrameHeader header;
    // Only kKindFrame must start with a readable frame header; the other two kinds are passed on
    // as received.
    if (kind == kKindFrame && !device_frame::Read(data, length, &header)) {
        CNetApp::Instance().Log().Write(0, "replay: malformed block of %u bytes dropped", length);
        return;
    }
    callback_(this, kind, data, static_cast<int32_t>(length), user_, static_cast<int32_t>(value));
}

int CReplayObj::SearchRecords(uint16_t command, const NetRecordItem& query) {
    uint8_t payload[kRecordItemSize];
    WriteRecordItem(query, payload);
    VELDRA::CVAutoLock hold(&replay_lock_);
    // Begin comes before the send so that an answer arriving at once is not missed, and End runs
    // on failure too. The lock is held throughout, event handlers included.
    search_.Begin();
    int result = SendChecked(command, payload, kRecordItemSize);
    if (result == 0) {
        result = AwaitAnswers(command);
    }
    search_.End();
    return result;
}

int CReplayObj::AwaitAnswers(uint16_t command) {
    // The wait applies to each answer, not to the whole search: with 5000 ms, three answers may
    // take almost 15 seconds in all.
    const auto wait = static_cast<uint32_t>(CNetApp::Instance().run.reply_wait_ms.load());
    for (;;) {
        CSearchAnswers::Answer answer;
        const int waited = search_.Next(wait, &answer);
        if (waited != 0) {
            return waited;
        }
        if (answer.result != 0) {
            return static_cast<int>(answer.result);
        }
        switch (RaiseItems(command, answer.items)) {
            // Leaves only the switch; the loop then waits for the next answer, since no item so
            // far was marked as last.
            case ItemsRaised::kMore:
                break;
            case ItemsRaised::kLast:
                return 0;
            case ItemsRaised::kClosed:
                return NETERR_NO_ANSWER;
        }
    }
}

CReplayObj::ItemsRaised CReplayObj::RaiseItems(uint16_t command,
                                               const std::vector<uint8_t>& items) {
    // Without an event target the items are still walked, because the last mark among them is what
    // ends the search.
    const bool target = HasEventTarget();
    const EventSource source = MakeSource(user_);
    // Bytes behind the last whole item are ignored.
    for (size_t at = 0; at + kRecordItemSize <= items.size(); at += kRecordItemSize) {
        // An event handler may have closed the replay (or logged its session
        // out) on this very thread: its handle is gone, so are its events.
        if (closing_) {
            return ItemsRaised::kClosed;
        }
        const NetRecordItem item = ReadRecordItem(items.data() + at);
        if (target && command == OLVCMD_SEARCH_RECORD) {
            Raise(NETEVENT_RECORD_FILE, MakeRecordFileEvent(source, item));
        } else if (target) {
            Raise(NETEVENT_RECORD_SEGMENT, MakeRecordSegmentEvent(source, item));
        }
        // Tested after the event, so the marked item is itself reported; items behind it are
        // dropped.
        if (item.last != 0) {
            return ItemsRaised::kLast;
        }
    }
    return ItemsRaised::kMore;
}

int CReplayObj::Request(uint16_t command, const uint8_t* payload, uint32_t length) {
    VELDRA::CVAutoLock hold(&replay_lock_);
    CAbstractObj::Request request;
    request.command = command;
    request.payload = payload;
    request.length = length;
    return WaitingRequest(request);
}

int CReplayObj::ReadFrame(CFrameAnswer::Frame* frame) {
    static const uint8_t kZeros[kReadRequestSize] = {};
    VELDRA::CVAutoLock hold(&replay_lock_);
    // Armed before the send, as the frame may arrive on the receive thread before Wait is reached.
    // A failed send disarms it again, since no answer will come.
    frame_.Arm();
    const int sent = SendChecked(OLVCMD_READ_FRAME, kZeros, kReadRequestSize);
    if (sent != 0) {
        frame_.Disarm();
        return sent;
    }
    const int result =
        frame_.Wait(static_cast<uint32_t>(CNetApp::Instance().run.reply_wait_ms.load()));
    // On a failed wait the caller's frame is left untouched.
    if (result == 0) {
        *frame = frame_.Current();
    }
    return result;
}

}  // namespace NETSDK
