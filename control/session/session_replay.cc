/*
 * Runs the replay connection of a session and the two reader threads that pull frames from it, one
 * for playback and one for download. The public operations that change the connection or a reader
 * serialize on replay_lock_; frame_lock_ covers a pulled frame from the check after its read until
 * the consumers have had it, so the connection cannot close under a frame in use. Each reader pass
 * reads one frame, updates the progress of its range and hands the frame on. One connection feeds
 * one reader at a time, which is why playback and download refuse each other.
 */
#include "control/session/session_replay.h"

#include <cmath>
#include <limits>

#include "control/base/date_time_span.h"
#include "control/base/olv_player_app.h"

namespace {

// The consumer's answer that makes the playback reader offer the same frame again; any other
// answer counts as taken.
constexpr int kQueueFull = -63;
constexpr int kRetries = 501;
constexpr uint32_t kRetrySleepMs = 30;
constexpr uint32_t kFrameSleepMs = 5;
// The longest single wait for a lock before a reader looks again whether it should stop.
constexpr uint32_t kLockStepMs = 10;
constexpr int kPulledStream = 1;
constexpr int kRecordType = 1;
constexpr int kReadKind = 1;

// Releases a lock taken earlier, on every way out.
class Adopted {
public:
    explicit Adopted(platform::Mutex& mutex) : mutex_(mutex) {}
    ~Adopted() { mutex_.Unlock(); }
    Adopted(const Adopted&) = delete;
    Adopted& operator=(const Adopted&) = delete;

private:
    platform::Mutex& mutex_;
};

// Takes the lock unless the reader is asked to stop first.
bool LockUnlessStopped(platform::Mutex& mutex, const CThreadEx& reader) {
    while (!mutex.LockFor(kLockStepMs)) {
        if (reader.IsStopRequested()) {
            return false;
        }
    }
    return true;
}

}  // namespace

// A reader thread: its pass is the replay's playback or download pass.
class CSessionReplay::Reader : public CThreadEx {
public:
    using Pass = int (CSessionReplay::*)(CThreadEx&);
    Reader(CSessionReplay& replay, Pass pass) : replay_(replay), pass_(pass) {}
    // The thread must have ended before this class's members go, since its loop calls
    // OnThreadLoop, which uses them.
    ~Reader() override { Stop(); }

private:
    // A pass answers 0 to be run again and 1 to end the thread.
    int OnThreadLoop(void*) override { return (replay_.*pass_)(*this); }

    CSessionReplay& replay_;
    const Pass pass_;
};

CSessionReplay::CSessionReplay(ConsumerList& consumers)
    : consumers_(consumers),
      playback_reader_(std::make_unique<Reader>(*this, &CSessionReplay::PlaybackPass)),
      download_reader_(std::make_unique<Reader>(*this, &CSessionReplay::DownloadPass)) {}

CSessionReplay::~CSessionReplay() {
    CloseReplay();
}

int CSessionReplay::OpenReplay(OLVNET_HANDLE login, NetReplayDataCallback callback, void* user) {
    if (!LockReplay()) {
        return NETERR_NO_LOGON;
    }
    Adopted hold(replay_lock_);
    // An open connection is kept and answered with 0 before the login is looked at; the callback
    // and user value of this call are then not used.
    if (replay_.load()) {
        return 0;
    }
    if (!login) {
        return NETERR_NO_LOGON;
    }
    NetOpenInfo info{};
    info.version = 1;
    info.callback = reinterpret_cast<void*>(callback);
    info.user = user;
    OLVNET_HANDLE replay = nullptr;
    const int result = OLVNET_OpenReplay(login, &info, &replay);
    if (result == 0) {
        platform::MutexLock frame(frame_lock_);
        // Takes back the mark of an earlier CloseReplay, which would otherwise still tell
        // DispatchReplayData to stop.
        closing_ = false;
        replay_ = replay;
    }
    return result;
}

void CSessionReplay::CloseReplay() {
    if (!LockReplay()) {
        return;  // a reader thread whose stopper closes the connection
    }
    Adopted hold(replay_lock_);
    // The requests must come before the frame lock is taken below: the playback reader holds that
    // lock while it retries a frame for a full consumer, and only a stop request cuts those
    // retries short.
    playback_reader_->RequestStop();
    download_reader_->RequestStop();
    // DispatchReplayData has no reader to ask for a stop, so this flag ends its round of the
    // consumers.
    closing_ = true;
    {
        platform::MutexLock frame(frame_lock_);  // no frame is in use from here on
        if (OLVNET_HANDLE replay = replay_.exchange(nullptr)) {
            OLVNET_CloseReplay(replay);  // also ends a read in flight
        }
    }
    // The threads are waited for only after the close, because a reader blocked in a read would
    // otherwise hold up this call and the replay lock with it.
    playback_reader_->Stop();
    download_reader_->Stop();
    playback_active_ = false;
}

