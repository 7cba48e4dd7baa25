/*
 * Maps media stamps to local time through an anchor pair and a period, and tunes the delay before
 * frames are due. The first inputUpdate() sets the anchor; later ones sample jitter, record
 * lateness and, for live input, may bring the latency down step by step. dueTime() adds the
 * smoothing value and the latency, and proposedLatency() suggests a value from the recorded
 * lateness without applying it. The public methods take lock_, so code already holding it must use
 * the Locked variants.
 */
#include "player/decode/av_clock.h"

#include <algorithm>
#include <new>

#include "platform/base/clock.h"
#include "player/decode/clock_math.h"

using clock_math::add;
using clock_math::scale;
using clock_math::sub;

namespace {

constexpr int64_t kSampleInterval = 200000;
constexpr int64_t kStampsAheadLimit = -1000000;
constexpr int64_t kReductionStep = 10000;
constexpr int64_t kObservationWindow = 60000000;
constexpr int kMinSmoothingDepth = 10;

}  // namespace

int64_t nowMicroseconds() {
    return static_cast<int64_t>(platform::MonotonicMicros());
}

std::unique_ptr<AVClock> AVClock::create(int period, int smoothingDepth) {
    return std::unique_ptr<AVClock>(new (std::nothrow) AVClock(period, smoothingDepth));
}

// timeToStampLocked() divides by the period, so values below 1 fall back to 1000, at which one
// stamp unit lasts one microsecond.
AVClock::AVClock(int period, int smoothingDepth)
    : filter_(smoothingDepth), period_(period < 1 ? 1000 : period) {}

// Leaves latency, period, the lateness ring and the pause state alone. The filter and the sampling
// time are cleared by the inputUpdate() that anchors next.
void AVClock::reset() {
    std::lock_guard<std::mutex> hold(lock_);
    anchorStamp_ = 0;
    anchorTime_ = 0;
    anchored_ = false;
    smoothingOff_ = false;
    windowEnd_ = 0;
    minEarliness_ = 0;
    targetLatency_ = 0;
    windowSpoiled_ = false;
    reducing_ = false;
}

int64_t AVClock::stampToTimeLocked(int64_t stamp) const {
    if (!anchored_) {
        return 0;
    }
    return add(anchorTime_, scale(sub(stamp, anchorStamp_), period_, 1000));
}

int64_t AVClock::timeToStampLocked(int64_t time) const {
    return add(anchorStamp_, scale(sub(time, anchorTime_), 1000, period_));
}

int64_t AVClock::stampToTime(int64_t stamp) const {
    std::lock_guard<std::mutex> hold(lock_);
    return stampToTimeLocked(stamp);
}

int64_t AVClock::timeToStamp(int64_t time) const {
    std::lock_guard<std::mutex> hold(lock_);
    return timeToStampLocked(time);
}

void AVClock::sampleJitter(int64_t stamp, int64_t now) {
    const int64_t previous = filter_.value();
    // The sample is how far the frame arrives behind the anchor's schedule: 50,000 for one that
    // comes 50 ms late at period 1000.
    filter_.add(sub(timeToStampLocked(now), stamp));
    nextSampleTime_ = add(now, kSampleInterval);
    // Stamps running more than a second ahead of the clock are not jitter.
    if (previous == 0 && filter_.value() < kStampsAheadLimit) {
        smoothingOff_ = true;
        filter_.clear();
    }
}

void AVClock::inputUpdate(bool* late, bool notLive, int64_t stamp, int64_t now) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!anchored_) {
        nextSampleTime_ = 0;
        filter_.clear();
        anchorStamp_ = stamp;
        anchorTime_ = now;
        anchored_ = true;
    }
    if (!notLive && now > nextSampleTime_ && !smoothingOff_) {
        sampleJitter(stamp, now);
    }
    lastInputStamp_ = stamp;
    lastInputTime_ = now;
    // This is now minus the frame's due time. With the anchor at stamp 0 and time 1,000,000,
    // period 1000, no smoothing and a latency of 100,000, stamp 40,000 is due at 1,140,000;
    // arriving at 1,050,000 gives -90,000, early.
    const int64_t lateness =
        sub(sub(now, latency_), stampToTimeLocked(add(stamp, filter_.value())));
    if (late) {
        *late = lateness > 0;
    }
    if (lateness > 0) {
        lateness_[ringIndex_] = lateness;
        ringIndex_ = (ringIndex_ + 1) % 3;
    }
    if (!notLive) {
        observeLiveLateness(lateness, now);
    }
}

// Caller holds lock_. In windows of 60 seconds this tracks the smallest margin by which live
// frames came early. If none was late and the margin exceeds half the latency, later frames lower
// the latency by up to 10,000 each: from 400,000 with a margin of 250,000 the target is 200,000,
// reached after 20 frames.
void AVClock::observeLiveLateness(int64_t lateness, int64_t now) {
    if (reducing_) {
        if (latency_ > targetLatency_) {
            // Never below the target, so never negative.
            latency_ = std::max(latency_ - kReductionStep, targetLatency_);
        } else {
            latency_ = targetLatency_;
            reducing_ = false;
        }
    }
    if (now > windowEnd_) {
        // The first call only opens a window, and a window that ends during a reduction is not
        // judged.
        if (windowEnd_ != 0 && !windowSpoiled_ && !reducing_) {
            targetLatency_ = latency_ / 2;
            if (minEarliness_ > targetLatency_ && minEarliness_ / 4 < latency_) {
                reducing_ = true;
            }
        }
        windowEnd_ = add(now, kObservationWindow);
        windowSpoiled_ = false;
        minEarliness_ = 0;
        return;
    }
    if (windowSpoiled_) {
        return;
    }
    if (lateness >= 0) {
        // One late frame ends a running reduction at once, at whatever latency it has reached.
        windowSpoiled_ = true;
        reducing_ = false;
    } else {
        // INT64_MIN has no positive counterpart, so negating it would overflow.
        const int64_t earliness = lateness == INT64_MIN ? INT64_MAX : -lateness;
        if (minEarliness_ == 0 || earliness < minEarliness_) {
            minEarliness_ = earliness;
        }
    }
}

