/*
 * Checks the playback clock that maps stream stamps to due times, and the running average that
 * smooths arrival jitter. The clock tests pass in made-up stamps and arrival times, so no result
 * depends on the real time. The first inputUpdate() anchors a stamp to a time; later calls supply
 * jitter and lateness samples, and dueTime() adds the latency and the filter value to the mapped
 * time. Times are in microseconds, and a period of 1000 is normal speed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "player/decode/av_clock.h"
#include "player/decode/smoothing_filter.h"

namespace {

constexpr int64_t kT = 100000000;  // a clock time
constexpr int64_t kS = 5000000;    // a stamp

TEST(SmoothingFilter, RunningAverageKeepsItsRemainder) {
    struct Step {
        char op;  // 'a' add, 'd' set depth
        int64_t arg;
        int64_t value;
    };
    // The values fit a mean where the old value weighs count and the new sample depth - count,
    // with the last remainder carried over. At depth 3: 10, then (10*1 + 0*2) / 3 = 3 rest 1, then
    // (3*2 + 0*1 + 1) / 3 = 2 rest 1. Depth 10 divides the same sum, 7, anew: 0 rest 7. Adding -5
    // gives (7 - 5*7) / 10 = -2 rest -8, and depth 1 brings out the whole -28.
    const Step steps[] = {{'a', 10, 10}, {'a', 0, 3},   {'a', 0, 2},
                          {'d', 10, 0},  {'a', -5, -2}, {'d', 1, -28}};
    SmoothingFilter f(3);
    for (const Step& s : steps) {
        if (s.op == 'a') {
            f.add(s.arg);
        } else {
            f.setDepth(static_cast<int>(s.arg));
        }
        EXPECT_EQ(f.value(), s.value) << s.op << " " << s.arg;
    }
    f.clear();
    EXPECT_EQ(f.value(), 0);
    EXPECT_EQ(f.count(), 0);
    EXPECT_EQ(f.depth(), 1);
    f.setDepth(0);
    EXPECT_EQ(f.depth(), 1);
}

TEST(AVClock, FirstFrameAnchorsAndIsDueAfterTheLatency) {
    AVClock clock(1000, 10);
    // Starts at a value no result has, so the 0 below shows that even the failed call writes it.
    int64_t due = 123;
    EXPECT_EQ(clock.dueTime(kS, &due), -1);
    EXPECT_EQ(due, 0);
    EXPECT_EQ(clock.stampToTime(kS), 0);
    bool late = true;
    clock.inputUpdate(&late, true, kS, kT);
    EXPECT_TRUE(clock.anchored());
    EXPECT_FALSE(late);
    EXPECT_EQ(clock.anchorStamp(), kS);
    ASSERT_EQ(clock.dueTime(kS, &due), 0);
    EXPECT_EQ(due, kT);
    clock.setLatency(300000, 10);
    ASSERT_EQ(clock.dueTime(kS + 40000, &due), 0);
    EXPECT_EQ(due, kT + 40000 + 300000);
    // The latency shifts due times only; the mapping between stamps and times leaves it out.
    EXPECT_EQ(clock.timeToStamp(kT + 80000), kS + 80000);
    // A stamp that is not above 0 comes back unchanged.
    ASSERT_EQ(clock.dueTime(0, &due), 0);
    EXPECT_EQ(due, 0);
    ASSERT_EQ(clock.dueTime(-5, &due), 0);
    EXPECT_EQ(due, -5);
}

TEST(AVClock, ResetUnanchorsButKeepsLatencyAndPeriod) {
    AVClock clock(1000, 10);
    clock.setPeriod(500);
    clock.setLatency(200000, 10);
    clock.inputUpdate(nullptr, true, kS, kT);
    clock.reset();
    EXPECT_FALSE(clock.anchored());
    EXPECT_EQ(clock.latency(), 200000);
    EXPECT_EQ(clock.period(), 500);
    clock.inputUpdate(nullptr, true, kS + 7, kT + 9);
    EXPECT_EQ(clock.anchorStamp(), kS + 7);
}

TEST(AVClock, PeriodFollowsTheRateAndStaysContinuous) {
    AVClock fast(1000, 10);
    fast.setPeriod(500);  // rate 2
    fast.inputUpdate(nullptr, true, kS, kT);
    int64_t due = 0;
    fast.dueTime(kS + 40000, &due);
    EXPECT_EQ(due, kT + 20000);

    AVClock clock(1000, 10);
    clock.inputUpdate(nullptr, true, kS, kT);
    clock.framePopped(kS + 1000000, kT + 1000000);
    EXPECT_EQ(clock.poppedStamp(), kS + 1000000);
    // The change pivots on the time of the pop: what lies behind it is scaled by 500/1000, so
    // another 1000000 of stamps takes 500000.
    clock.setPeriod(500);
    EXPECT_EQ(clock.stampToTime(kS + 1000000), kT + 1000000);  // continuous at the pop
    EXPECT_EQ(clock.stampToTime(kS + 2000000), kT + 1500000);
    // 31 lies just below the lowest accepted period, 32. A refused value leaves the period as it
    // was.
    for (int refused : {31, 32001, 0, -1000}) {
        clock.setPeriod(refused);
        EXPECT_EQ(clock.period(), 500) << refused;
    }
    clock.setPeriod(32);
    EXPECT_EQ(clock.period(), 32);
}

TEST(AVClock, PauseKeepsFramesAsFarFromDueAsBefore) {
    AVClock clock(1000, 10);
    clock.inputUpdate(nullptr, true, kS, kT);
    clock.framePopped(kS, kT + 1000);
    int64_t before = 0;
    clock.dueTime(kS + 400000, &before);
    const int64_t pausedAt = kT + 1000;
    clock.setPaused(true, pausedAt);
    EXPECT_TRUE(clock.paused());
    clock.setPaused(false, pausedAt + 5000000);
    EXPECT_FALSE(clock.paused());
    int64_t after = 0;
    clock.dueTime(kS + 400000, &after);
    // Both sides are 399000: 400000 after the anchor, less the 1000 already gone when the pause
    // began.
    EXPECT_EQ(after - (pausedAt + 5000000), before - pausedAt);
    // The reference of later rate changes moved with it.
    clock.setPeriod(500);
    // The frame was popped 1000 after its mapped time. Halving the period halves that distance
    // from the moved pop time: kT + 5001000 - 500.
    EXPECT_EQ(clock.stampToTime(kS), kT + 5000000 + 500);
}

TEST(AVClock, StampsFarAheadSwitchSmoothingOffUntilReset) {
    AVClock clock(1000, 10);
    clock.inputUpdate(nullptr, false, kS, kT);
    EXPECT_FALSE(clock.smoothingOff());
    // 300 ms later a frame whose stamp leads the clock by 1.5 s.
    clock.inputUpdate(nullptr, false, kS + 1800000, kT + 300000);
    EXPECT_TRUE(clock.smoothingOff());
    EXPECT_EQ(clock.filterValue(), 0);
    clock.inputUpdate(nullptr, false, kS + 2000000, kT + 600000);
    EXPECT_EQ(clock.filterValue(), 0);
    clock.reset();
    EXPECT_FALSE(clock.smoothingOff());
}

TEST(AVClock, JitterSamplesShiftDueTimes) {
    AVClock clock(1000, 10);
    clock.inputUpdate(nullptr, false, kS, kT);
    // Arrives 100 ms later than its stamp says: the filter takes 9/10 of it.
    clock.inputUpdate(nullptr, false, kS + 200000, kT + 300000);
    // (0 * 1 + 100000 * 9) / 10, as the first frame already counts as a sample of 0.
    EXPECT_EQ(clock.filterValue(), 90000);
    int64_t due = 0;
    clock.dueTime(kS + 400000, &due);
    EXPECT_EQ(due, kT + 490000);
    // The next sample waits 200 ms.
    clock.inputUpdate(nullptr, false, kS + 240000, kT + 400000);
    // This frame is 160 ms behind its stamp, but only 100 ms have passed since the last sample, so
    // the filter stays as it was.
    EXPECT_EQ(clock.filterValue(), 90000);
}

TEST(AVClock, LatenessSamplesGiveTheProposedLatency) {
    AVClock clock(1000, 10);
    clock.inputUpdate(nullptr, true, kS, kT);
    for (int64_t lateness : {50000, 30000, 90000}) {
        bool late = false;
        clock.inputUpdate(&late, true, kS, kT + lateness);
        EXPECT_TRUE(late);
    }
    // The median of the three samples; their mean would be 56666.
    EXPECT_EQ(clock.proposedLatency(), 50000);
    clock.setLatency(40000, 10);  // raises: samples lose 40 ms, 10 ms stays
    EXPECT_EQ(clock.latency(), 40000);
    EXPECT_EQ(clock.proposedLatency(), 40000 + 10000);
}

TEST(AVClock, SetLatencyNeverLowersItButRebasesAndSetsTheDepth) {
    AVClock clock(1000, 10);
    clock.setLatency(400000, 10);
    clock.inputUpdate(nullptr, true, kS, kT);
    clock.inputUpdate(nullptr, true, kS, kT + 500000);  // 100 ms late
    clock.setLatency(100000, 30);
    // A lower request keeps the 400 ms, yet the 300 ms between the two are still added to the
    // samples.
    EXPECT_EQ(clock.latency(), 400000);
    EXPECT_EQ(clock.smoothingDepth(), 30);
    // Samples rebased by +300 ms: 400, 300, 300 (the empty slots too).
    EXPECT_EQ(clock.proposedLatency(), 400000 + 300000);
    clock.setLatency(100000, 3);
    EXPECT_EQ(clock.smoothingDepth(), 10);
}

// Live input, one frame every 40 ms, exactly on its stamp, with 400 ms of
// latency: every frame is 400 ms early.
class LiveFeed {
public:
    explicit LiveFeed(AVClock& clock) : clock_(clock) {}
    // Feeds frames for `ms` milliseconds; `lateAt` (frame index) arrives late.
    void run(int64_t ms, int64_t lateAt = -1) {
        // frame_ carries on between calls, so several runs make one unbroken feed. ms / 40 rounds
        // down: less than 40 ms feeds nothing.
        for (int64_t end = frame_ + ms / 40; frame_ < end; ++frame_) {
            int64_t now = kT + frame_ * 40000;
            if (frame_ == lateAt) {
                // One millisecond past the due time, whatever the latency is by then.
                now += clock_.latency() + 1000;
            }
            clock_.inputUpdate(nullptr, false, kS + frame_ * 40000, now);
        }
    }

private:
    AVClock& clock_;
    int64_t frame_ = 0;
};

TEST(AVClock, LatencyHalvesAfterACalmMinute) {
    AVClock clock(1000, 10);
    clock.setLatency(400000, 10);
    LiveFeed feed(clock);
    // Frames 0 to 1499, the last one at 59.96 s and so still inside the minute.
    feed.run(60000);
    EXPECT_FALSE(clock.latencyReducing());
    feed.run(80);  // the second frame is after the window's end: reduction starts
    EXPECT_TRUE(clock.latencyReducing());
    EXPECT_EQ(clock.latency(), 400000);
    feed.run(40);
    EXPECT_EQ(clock.latency(), 390000);  // 10 ms a frame
    feed.run(40 * 19);
    EXPECT_EQ(clock.latency(), 200000);
    feed.run(40);
    EXPECT_FALSE(clock.latencyReducing());
    EXPECT_EQ(clock.latency(), 200000);
}

TEST(AVClock, OneLateFrameSpoilsTheMinute) {
    AVClock clock(1000, 10);
    clock.setLatency(400000, 10);
    LiveFeed feed(clock);
    // Frame 700 belongs at 28 s. The feed runs past the minute, so without the late frame the
    // reduction would have started.
    feed.run(61000, 700);
    EXPECT_FALSE(clock.latencyReducing());
    EXPECT_EQ(clock.latency(), 400000);
}

TEST(AVClock, ExtremeStampsSaturateInsteadOfOverflowing) {
    AVClock clock(1000, 10);
    clock.setPeriod(32000);
    const int64_t min = std::numeric_limits<int64_t>::min();
    const int64_t max = std::numeric_limits<int64_t>::max();
    bool late = false;
    // The distance from min + 1 to max doesn't fit in int64_t, and signed overflow is undefined
    // behaviour, so the clock has to clamp such differences.
    clock.inputUpdate(&late, false, min + 1, kT);
    clock.inputUpdate(&late, false, max, kT + 300000);
    int64_t due = 0;
    EXPECT_EQ(clock.dueTime(max, &due), 0);
    clock.setPeriod(32);
    clock.setPaused(true, 0);
    clock.setPaused(false, max);
    clock.reanchor(max);
    clock.setLatency(max, 10);
    EXPECT_EQ(clock.latency(), max);
    clock.inputUpdate(&late, false, min, min);
    EXPECT_GE(clock.proposedLatency(), 0);
}

}  // namespace
