// AVClock: maps frame time stamps to the times at which frames are due on
// the screen. It anchors on the first frame, follows the play rate through
// its period (1000 real time, 500 twice as fast), stops during pause, smooths
// the arrival jitter of live streams, and keeps a presentation latency that
// grows when live frames arrive late (through the player) and halves again
// after a calm minute. All times are microseconds; clock times come from
// nowMicroseconds.
//
// Thread-safe: the feeding thread, the decoder thread and callers' threads
// use one clock; every operation is atomic under the clock's own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "player/decode/smoothing_filter.h"

// The monotonic microsecond clock of the player (platform::InstallClock
// replaces it in tests).
int64_t nowMicroseconds();

class AVClock {
public:
    // Null when memory is short.
    static std::unique_ptr<AVClock> create(int period, int smoothingDepth);

    AVClock(int period, int smoothingDepth);
    AVClock(const AVClock&) = delete;
    AVClock& operator=(const AVClock&) = delete;

    // Unanchors; latency, filter, lateness samples, period and pause stay.
    void reset();
    // 0 when not anchored.
    int64_t stampToTime(int64_t stamp) const;
    int64_t timeToStamp(int64_t time) const;
    // One call per queued frame; `late` tells whether it arrived after its
    // due time. Live clocks also sample jitter and adjust the latency.
    void inputUpdate(bool* late, bool notLive, int64_t stamp, int64_t now);
    // -1 (and 0 written) when not anchored; else 0 with the due time, or the
    // stamp itself when it is not above 0.
    int dueTime(int64_t stamp, int64_t* due) const;
    // Periods outside 32..32000 are ignored.
    void setPeriod(int period);
    void setPaused(bool paused, int64_t now);
    // Never lowers the latency; depths below 10 count as 10.
    void setLatency(int64_t latency, int smoothingDepth);
    // Lowers the latency to `maximum` when it is above (a smaller delay limit).
    void capLatency(int64_t maximum);
    int64_t proposedLatency() const;
    void reanchor(int64_t delta);
    void framePopped(int64_t stamp, int64_t now);

    bool anchored() const;
    bool paused() const;
    int period() const;
    int64_t latency() const;
    int64_t anchorStamp() const;
    int64_t lastInputStamp() const;
    int64_t poppedStamp() const;
    int64_t filterValue() const;
    int smoothingDepth() const;
    bool smoothingOff() const;
    // True while the latency is being lowered toward its target.
    bool latencyReducing() const;

private:
    int64_t stampToTimeLocked(int64_t stamp) const;
    int64_t timeToStampLocked(int64_t time) const;
    void sampleJitter(int64_t stamp, int64_t now);
    void observeLiveLateness(int64_t lateness, int64_t now);

    mutable std::mutex lock_;
    int64_t lastInputStamp_ = 0;
    int64_t lastInputTime_ = 0;
    int64_t poppedStamp_ = 0;
    int64_t poppedTime_ = 0;
    int64_t nextSampleTime_ = 0;
    SmoothingFilter filter_;
    int64_t lateness_[3] = {};
    int ringIndex_ = 0;
    int64_t anchorStamp_ = 0;
    int64_t anchorTime_ = 0;
    bool anchored_ = false;
    bool paused_ = false;
    int period_;
    int64_t latency_ = 0;
    int64_t pauseTime_ = 0;
    bool smoothingOff_ = false;
    int64_t windowEnd_ = 0;
    int64_t minEarliness_ = 0;
    int64_t targetLatency_ = 0;
    bool windowSpoiled_ = false;
    bool reducing_ = false;
};
