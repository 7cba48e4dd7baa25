// A replay connection, opened with command 106: record searches (their
// items become events on the searching thread), playback of a time range
// with pause, speed, seek, step and stop, the data the device plays
// (handed to the replay data callback), and frames read one at a time.
//
// Threading: searches, playback requests and frame reads run on the
// caller's thread, one at a time (the replay lock, then the base's request
// lock); data callbacks, the notice event and a lost connection's event run
// on the receive thread. A replay is never reconnected.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "netsdk/olvnetsdk.h"
#include "netsdk/stream/stream_obj.h"
#include "netsdk/wire/frame_answer.h"
#include "netsdk/wire/search_answers.h"
#include "util/vlock.h"

namespace NETSDK {

enum ReplayCommand : uint16_t {
    OLVCMD_OPEN_REPLAY = 106,
    OLVCMD_DATA = 201,
    OLVCMD_REPLAY_FRAME = 204,
    OLVCMD_REPLAY_DATA = 205,
    OLVCMD_SEARCH_RECORD = 600,
    OLVCMD_PLAY_RECORD = 601,
    OLVCMD_PAUSE_PLAY = 602,
    OLVCMD_STOP_PLAY = 603,
    OLVCMD_PLAY_SPEED = 604,
    OLVCMD_SEEK_PLAY = 605,
    OLVCMD_STEP_PLAY = 606,
    OLVCMD_REPLAY_NOTICE = 607,
    OLVCMD_REPLAY_DONE = 608,
    OLVCMD_SEARCH_SEGMENT = 609,
    OLVCMD_PLAY_RECORD_EX = 610,
    OLVCMD_READ_FRAME = 611,
};

class CReplayObj : public CStreamObj {
public:
    static constexpr uint32_t kOpenRequestSize = 40;
    static constexpr uint32_t kReadRequestSize = 128;

    explicit CReplayObj(CLogonObj* session);

    bool IsClassAndKey(const char* text, uint32_t key) const override;
    // A reconnection pass (flag set) leaves a replay alone.
    int Start(ConnectReport report) override;
    // A search answer held back on the receive thread is let go first, so
    // that closing does not wait for the searcher. A search running on this
    // thread (the close came from one of its events) raises nothing more.
    int Close() override;
    void OnDisconnect() override;
    int SetInfo(const NetOpenInfo& info);

    // 600 or 609: raises one event per item until the item with the last
    // flag (0); the device's result, NETERR_TIMEOUT when no further answer
    // comes within the reply wait, NETERR_NO_ANSWER when the connection drops
    // or the replay is closed meanwhile. A close from another thread does
    // not wait for an event being delivered (its handler may be the very
    // window thread that closes), so that one event may still end after it.
    int SearchRecords(uint16_t command, const NetRecordItem& query);
    // 601-606 and 610: waiting requests, the device's result.
    int Request(uint16_t command, const uint8_t* payload, uint32_t length);
    // 603: not awaited.
    int StopPlay() { return SendChecked(OLVCMD_STOP_PLAY, nullptr, 0); }
    // 611: the next frame, kept until the next read. An empty answer gives
    // an empty frame; on an error the frame is left as it was.
    int ReadFrame(CFrameAnswer::Frame* frame);
    // The most search answers queued at once during the last search.
    size_t SearchBacklogPeak() { return search_.Peak(); }

protected:
    uint16_t OpenCommand() const override { return OLVCMD_OPEN_REPLAY; }
    uint32_t BuildOpenRequest(uint32_t session_id, uint16_t client_kind,
                              uint8_t* out) const override;
    uint32_t OpenReplyCapacity() const override { return kMaxOpenReply; }
    bool ReportsConnected(ConnectReport report) const override;
    uint16_t GenericReplyCommand() const override { return OLVCMD_REPLAY_DONE; }
    void RaiseStateEvent(LinkState state) override;
    int OnStreamMessage(const DeviceMessageHeader& header, const uint8_t* payload,
                        uint32_t length) override;

private:
    enum class ItemsRaised { kMore, kLast, kClosed };
    // Up to the item with the last flag; none once the replay is closing.
    ItemsRaised RaiseItems(uint16_t command, const std::vector<uint8_t>& items);
    int AwaitAnswers(uint16_t command);
    void Deliver(int32_t kind, const uint8_t* data, uint32_t length, uint32_t value);
    void RaiseNotice();

    uint16_t version_ = 0;
    NetReplayDataCallback callback_ = nullptr;
    void* user_ = nullptr;
    VELDRA::CVLock replay_lock_;  // one search, request or read at a time
    CSearchAnswers search_;
    CFrameAnswer frame_;
    // Set by Close: the handle is going, and no further record event is
    // raised, even by a search whose event handler closed it.
    std::atomic<bool> closing_{false};
};

}  // namespace NETSDK