bool CSessionReplay::IsOpen() const {
    return replay_.load() != nullptr;
}

int CSessionReplay::PlayFile(int channel, const NetRecordTime& begin, const NetRecordTime& end,
                             int source) {
    if (!LockReplay()) {
        return NETERR_NO_LOGON;
    }
    Adopted hold(replay_lock_);
    const OLVNET_HANDLE replay = replay_.load();
    if (!replay) {
        return NETERR_NO_LOGON;
    }
    if (download_reader_->IsRunning()) {
        return NETERR_BUSY;  // both readers would read frames of one connection
    }
    // The old reader must have ended before playback_ is replaced, as its passes use the range
    // without the replay lock.
    playback_reader_->Stop();
    playback_ = Range{ToDateTime(begin), ToDateTime(end)};
    const int result =
        OLVNET_PlayFileEx(replay, channel, kPulledStream, &begin, &end, kRecordType, source);
    if (result == 0) {
        // Stays set while playback is paused, so it tells whether a playback exists and not
        // whether its thread runs.
        playback_active_ = playback_reader_->Start(nullptr) == 0;
    } else {
        OLVNET_PlayFile(replay, channel, kPulledStream, &begin, &end, kRecordType, source);
    }
    COlvPlayerV4App::Log("CDeviceObj::PlayFile nChannelNo=%d, nSubFlow=%d ,nRecType=%d, ret=%#x",
                         channel, kPulledStream, kRecordType, static_cast<unsigned>(result));
    return result;
}

int CSessionReplay::PauseFile(bool pause) {
    if (!LockReplay()) {
        return NETERR_NO_LOGON;
    }
    Adopted hold(replay_lock_);
    if (!replay_.load()) {
        return NETERR_NO_LOGON;
    }
    if (pause) {
        // Pausing only ends the reading and tells the library nothing. The range and its progress
        // stay, so a resumed reader goes on from there, and StartDownload answers busy meanwhile.
        playback_reader_->Stop();
    } else if (playback_active_ && !playback_reader_->IsRunning()) {
        playback_reader_->Start(nullptr);
    }
    return 0;
}

int CSessionReplay::SpeedFile(uint32_t value) {
    if (!LockReplay()) {
        return NETERR_NO_LOGON;
    }
    Adopted hold(replay_lock_);
    const OLVNET_HANDLE replay = replay_.load();
    return replay ? OLVNET_SpeedFile(replay, value) : NETERR_NO_LOGON;
}

int CSessionReplay::StopFile() {
    if (!LockReplay()) {
        return NETERR_NO_LOGON;
    }
    Adopted hold(replay_lock_);
    const OLVNET_HANDLE replay = replay_.load();
    if (!replay) {
        return NETERR_NO_LOGON;
    }
    playback_reader_->RequestStop();  // the reader ends without an end notice
    const int result = OLVNET_StopFile(replay);
    // Waits for the reader before the flag is cleared, so a download admitted afterwards does not
    // share the connection with it.
    playback_reader_->Stop();
    playback_active_ = false;
    return result;
}

int CSessionReplay::StartDownload(int channel, const NetRecordTime& begin, const NetRecordTime& end,
                                  int source) {
    if (!LockReplay()) {
        return NETERR_NO_LOGON;
    }
    Adopted hold(replay_lock_);
    const OLVNET_HANDLE replay = replay_.load();
    if (!replay) {
        return NETERR_NO_LOGON;
    }
    if (playback_active_) {
        return NETERR_BUSY;  // both readers would read frames of one connection
    }
    // True when a consumer starts the next download from within its end notice, on the reader's
    // own thread. Stopping the reader would then make the thread wait for itself, so the range is
    // replaced in place and the running pass carries on with it.
    const bool chained = download_reader_->IsCurrentThread();
    if (!chained) {
        download_reader_->Stop();  // the range below belongs to a stopped reader
    }
    download_ = Range{ToDateTime(begin), ToDateTime(end)};
    const int result =
        OLVNET_PlayFileEx(replay, channel, kPulledStream, &begin, &end, kRecordType, source);
    if (result != 0) {
        return result;
    }
    // Set only once the library has accepted the range; after a refused chained start the flag
    // stays false and DownloadPass ends the thread.
    download_continue_ = true;
    if (!chained) {
        download_reader_->Start(nullptr);
    }
    return 0;
}

int CSessionReplay::SearchRecordFile(int channel, int stream, const NetRecordTime& begin,
                                     const NetRecordTime& end, int record_type, int source) {
    return RangeRequest(false, channel, stream, begin, end, record_type, source);
}

