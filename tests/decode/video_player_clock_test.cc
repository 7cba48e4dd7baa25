/*
 * Moves time by hand, so that the player's answers about when its next frame is due are exact
 * numbers. Frames enter through inputFrame with stamps in microseconds; nextFrameDelay answers in
 * milliseconds for the head of the queue, and decodeOneFrame takes that frame off whether or not
 * it is due. Both inputFrame and nextFrameDelay can anchor or reset the clock, so the order of
 * calls is part of each test. Live play adds a latency, a count of frames to catch up on and an
 * interval between them.
 */
#include <gtest/gtest.h>

#include "player/decode/decoder_thread_pool.h"
#include "player/decode/h264_video_player.h"
#include "tests/decode/player_fakes.h"

namespace {

using decode_test::ManualClockScope;
using decode_test::videoFrame;

constexpr int kUndecodable = 3;
// Not zero, because a frame stamped zero is due at once and leaves the clock's mapping alone.
constexpr int64_t kS = 7000000;  // first stamp
const uint8_t kPayload[] = {0, 0, 0, 1, 0x65, 1, 2, 3};

// The player's pacing with the manual clock and no decoder thread: the test
// plays the decoder thread's part.
class PlayerClock : public testing::Test {
protected:
    PlayerClock() : player(nullptr, &pool) {
        player.open();
        player.setQueueCapacity(100);
    }

    int offer(int64_t stamp, uint32_t number = 0, int codec = kUndecodable) {
        MediaFrame f;
        videoFrame(f, kPayload, sizeof kPayload, codec, true, number, stamp);
        return player.inputFrame(&f);
    }
    void goLive(unsigned delay = 1000) {
        player.setLivePlayFlag(true);
        player.setMaxDelayTime(delay);
        // Has to come last: switching to live play sets the capacity to 10, and a new maximum
        // delay can change it too.
        player.setQueueCapacity(100);
    }

