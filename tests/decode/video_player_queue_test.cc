/*
 * These tests check which frames the player's queue accepts, drops or refuses, and how its
 * capacity is set. Each frame carries a codec number that the player does not decode, so a pop
 * removes it without a picture and no render is needed. Capacity, auto-clear and the wait for a
 * key frame are state kept in the player, so the order of calls within a test matters. Counting
 * the queued frames also empties the queue.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "player/decode/decoder_thread_pool.h"
#include "player/decode/h264_video_player.h"
#include "player/engine/player_result.h"
#include "tests/decode/player_fakes.h"

namespace {

using decode_test::videoFrame;

constexpr int kUndecodable = 3;
const uint8_t kPayload[] = {0, 0, 0, 1, 0x65, 1, 2, 3};

class PlayerQueue : public testing::Test {
protected:
    PlayerQueue() : player(nullptr, &pool) { player.open(); }

    // A result of 0 does not prove that the frame was queued, since dropped frames return 0 as
    // well. Tests have to look at the queue to tell the two apart.
    int offer(bool key, uint32_t number = 0, int rate = 25) {
        MediaFrame f;
        videoFrame(f, kPayload, sizeof kPayload, kUndecodable, key, number, 0, 176, 100, rate);
        return player.inputFrame(&f);
    }
    // Counts by popping, so the queue is empty afterwards. The count is complete because these
    // frames make decodeOneFrame return false.
    int queued() {
        int n = 0;
        while (!player.isQueueEmpty() && player.decodeOneFrame() == false) {
            ++n;
        }
        return n;
    }

    DecoderThreadPool pool{1};
    H264VideoPlayer player;
};

TEST_F(PlayerQueue, NothingIsKeptBeforeOpenOrAfterClose) {
    H264VideoPlayer closed(nullptr, &pool);
    MediaFrame f;
    videoFrame(f, kPayload, sizeof kPayload, kUndecodable, true, 1, 0);
    // A player that is not open takes the frame without an error but keeps nothing.
    EXPECT_EQ(closed.inputFrame(&f), 0);
    EXPECT_TRUE(closed.isQueueEmpty());
    EXPECT_EQ(player.inputFrame(nullptr), OLV_PLAYER_NULL_POINTER);
    player.close();
    EXPECT_EQ(player.inputFrame(&f), 0);
    EXPECT_TRUE(player.isQueueEmpty());
}

TEST_F(PlayerQueue, AfterAClearInterFramesWaitForAKeyFrame) {
    player.setQueueCapacity(50);
    // The clear arms the drop even though the queue was already empty.
    EXPECT_EQ(player.clearVideoQueue(), 1);
    EXPECT_EQ(offer(false), 0);
    EXPECT_EQ(offer(false), 0);
    EXPECT_TRUE(player.isQueueEmpty());
    EXPECT_EQ(offer(true), 0);
    EXPECT_EQ(offer(false), 0);
    EXPECT_EQ(queued(), 2);
    // A key frame offered first is queued and disarms the drop.
    player.clearVideoQueue();
    EXPECT_EQ(offer(true), 0);
    EXPECT_EQ(offer(false), 0);
    EXPECT_EQ(queued(), 2);
}

TEST_F(PlayerQueue, AFullQueueArmsTheDropWhenAutoClearIsOn) {
    player.setQueueCapacity(10);
    player.setAutoClearQueueFlag(true);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(offer(i == 0), 0);
    }
    EXPECT_EQ(player.isQueueFull(), 1);
    // The refused frame is what arms the drop; filling the queue to exactly ten does not.
    EXPECT_EQ(offer(false), OLV_PLAYER_QUEUE_FULL);
    player.decodeOneFrame();     // room again
    EXPECT_EQ(offer(false), 0);  // dropped
    EXPECT_EQ(offer(false), 0);  // still dropped: no key frame yet
    // Ten were queued and one was popped; the two frames offered since then left no trace.
    EXPECT_EQ(queued(), 9);
    EXPECT_EQ(offer(true), 0);
    EXPECT_EQ(queued(), 1);

    player.setAutoClearQueueFlag(false);
    player.setQueueCapacity(2);
    offer(true);
    offer(false);
    EXPECT_EQ(offer(false), OLV_PLAYER_QUEUE_FULL);
    player.decodeOneFrame();
    EXPECT_EQ(offer(false), 0);
    // One frame was left after the pop and the new one joins it, although it is no key frame.
    EXPECT_EQ(queued(), 2);  // without auto-clear nothing is dropped
}

TEST_F(PlayerQueue, CapacityFollowsTheMaximumDelayOutsideLivePlay) {
    struct Case {
        unsigned delay;
        int rate;
        int capacity;
    } cases[] = {{2000, 25, 50}, {1000, 0, 25}, {10, 25, 2}, {8000, 30, 150}, {400, 12, 4}};
    for (const Case& c : cases) {
        player.setMaxDelayTime(c.delay);
        EXPECT_EQ(player.queueCapacity(), 2) << "resized only by the next frame";
        offer(true, 0, c.rate);
        EXPECT_EQ(player.queueCapacity(), c.capacity) << c.delay << " ms at " << c.rate;
        // Back to 2, so the next round can show that setting the delay alone changes nothing.
        player.setQueueCapacity(2);
    }
    unsigned stored = 0;
    player.setMaxDelayTime(8000);
    player.getMaxDelayTime(&stored);
    EXPECT_EQ(stored, 5000u);
}

TEST_F(PlayerQueue, SmallerCapacityEmptiesTheQueue) {
    player.setQueueCapacity(20);
    for (int i = 0; i < 5; ++i) {
        offer(true);
    }
    // Growing keeps the five frames already queued.
    EXPECT_EQ(player.setQueueCapacity(30), 30u);
    EXPECT_EQ(queued(), 5);
    for (int i = 0; i < 5; ++i) {
        offer(true);
    }
    // The request is raised to the minimum of 2, and as this is below the current 30 the queued
    // frames are discarded.
    EXPECT_EQ(player.setQueueCapacity(1), 2u);
    EXPECT_TRUE(player.isQueueEmpty());
    EXPECT_EQ(player.setQueueCapacity(400000), 300000u);
}

TEST_F(PlayerQueue, LiveFlagSetsTheCapacityAndAutoClear) {
    player.setLivePlayFlag(true);
    EXPECT_EQ(player.queueCapacity(), 90);
    bool live = false;
    player.getLivePlayFlag(&live);
    EXPECT_TRUE(live);
    // Setting the flag again while it is already on gives 10, not the 90 of the first call.
    player.setLivePlayFlag(true);
    EXPECT_EQ(player.queueCapacity(), 10);
    for (int i = 0; i < 10; ++i) {
        offer(true);
    }
    EXPECT_EQ(offer(false), OLV_PLAYER_QUEUE_FULL);
    player.decodeOneFrame();
    EXPECT_EQ(offer(false), 0);
    EXPECT_EQ(queued(), 9);  // auto-clear came with live play
    player.setLivePlayFlag(false);
    // Leaving live play does not restore an earlier capacity.
    EXPECT_EQ(player.queueCapacity(), 10);
}

TEST_F(PlayerQueue, TheCopyOwnsItsPayload) {
    // The caller's buffer is gone before the decoder thread pops the frame.
    player.setQueueCapacity(4);
    // A heap buffer is used because kPayload lives as long as the program and would hide a player
    // that kept only the pointer.
    auto data = std::make_unique<uint8_t[]>(sizeof kPayload);
    std::copy(kPayload, kPayload + sizeof kPayload, data.get());
    MediaFrame f;
    videoFrame(f, data.get(), sizeof kPayload, kUndecodable, true, 1, 0);
    ASSERT_EQ(player.inputFrame(&f), 0);
    data.reset();
    EXPECT_FALSE(player.decodeOneFrame());  // popped and dropped undecoded
    EXPECT_TRUE(player.isQueueEmpty());
}

}  // namespace