int CSessionReplay::SearchRecordSegment(int channel, int stream, const NetRecordTime& begin,
                                        const NetRecordTime& end, int record_type, int source) {
    return RangeRequest(true, channel, stream, begin, end, record_type, source);
}

int CSessionReplay::RangeRequest(bool segments, int channel, int stream, const NetRecordTime& begin,
                                 const NetRecordTime& end, int record_type, int source) {
    // Not under the replay lock: the answers are sent to window threads that
    // may be waiting for it. A handle closed meanwhile is refused by the library.
    const OLVNET_HANDLE replay = replay_.load();
    if (!replay) {
        return NETERR_NO_LOGON;
    }
    return segments ? OLVNET_SearchRecordAlarmTimeSegment(replay, channel, stream, &begin, &end,
                                                          record_type, source)
                    : OLVNET_SearchRecordFile(replay, channel, stream, &begin, &end, record_type,
                                              source);
}

int CSessionReplay::DispatchReplayData(int kind, const uint8_t* data, int length, int percentage) {
    return consumers_.WithFirstStoppable(
        [&](CConsumer& c) { return c.OnReplayData(kind, data, length, percentage); },
        [this] { return !closing_.load(); }, 0);
}

// In a range of one hour (3600000 ms) with the first frame at 1000, a frame at 901000 gives 900000
// * 100 / 3600000 = 25. The unsigned difference also holds across a wrap of the frame clock: from
// 4294967000 to 704 is 1000 ms. The result is not capped at 100.
int CSessionReplay::Percentage(uint32_t time_ms, uint32_t first_ms, const VELDRA::CVDateTime& begin,
                               const VELDRA::CVDateTime& end) {
    const CVDateTimeSpan span = CVDateTimeSpan::Difference(end, begin);
    const int32_t span_ms = span.GetTotalMilliseconds();
    if (span.GetStatus() != CVDateTimeSpan::kValid || span_ms <= 0) {
        return 0;  // an empty range has no progress to show
    }
    const double percent = static_cast<double>(time_ms - first_ms) * 100.0 / span_ms;
    // Converting a double beyond the range of int is undefined, and a short range can produce one:
    // a difference of 4000000000 ms over 100 ms is 4000000000 percent.
    return percent >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                      : static_cast<int>(percent);
}

// The year counts from 1900 (124 is 2024) while the month is passed on unchanged. The clock packs
// four values into bits 0-7, 8-15, 16-21 and 22 upward: 1050553613 unpacks to 13, 45, 30 and 250.
VELDRA::CVDateTime CSessionReplay::ToDateTime(const NetRecordTime& time) {
    VELDRA::CVDateTime value;
    value.SetDateTime(time.year + 1900, time.month, time.day, time.clock & 0xFF,
                      (time.clock >> 8) & 0xFF, (time.clock >> 16) & 0x3F, time.clock >> 22);
    return value;
}

// On kFrame the frame lock is held and the caller must release it; on the other results it is not
// held.
CSessionReplay::Read CSessionReplay::ReadFrame(const CThreadEx& reader, Frame* frame) {
    const OLVNET_HANDLE replay = replay_.load();
    if (!replay || reader.IsStopRequested()) {
        return Read::kStopped;
    }
    uint32_t number = 0;
    // Reads without the frame lock, so that CloseReplay can take the lock and close the connection
    // while a read is blocked.
    const int result = OLVNET_ReadAVData(replay, &frame->data, &frame->length, &frame->type,
                                         &frame->time_ms, &number);
    if (!LockUnlessStopped(frame_lock_, reader)) {
        return Read::kStopped;
    }
    // The connection may have closed between the read and the lock, and the frame's data must not
    // be touched then.
    if (replay_.load() != replay) {
        frame_lock_.Unlock();  // the frame went with the connection
        return Read::kStopped;
    }
    if (result != 0 || frame->length <= 0 || !frame->data) {
        frame_lock_.Unlock();
        // A read that fails because of a stop counts as stopped, which keeps the passes from
        // announcing an end that the caller itself asked for.
        return reader.IsStopRequested() ? Read::kStopped : Read::kFailed;
    }
    return Read::kFrame;  // handed on once even when a stop came meanwhile: nothing is lost
}

