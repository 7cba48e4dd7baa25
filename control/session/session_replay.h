// The replay connection of a device session and its two readers: playback
// and download. Each reader asks the device for a time range and pulls the
// frames one by one (OLVNET_ReadAVData) on a thread of its own, computes the
// progress in percent and hands every frame to the session's consumers:
// playback frames to the first consumer (which may ask for a frame again with
// -63 while its player's queue is full), downloaded frames to every consumer.
// Devices that do not know the pulled form push their frames through the
// replay data callback instead.
//
// A frame read belongs to the replay connection until the next read on it or
// its close. So the two readers never run together (a download is refused
// while a playback is active, and the other way round), and the connection is
// closed only after both readers were asked to stop and no frame is in use:
// a read in flight is ended by the close itself, then the readers are joined.
//
// Threading: the operations come from the controls' threads and are
// serialised by the replay lock; reader threads run the passes. A consumer
// called by a reader may start the next download or stop the reading; when
// the reader has been asked to stop meanwhile, such a call gives up rather
// than wait for the thread that is stopping the reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "control/base/thread_ex.h"
#include "control/session/consumer_list.h"
#include "netsdk/olvnetsdk.h"
#include "platform/base/mutex.h"
#include "util/vdatetime.h"

class CSessionReplay {
public:
    explicit CSessionReplay(ConsumerList& consumers);
    ~CSessionReplay();
    CSessionReplay(const CSessionReplay&) = delete;
    CSessionReplay& operator=(const CSessionReplay&) = delete;

    // 0 when open or opened; NETERR_NO_LOGON without a login; else the
    // network library's result. Pushed frames go to the callback with the
    // user value (the session), which hands them to DispatchReplayData.
    int OpenReplay(OLVNET_HANDLE login, NetReplayDataCallback callback, void* user);
    // Stops both readers and closes the connection.
    void CloseReplay();
    bool IsOpen() const;

    // Plays the range; the pulled form, or, when the device refuses it, the
    // pushed form (whose refusal is still the answer). NETERR_NO_LOGON without
    // a connection, NETERR_BUSY while a download runs.
    int PlayFile(int channel, const NetRecordTime& begin, const NetRecordTime& end, int source);
    // Pauses or resumes the reading (the device keeps sending). 0, or
    // NETERR_NO_LOGON without a connection.
    int PauseFile(bool pause);
    // Stops the reading and tells the device; its result, or NETERR_NO_LOGON.
    int StopFile();
    // Sets the device's playback speed (OLVNET_SpeedFile); its result, or
    // NETERR_NO_LOGON without a connection.
    int SpeedFile(uint32_t value);
    // Downloads the range; 0 or the network library's result, NETERR_NO_LOGON
    // without a connection, NETERR_BUSY while a playback is active.
    int StartDownload(int channel, const NetRecordTime& begin, const NetRecordTime& end,
                      int source);

    // The record searches of the connection; their answers arrive as network
    // events 19 and 26 before they return. NETERR_NO_LOGON without a connection.
    int SearchRecordFile(int channel, int stream, const NetRecordTime& begin,
                         const NetRecordTime& end, int record_type, int source);
    int SearchRecordSegment(int channel, int stream, const NetRecordTime& begin,
                            const NetRecordTime& end, int record_type, int source);

    // A pushed frame (the replay data callback): to the first consumer.
    int DispatchReplayData(int kind, const uint8_t* data, int length, int percentage);

    // Percent of a frame time in a range, from the first frame's time; 0 for a
    // range that is empty, reversed or invalid.
    static int Percentage(uint32_t time_ms, uint32_t first_ms, const VELDRA::CVDateTime& begin,
                          const VELDRA::CVDateTime& end);
    static VELDRA::CVDateTime ToDateTime(const NetRecordTime& time);

private:
    class Reader;

    struct Range {
        VELDRA::CVDateTime begin;
        VELDRA::CVDateTime end;
        uint32_t first_ms = 0;
        uint32_t last_ms = 0;
        int percentage = 0;
        int last_type = -1;
        int failures = 0;
    };

    struct Frame {
        const uint8_t* data = nullptr;
        int32_t length = 0;
        uint16_t type = 0;
        uint32_t time_ms = 0;
    };
    // One read of a reader's pass. On kFrame the frame lock is held (the
    // pass releases it once the frame is handed on).
    enum class Read { kFrame, kFailed, kStopped };
    Read ReadFrame(const CThreadEx& reader, Frame* frame);
    int PlaybackPass(CThreadEx& reader);
    int DownloadPass(CThreadEx& reader);
    // Offers a playback frame until the consumer takes it (true), or the
    // retries run out or a stop is requested (false).
    bool OfferPlaybackFrame(CThreadEx& reader, const Frame& frame);
    void NotifyReadEnd(const CThreadEx& reader, int which);
    void UpdateProgress(Range& range, const Frame& frame);
    // Takes the replay lock; a reader thread, as the caller, gives up (false)
    // once it is asked to stop.
    bool LockReplay();
    int RangeRequest(bool segments, int channel, int stream, const NetRecordTime& begin,
                     const NetRecordTime& end, int record_type, int source);

    ConsumerList& consumers_;
    platform::Mutex replay_lock_;                 // the operations; held while readers are joined
    platform::Mutex frame_lock_;                  // a frame in use; the connection's close
    std::atomic<OLVNET_HANDLE> replay_{nullptr};  // changed under both locks
    std::atomic<bool> closing_{false};            // pushed frames are no longer handed on
    std::atomic<bool> playback_active_{false};    // reading or paused
    std::atomic<bool> download_continue_{false};  // a consumer chained the next download
    // Written by their reader, or under replay_lock_ while that reader is stopped.
    Range playback_;
    Range download_;
    std::unique_ptr<Reader> playback_reader_;
    std::unique_ptr<Reader> download_reader_;  // the download object
};