int AVClock::dueTime(int64_t stamp, int64_t* due) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (!anchored_) {
        *due = 0;
        return -1;
    }
    // Stamps of zero or less bypass the mapping and come back unchanged as the due time.
    if (stamp <= 0) {
        *due = stamp;
        return 0;
    }
    *due = add(stampToTimeLocked(add(stamp, filter_.value())), latency_);
    return 0;
}

void AVClock::setPeriod(int period) {
    if (period < 32 || period > 32000) {
        return;
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (anchored_) {
        // Keep the mapping continuous at the last pop (or input).
        const int64_t r = poppedTime_ != 0 ? poppedTime_ : lastInputTime_;
        // With r at 10,000,000, the anchor at 4,000,000 and a change from 1000 to 2000, the anchor
        // moves to -2,000,000; r stays 6,000,000 stamp units past anchorStamp_.
        anchorTime_ = sub(r, scale(sub(r, anchorTime_), period, period_));
    }
    period_ = period;
}

void AVClock::setPaused(bool paused, int64_t now) {
    std::lock_guard<std::mutex> hold(lock_);
    // Runs on a repeated pause call as well; pauseTime_ moves to now each time, so no span is
    // counted twice.
    if (paused_ && anchored_ && now > pauseTime_) {
        // Frames keep their distance to the present across the pause.
        const int64_t delta = now - pauseTime_;
        anchorTime_ = add(anchorTime_, delta);
        lastInputTime_ = add(lastInputTime_, delta);
        if (poppedTime_ != 0) {
            poppedTime_ = add(poppedTime_, delta);
        }
    }
    pauseTime_ = now;
    paused_ = paused;
}

void AVClock::setLatency(int64_t latency, int smoothingDepth) {
    std::lock_guard<std::mutex> hold(lock_);
    const int64_t increase = sub(latency, latency_);
    int64_t kept[3] = {};
    int count = 0;
    for (int i = 1; i <= 3; ++i) {
        // A higher latency would have absorbed part of the recorded lateness: raising it by 50,000
        // turns 80,000 into 30,000 and drops 30,000 altogether.
        const int64_t rebased = sub(lateness_[(ringIndex_ + i) % 3], increase);
        if (rebased > 0) {
            kept[count++] = rebased;
        }
    }
    std::copy(kept, kept + 3, lateness_);
    ringIndex_ = 0;
    // Only raises; capLatency() and the live reduction are what lower it.
    if (latency > latency_) {
        latency_ = latency;
    }
    smoothingDepth = std::max(smoothingDepth, kMinSmoothingDepth);
    if (smoothingDepth != filter_.depth()) {
        filter_.setDepth(smoothingDepth);
    }
}

void AVClock::capLatency(int64_t maximum) {
    std::lock_guard<std::mutex> hold(lock_);
    if (latency_ > maximum) {
        latency_ = std::max<int64_t>(maximum, 0);
    }
}

int64_t AVClock::proposedLatency() const {
    std::lock_guard<std::mutex> hold(lock_);
    const int64_t* s = lateness_;
    // Median of three: 80,000, 0 and 30,000 give 30,000, while a single late frame among zeros
    // gives 0 and proposes no change.
    const int64_t median = std::max(std::min(s[0], s[1]), std::min(std::max(s[0], s[1]), s[2]));
    return add(latency_, median);
}

void AVClock::reanchor(int64_t delta) {
    std::lock_guard<std::mutex> hold(lock_);
    if (anchored_) {
        anchorTime_ = add(anchorTime_, delta);
    }
}

void AVClock::framePopped(int64_t stamp, int64_t now) {
    std::lock_guard<std::mutex> hold(lock_);
    if (anchored_) {
        // The pop time becomes the point that setPeriod() holds still when the speed changes.
        poppedStamp_ = stamp;
        poppedTime_ = now;
    }
}

bool AVClock::anchored() const {
    std::lock_guard<std::mutex> hold(lock_);
    return anchored_;
}

bool AVClock::paused() const {
    std::lock_guard<std::mutex> hold(lock_);
    return paused_;
}

int AVClock::period() const {
    std::lock_guard<std::mutex> hold(lock_);
    return period_;
}

int64_t AVClock::latency() const {
    std::lock_guard<std::mutex> hold(lock_);
    return latency_;
}

int64_t AVClock::anchorStamp() const {
    std::lock_guard<std::mutex> hold(lock_);
    return anchorStamp_;
}

int64_t AVClock::lastInputStamp() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lastInputStamp_;
}

int64_t AVClock::poppedStamp() const {
    std::lock_guard<std::mutex> hold(lock_);
    return poppedStamp_;
}

int64_t AVClock::filterValue() const {
    std::lock_guard<std::mutex> hold(lock_);
    return filter_.value();
}

int AVClock::smoothingDepth() const {
    std::lock_guard<std::mutex> hold(lock_);
    return filter_.depth();
}

// Once sampleJitter() sets this, inputUpdate() takes no more samples until reset().
bool AVClock::smoothingOff() const {
    std::lock_guard<std::mutex> hold(lock_);
    return smoothingOff_;
}

bool AVClock::latencyReducing() const {
    std::lock_guard<std::mutex> hold(lock_);
    return reducing_;
}