int CSessionReplay::PlaybackPass(CThreadEx& reader) {
    Frame frame;
    const Read read = ReadFrame(reader, &frame);
    if (read == Read::kStopped) {
        return 1;
    }
    if (read == Read::kFailed) {
        // A single failed read is tolerated: the first finds the count at 0 and tries again, a
        // second in a row finds 1 and ends playback. A good frame sets the count back to 0.
        if (playback_.failures++ < 1) {
            return 0;
        }
        // Cleared before the notice, so that a consumer may start a download from within it;
        // StartDownload refuses while the flag is set.
        playback_active_ = false;
        NotifyReadEnd(reader, CConsumer::kReadEndPlayback);
        return 1;
    }
    bool taken = false;
    {
        // Takes over the lock that ReadFrame left held and releases it before the notice and the
        // sleep below, so that neither keeps CloseReplay waiting.
        Adopted hold(frame_lock_);
        playback_.failures = 0;
        UpdateProgress(playback_, frame);
        taken = OfferPlaybackFrame(reader, frame);
    }
    if (!taken) {
        // A frame is also refused when a stop cut the retries short; only a consumer that stayed
        // full is reported as the end of playback.
        if (!reader.IsStopRequested()) {
            playback_active_ = false;
            NotifyReadEnd(reader, CConsumer::kReadEndPlayback);
        }
        return 1;
    }
    reader.SleepUnlessStopped(kFrameSleepMs);
    return 0;
}

bool CSessionReplay::OfferPlaybackFrame(CThreadEx& reader, const Frame& frame) {
    const auto offer = [&] {
        return consumers_.WithFirstStoppable(
            [&](CConsumer& c) {
                return c.OnReplayData(kReadKind, frame.data, frame.length, playback_.percentage);
            },
            [&reader] { return !reader.IsStopRequested(); }, 0);
    };
    if (offer() != kQueueFull) {
        return true;
    }
    // With 30 ms after each attempt, 501 attempts give a full consumer about 15 seconds. The frame
    // lock stays held throughout, as the frame's data must remain valid for the next offer.
    for (int attempt = 0; attempt < kRetries; ++attempt) {
        if (reader.IsStopRequested()) {
            return false;
        }
        if (offer() != kQueueFull) {
            return true;
        }
        if (!reader.SleepUnlessStopped(kRetrySleepMs)) {
            return false;
        }
    }
    return false;
}

int CSessionReplay::DownloadPass(CThreadEx& reader) {
    Frame frame;
    const Read read = ReadFrame(reader, &frame);
    if (read == Read::kStopped) {
        return 1;
    }
    if (read == Read::kFailed) {
        if (download_.failures++ < 1) {
            return 0;
        }
        // Cleared before the notice, so that the exchange below finds it set only when a download
        // was started during the notice.
        download_continue_ = false;
        NotifyReadEnd(reader, CConsumer::kReadEndDownload);
        if (download_continue_.exchange(false) && !reader.IsStopRequested()) {
            download_.failures = 0;  // a consumer started the next download: read it here
            return 0;
        }
        return 1;
    }
    Adopted hold(frame_lock_);
    download_.failures = 0;
    // Frames of type 0 leave the percentage alone and can only supply the base time that later
    // frames are measured from.
    if (frame.type != 0) {
        UpdateProgress(download_, frame);
    } else if (download_.first_ms == 0) {
        download_.first_ms = frame.time_ms;
    }
    const int percentage = download_.percentage;
    // Unlike in playback, no answer is looked at here, so a download frame is not offered a second
    // time.
    consumers_.ForEachStoppable(
        [&](CConsumer& c) { c.OnDownloadData(kReadKind, frame.data, frame.length, percentage); },
        [&reader] { return !reader.IsStopRequested(); });
    return 0;
}

void CSessionReplay::UpdateProgress(Range& range, const Frame& frame) {
    // Zero means that no base time has been taken yet. With frames at 0 and 40 the base becomes
    // 40, and both show 0 percent.
    if (range.first_ms == 0) {
        range.first_ms = frame.time_ms;
    }
    range.percentage = Percentage(frame.time_ms, range.first_ms, range.begin, range.end);
    range.last_ms = frame.time_ms;
    range.last_type = frame.type;
}

// Both passes call this with the frame lock released, since a consumer may call back into the
// replay from its notice.
void CSessionReplay::NotifyReadEnd(const CThreadEx& reader, int which) {
    consumers_.ForEachStoppable([which](CConsumer& c) { c.OnReadEnd(which); },
                                [&reader] { return !reader.IsStopRequested(); });
}

// On true the caller holds the replay lock and must release it. A reader thread gets here when a
// consumer calls the replay from a frame or a notice; it must not block outright, because whoever
// stops it holds this lock while waiting for the thread to end. It gets false instead, and the
// operation gives up.
bool CSessionReplay::LockReplay() {
    const CThreadEx* reader = playback_reader_->IsCurrentThread()   ? playback_reader_.get()
                              : download_reader_->IsCurrentThread() ? download_reader_.get()
                                                                    : nullptr;
    if (!reader) {
        replay_lock_.Lock();
        return true;
    }
    return LockUnlessStopped(replay_lock_, *reader);
}