    // Built in this order and destroyed in reverse: the manual clock is in place before the player
    // exists, and the pool outlives the player that points to it.
    ManualClockScope time;
    DecoderThreadPool pool{0};
    H264VideoPlayer player;
};

TEST_F(PlayerClock, FilePlayWaitsForEachFramesStamp) {
    offer(kS);
    offer(kS + 40000);
    EXPECT_EQ(player.nextFrameDelay(), 0);  // the first frame anchors: due now
    player.decodeOneFrame();
    // A stamp 40000 us later gives 40 ms, then 25 once 15 ms have passed. After 45 ms the frame is
    // late and the answer stays at 0, since -1 stands for an empty queue.
    EXPECT_EQ(player.nextFrameDelay(), 40);
    time.advanceMs(15);
    EXPECT_EQ(player.nextFrameDelay(), 25);
    time.advanceMs(30);
    EXPECT_EQ(player.nextFrameDelay(), 0);
    player.decodeOneFrame();
    EXPECT_EQ(player.nextFrameDelay(), -1);
}

TEST_F(PlayerClock, AFrameStampedZeroIsDueNowAndLeavesTheMappingAlone) {
    offer(0);
    offer(40000);
    time.advanceMs(10);
    EXPECT_EQ(player.nextFrameDelay(), 0);
    player.decodeOneFrame();
    // Due 40 ms after the start, of which 10 have passed. Had the zero-stamped frame moved the
    // anchor to the present, this would be 40.
    EXPECT_EQ(player.nextFrameDelay(), 30);
}

TEST_F(PlayerClock, FramesAreDueAtOnceWithoutPacing) {
    offer(kS);
    offer(kS + 500000);
    player.decodeOneFrame();
    ASSERT_EQ(player.nextFrameDelay(), 500);
    player.setUseTimestampForVideo(false);
    EXPECT_EQ(player.nextFrameDelay(), 0);
    player.setUseTimestampForVideo(true);
    player.pause();
    EXPECT_EQ(player.nextFrameDelay(), 0);
    EXPECT_TRUE(player.isPaused());

    H264VideoPlayer live(nullptr, &pool);
    live.open();
    live.setLivePlayFlag(true);
    live.setMaxDelayTime(0);  // no delay
    MediaFrame f;
    videoFrame(f, kPayload, sizeof kPayload, kUndecodable, true, 0, kS + 900000);
    live.inputFrame(&f);
    EXPECT_EQ(live.nextFrameDelay(), 0);
    EXPECT_FALSE(live.clock().anchored());  // no-delay play never feeds the clock
}

TEST_F(PlayerClock, LiveStampJumpsResetTheClock) {
    struct Case {
        const char* what;
        int64_t next;
        bool reset;
    } cases[] = {{"3.4 s later", kS + 3400000, false},
                 {"3.6 s later", kS + 3600000, true},
                 {"1 us earlier", kS - 1, true},
                 {"same stamp", kS, false}};
    for (const Case& c : cases) {
        H264VideoPlayer p(nullptr, &pool);
        p.open();
        p.setLivePlayFlag(true);
        p.setMaxDelayTime(1000);
        MediaFrame f;
        // Two frames go in ahead of the tested one, so that a reset has exactly two to count. The
        // limits are lopsided: over three seconds forwards is accepted, but not one microsecond
        // backwards.
        for (int64_t stamp : {kS, kS, c.next}) {
            videoFrame(f, kPayload, sizeof kPayload, kUndecodable, true, 0, stamp);
            p.inputFrame(&f);
        }
        // A reset re-anchors on the frame that caused it, with the frames
        // queued before it to be shown at once.
        EXPECT_EQ(p.clock().anchorStamp(), c.reset ? c.next : kS) << c.what;
        EXPECT_EQ(p.skipCounter(), c.reset ? 2 : 0) << c.what;
    }
}

TEST_F(PlayerClock, BrokenFrameRunResetsOnlyH26xAtRateOne) {
    struct Case {
        int codec;
        float rate;
        bool reset;
    } cases[] = {{1, 1.0f, true}, {8, 1.0f, true}, {2, 1.0f, false}, {1, 2.0f, false}};
    for (const Case& c : cases) {
        H264VideoPlayer p(nullptr, &pool);
        p.open();
        p.setLivePlayFlag(true);
        p.setQueueCapacity(100);
        p.setRate(c.rate);
        MediaFrame f;
        // The stamps stay regular: frame 5 comes 80 ms after frame 3, far inside the 3.5 s
        // tolerance, so only the gap in the numbers can cause a reset.
        for (uint32_t n : {1u, 2u, 3u}) {
            videoFrame(f, kPayload, sizeof kPayload, c.codec, true, n, kS + n * 40000);
            p.inputFrame(&f);
        }
        videoFrame(f, kPayload, sizeof kPayload, c.codec, true, 5, kS + 5 * 40000);  // 4 missing
        p.inputFrame(&f);
        EXPECT_EQ(p.clock().anchorStamp() == kS + 5 * 40000, c.reset) << c.codec << " " << c.rate;
    }
}

TEST_F(PlayerClock, FilePlayReanchorsAFrameBeyondTheTolerance) {
    offer(kS);
    offer(kS + 4000000);  // 4 s later: beyond 3.5 s
    player.decodeOneFrame();
    EXPECT_EQ(player.nextFrameDelay(), 0);
    EXPECT_EQ(player.nextFrameDelay(), 0);  // re-anchored: due now
    EXPECT_TRUE(player.clock().anchored());

    // Counted from the new anchor; from the old one this stamp would be 7 s away and refused.
    offer(kS + 4000000 + 3000000);  // 3 s after it: within the tolerance
    player.decodeOneFrame();
    EXPECT_EQ(player.nextFrameDelay(), 3000);
}

TEST_F(PlayerClock, RateScalesDueTimesAndTheTolerance) {
    EXPECT_EQ(player.setRate(2.0f), 0);
    // The period is 1000 divided by the rate, cut to a whole number. Stamp distances are scaled by
    // period / 1000, so 40 ms of stamps become 20 ms of waiting.
    EXPECT_EQ(player.clock().period(), 500);
    offer(kS);
    offer(kS + 40000);
    player.decodeOneFrame();
    EXPECT_EQ(player.nextFrameDelay(), 20);
    offer(kS + 40000 + 4000000);  // 2 s of clock time away at rate 2
    player.decodeOneFrame();
    EXPECT_EQ(player.nextFrameDelay(), 0);  // beyond 3.5 s / 2: re-anchored

    // getRate reports even a refused rate, while the period stays at the last accepted one, so the
    // two can disagree.
    for (float refused : {0.0f, 0.01f, 40.0f, -1.0f}) {
        player.setRate(refused);
        EXPECT_EQ(player.clock().period(), 500) << refused;
        float stored = 1;
        player.getRate(&stored);
        EXPECT_EQ(stored, refused);
    }
    player.setRate(3.0f);
    EXPECT_EQ(player.clock().period(), 333);
}

TEST_F(PlayerClock, RateZeroKeepsThePeriodAndTheWholeTolerance) {
    struct Case {
        float rate;
        int delay;
    } cases[] = {{0.0f, 1998}, {3.0f, 0}};  // 2 s away: inside 3.5 s, beyond 3.5 s / 3
    for (const Case& c : cases) {
        H264VideoPlayer p(nullptr, &pool);
        p.open();
        p.setQueueCapacity(10);
        // Gives the rate 0 case a period to keep. Six seconds of stamps × 333 / 1000 are 1998 ms:
        // rate 0 holds them against the undivided 3500 ms and waits, rate 3 against about 1167 ms
        // and re-anchors.
        p.setRate(3.0f);
        p.setRate(c.rate);
        EXPECT_EQ(p.clock().period(), 333);
        MediaFrame f;
        videoFrame(f, kPayload, sizeof kPayload, kUndecodable, true, 0, kS);
        p.inputFrame(&f);
        videoFrame(f, kPayload, sizeof kPayload, kUndecodable, true, 0, kS + 6000000);
        p.inputFrame(&f);
        p.decodeOneFrame();
        EXPECT_EQ(p.nextFrameDelay(), c.delay) << c.rate;
    }
}

TEST_F(PlayerClock, PauseKeepsQueuedFramesAsFarFromDue) {
    offer(kS);
    offer(kS + 400000);
    player.decodeOneFrame();
    ASSERT_EQ(player.nextFrameDelay(), 400);
    player.pause();
    // Time spent paused must not count: if the due times did not move with it, the frame would be
    // 4.6 s overdue and the answer 0.
    time.advanceMs(5000);
    player.play();
    EXPECT_FALSE(player.isPaused());
    EXPECT_EQ(player.nextFrameDelay(), 400);
}

TEST_F(PlayerClock, ReverseStampsAreMirroredAroundTheAnchor) {
    // A stamp 40 ms below the anchor is now read as 40 ms above it, so falling stamps still give a
    // wait.
    player.setUseReverseTimestampForVideo(true);
    offer(kS);
    offer(kS - 40000);
    player.decodeOneFrame();
    EXPECT_EQ(player.nextFrameDelay(), 40);
}

TEST_F(PlayerClock, LateLiveFramesGrowTheLatencyUpToTheMaximumDelay) {
    struct Case {
        unsigned maxDelay;
        int64_t latency;
    } cases[] = {{1000, 119000}, {100, 100000}};
    for (const Case& c : cases) {
        ManualClockScope t(5000000000);
        H264VideoPlayer p(nullptr, &pool);
        p.open();
        p.setLivePlayFlag(true);
        p.setMaxDelayTime(c.maxDelay);
        MediaFrame f;
        // Measured from the first frame, the second arrives 190 - 40 = 150 ms late and the third
        // 199 - 80 = 119 ms. The expected latency is the third's lateness, cut to 100 ms where the
        // maximum is smaller.
        const struct { int64_t at, stamp; } arrivals[] = {{0, 0}, {190000, 40000}, {199000, 80000}};
        for (const auto& a : arrivals) {
            t.clock.Set(5000000000 + a.at);
            videoFrame(f, kPayload, sizeof kPayload, kUndecodable, true, 0, kS + a.stamp);
            p.inputFrame(&f);
        }
        EXPECT_EQ(p.latency(), c.latency) << c.maxDelay;
        EXPECT_EQ(p.clock().latency(), c.latency) << c.maxDelay;
    }
}

TEST_F(PlayerClock, LiveStallResetsAndCatchesUpAtEvenSteps) {
    goLive();
    // Two late frames give 119 ms of latency (see above), then three more.
    const int64_t start = time.now();
    const struct {
        int64_t at, stamp;
    } arrivals[] = {{0, 0},           {190000, 40000},  {199000, 80000},
                    {200000, 120000}, {201000, 160000}, {202000, 200000}};
    for (const auto& a : arrivals) {
        time.clock.Set(start + a.at);
        offer(kS + a.stamp);
    }
    ASSERT_EQ(player.latency(), 119000);
    for (int i = 0; i < 3; ++i) {
        player.decodeOneFrame();
    }
    time.advanceMs(5000);  // the decoder stalled: the head is far overdue
    // The reset happens inside this call, so the checks below must follow it. It drops the anchor,
    // counts the three frames still queued and spreads the 119 ms of latency over them.
    EXPECT_EQ(player.nextFrameDelay(), 0);
    EXPECT_FALSE(player.clock().anchored());
    EXPECT_EQ(player.skipCounter(), 3);
    EXPECT_EQ(player.frameInterval(), 119 / 3);
    player.decodeOneFrame();
    EXPECT_EQ(player.nextFrameDelay(), 39);  // paced by the interval
    time.advanceMs(39);
    EXPECT_EQ(player.nextFrameDelay(), 0);
    player.decodeOneFrame();
    player.decodeOneFrame();
    EXPECT_EQ(player.skipCounter(), 0);
    offer(kS + 240000);
    player.decodeOneFrame();  // found below 1: the interval goes back to 20 ms
    EXPECT_EQ(player.frameInterval(), 20);
}

TEST_F(PlayerClock, LiveDelayChangesLowerLatencyAndGrowQueueAndSmoothing) {
    goLive(1000);
    const int64_t start = time.now();
    const struct { int64_t at, stamp; } arrivals[] = {{0, 0}, {190000, 40000}, {199000, 80000}};
    for (const auto& a : arrivals) {
        time.clock.Set(start + a.at);
        offer(kS + a.stamp);
    }
    ASSERT_EQ(player.latency(), 119000);
    player.setLivePlayFlag(true);  // live again: capacity 10
    player.setMaxDelayTime(50);
    EXPECT_EQ(player.latency(), 50000);
    EXPECT_EQ(player.clock().latency(), 50000);
    EXPECT_EQ(player.queueCapacity(), 13);  // 10 / 30 × 1000 = 0 < 450: 50 × 270 / 1000
    // The check now gives 90 / 30 × 1000 = 3000 against nine times the delay. At 2000 ms that
    // bound is 18000, so the capacity grows to 2000 × 270 / 1000 = 540.
    player.setQueueCapacity(90);
    player.setMaxDelayTime(300);
    EXPECT_EQ(player.queueCapacity(), 90);  // 3000 is not below 2700
    player.setMaxDelayTime(2000);
    EXPECT_EQ(player.queueCapacity(), 540);
    EXPECT_EQ(player.clock().smoothingDepth(), 30);
    EXPECT_EQ(player.latency(), 50000);  // a larger maximum does not raise it
}

}  // namespace
