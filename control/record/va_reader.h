// Reads the control's own recording file (.dat, see va_file_format.h) for the
// replay panel. Open checks the header and the chunks, reports the media
// information, takes the key-frame index from the file or builds it (and the
// header's time range and counts) by a scan, and starts the reader thread,
// which waits. Play hands the frames to the callback at the pace of their
// time stamps, Pause holds them after the next frame, Play resumes (and after
// the end starts again from the first key frame); the end of the frames is
// reported through OnSourceEnd. Step shows the key frame before or after the
// current position and holds there; Rewind goes back to the first key frame.
//
// The speed exponent e plays 2^e times as fast (-4 to 4): above 0 the audio
// is dropped, reading holds back while the callback's buffer is full, and
// the last frames of each group of pictures are skipped, more of them the
// fuller the buffer; at 4 only key frames are shown. At normal speed and
// slower every video frame is shown: one the callback has no room for
// (kNoRoom) is offered again every 10 ms until it is taken or the reader is
// closed. Download mode hands on every frame, audio included, 21 video frames
// without delay, then 14 ms.
//
// Everything read from the file is checked: a header, chunk or index that
// does not fit the file fails the open (3); a frame whose length does not fit
// ends the frames.
//
// Threading: Open, Play, Pause and Close from any thread (the panel's); the
// callback runs on the reader thread (OnMediaInfo on the opener's). Close
// wakes and joins the reader thread; called from a callback it only asks the
// thread to end.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "control/base/file_ex.h"
#include "control/base/interval_gate.h"
#include "control/base/pace_timer.h"
#include "control/base/thread_ex.h"
#include "control/record/av_source_callback.h"
#include "control/record/va_file_format.h"
#include "netsdk/olvnetsdk.h"
#include "platform/base/mutex.h"

class CVAReader : public CThreadEx {
public:
    enum State : int16_t { kPlaying = 0, kStopped = 1, kPaused = 2, kStepping = 3 };
    enum class Step { kBack, kForward };
    static constexpr int kSlowest = -4;
    static constexpr int kFastest = 4;
    // Longest frame payload the reader takes.
    static constexpr uint32_t kMaxPayload = 32 << 20;
    // Longest extra chunk data.
    static constexpr uint32_t kMaxExtra = 16 << 20;

    // timer: what the reader thread waits on (the system's when null); it
    // outlives the reader.
    explicit CVAReader(PaceTimer* timer = nullptr);
    ~CVAReader() override;

    void SetCallback(IAVSourceCallback* callback);

    // 0; 1 when a file is open already; 2 when the file cannot be opened for
    // reading; 3 when it is not a valid recording; 4 when the reader thread
    // cannot be started.
    int Open(std::u16string_view path);
    // 0, or -1 when no file is open.
    int Play();
    // 0, or -1 when no file is open or the reader is not playing.
    int Pause();
    // Shows the key frame before or after the last frame read (the first one
    // when there is none before) and holds there: state kStepping until Play.
    // Past the last key frame the frames end. 0, or -1 when no file is open.
    int StepKeyFrame(Step step);
    // Back to the first key frame at the next pass. 0, or -1 when no file is open.
    int Rewind();
    // 0; -1 when no file is open or the exponent is outside kSlowest to kFastest.
    int SetSpeed(int exponent);
    // 0, or -1 when no file is open.
    int SetDownloadMode(bool download);
    void Close();

    bool IsOpen() const;
    State GetState() const { return state_.load(); }
    // The header as read, with the time range and counts of the scan for a
    // file without index; the key-frame index; the media text.
    record::VAFileHeader GetHeader() const;
    std::vector<record::VAIndexEntry> GetIndex() const;
    std::string GetMediaText() const;

protected:
    int OnThreadLoop(void* data) override;

private:
    enum class ReadResult { kFrame, kSkipped, kIgnored, kEnd };
    enum PendingStep : int { kNoStep = 0, kStepBack = 1, kStepForward = 2 };

    bool ReadHeader();
    bool ReadChunk(uint32_t at, uint32_t* next);
    bool ReadMediaInfo(uint32_t length);
    bool ReadExtra(uint32_t length);
    bool LoadIndex();
    void BuildIndex();
    void ResetPlaying();
    void ResetModes();
    // Stepping: seeks for a pending step; false while the step's key frame
    // has been shown.
    bool TakeStep();
    void SeekKeyFrame(PendingStep step);
    bool HoldingBack();
    ReadResult ReadFrame();
    ReadResult TimeVideoFrame();
    int DeliverAudio();
    int DeliverVideo();
    // Offers the current video frame; again while there is no room for it
    // when every frame is to be shown.
    void OfferVideo(IAVSourceCallback& callback, bool every_frame);
    // Counts the frame in its group of pictures; false when it is skipped.
    bool KeptInGroup(bool key_frame, int speed);
    int SkipPerGroup(int speed) const;
    uint32_t BufferLevel(bool* full) const;
    // Waits for the pacing gate, then the delay.
    void WaitPace();
    bool ReadAt(uint64_t offset, uint8_t* out, size_t size);

    mutable platform::Mutex open_lock_;  // Open, Close and what they set up
    mutable platform::Mutex file_lock_;  // the file and its position
    CFileEx file_;
    uint64_t file_size_ = 0;
    record::VAFileHeader header_;
    std::vector<record::VAIndexEntry> index_;
    std::string media_text_;
    uint8_t media_kind_ = 0;
    uint8_t media_sub_kind_ = 0;
    std::vector<uint8_t> extra_;
    uint16_t extra_value16_ = 0;
    uint8_t extra_value8_ = 0;
    std::atomic<IAVSourceCallback*> callback_{nullptr};
    SystemPaceTimer system_timer_;
    PaceTimer& timer_;

    std::atomic<State> state_{kStopped};
    std::atomic<bool> rewind_{false};
    std::atomic<bool> at_end_{false};
    std::atomic<int> pending_step_{kNoStep};
    std::atomic<int> speed_{0};
    std::atomic<bool> download_{false};
    IntervalGate gate_;

    // The reader thread's own (set up by Open before the thread starts, and
    // at a rewind); the end of the frames is read under file_lock_.
    uint64_t frames_end_ = 0;
    uint32_t first_video_ms_ = 0;
    uint32_t first_video_number_ = 0;
    uint32_t video_frames_ = 0;
    std::vector<uint8_t> frame_;  // header and payload of the current frame
    DeviceFrameHeader current_{};
    uint32_t frames_in_buffer_ = 0;
    bool wait_for_key_ = true;
    uint32_t previous_video_ms_ = 0;
    uint32_t position_ms_ = 0;  // of the last video frame, from the first one
    double progress_ = 0.0;     // percent of the video frames read
    uint32_t played_ms_ = 0;
    uint16_t last_delay_ = 0;  // the frame's own, at normal speed
    uint16_t delay_ = 0;       // at the current speed
    uint32_t download_frames_ = 0;
    uint32_t frames_since_key_ = 0;
    uint32_t group_length_ = 0;  // frames of the last whole group of pictures
    int skip_per_group_ = 0;
};
