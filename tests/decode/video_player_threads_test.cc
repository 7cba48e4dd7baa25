/*
 * Plays H.264 streams on the threads of a DecoderThreadPool while the test thread feeds them. A
 * test turns stored frames into MediaFrames and queues them with inputFrame; the pool's threads
 * decode them and report pictures to count, which adds them up in an atomic Counter. Because
 * decoding runs beside the test, expected pictures are awaited with eventually, while a count that
 * must not grow is read after stop or after a short sleep. The pool is built before its players,
 * and a player is opened and given its callback before play.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "player/decode/decoder_thread_pool.h"
#include "player/decode/h264_video_player.h"
#include "player/engine/player_result.h"
#include "tests/decode/decode_fixtures.h"
#include "tests/decode/player_fakes.h"

namespace {

using decode_test::eventually;
using decode_test::Stream;
using decode_test::videoFrame;

struct Counter {
    std::atomic<int> pictures{0};
    std::atomic<bool> badSize{false};
};

// Runs on a decoder thread, so it touches only atomics and leaves the verdict to the test thread.
// A planar 4:2:0 picture takes one and a half bytes per pixel: 176 × 144 would be 38016 bytes.
void count(void*, const uint8_t*, int length, const DecodeFrameInfo* info, void* user) {
    auto* c = static_cast<Counter*>(user);
    if (length != info->width * info->height * 3 / 2 || info->width != 176) {
        c->badSize = true;
    }
    ++c->pictures;
}

// Sixteen players on four decoder threads decode the same stream at once,
// fed from this thread while they play; one leaves in the middle.
TEST(PlayersOnThreads, ManyPlayersDecodeEveryFrameAndStopWithoutHanging) {
    Stream s = decode_test::loadStream("h264_baseline.264");
    DecoderThreadPool pool(4);
    constexpr int kPlayers = 16;
    constexpr int kRounds = 3;
    std::vector<std::unique_ptr<H264VideoPlayer>> players;
    // Sized once and never grown, because the players keep the addresses of its elements.
    std::vector<Counter> counters(kPlayers);
    for (int i = 0; i < kPlayers; ++i) {
        players.push_back(std::make_unique<H264VideoPlayer>(nullptr, &pool));
        H264VideoPlayer& p = *players.back();
        p.open();
        p.setQueueCapacity(8);
        p.setUseTimestampForVideo(false);
        p.setDecodeCallBack(nullptr, count, &counters[i]);
        p.play();
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pool.playerCount(i), 4u);
    }
    // Counts on over the rounds, so the repeated stream still carries rising frame numbers.
    uint32_t number = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (size_t f = 0; f < s.frames.size(); ++f) {
            ++number;
            for (int i = 0; i < kPlayers; ++i) {
                if (round == 1 && i == 5 && f == 2) {
                    players[5]->stop();  // leaves while the others play
                }
                if (round >= 1 && i == 5 && f >= 2) {
                    continue;  // nobody serves it now
                }
                MediaFrame frame;
                videoFrame(frame, s.data(s.frames[f]), s.frames[f].size, 1, s.frames[f].key, number,
                           0);
                // A full queue answers -63: offer again, as the file reader does.
                while (players[i]->inputFrame(&frame) == OLV_PLAYER_QUEUE_FULL) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        }
    }
    const int all = kRounds * static_cast<int>(s.frames.size());
    for (int i = 0; i < kPlayers; ++i) {
        if (i == 5) {
            continue;
        }
        EXPECT_TRUE(eventually([&] { return counters[i].pictures.load() == all; }))
            << "player " << i << " got " << counters[i].pictures.load();
        EXPECT_FALSE(counters[i].badSize);
    }
    // Player 5 was offered one round and two frames, short of the three rounds the others got.
    EXPECT_LT(counters[5].pictures.load(), all);
    for (auto& p : players) {
        p->stop();
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(pool.isRunning(i));
    }
    // The players go while the counters they point to still exist; counters is declared later and
    // would otherwise be destroyed first.
    players.clear();
}

// A file player whose next frame is due in three seconds: stop and close
// come back at once and nothing is decoded after them.
TEST(PlayersOnThreads, StopDuringALongWaitReturnsAtOnce) {
    Stream s = decode_test::loadStream("h264_baseline.264");
    DecoderThreadPool pool(1);
    Counter counter;
    auto player = std::make_unique<H264VideoPlayer>(nullptr, &pool);
    player->open();
    player->setQueueCapacity(10);
    player->setDecodeCallBack(nullptr, count, &counter);
    // The timestamps are 0 and 3000000, and timestamp mode is not switched off here, so the second
    // frame has to wait.
    for (int i = 0; i < 2; ++i) {
        MediaFrame frame;
        videoFrame(frame, s.data(s.frames[i]), s.frames[i].size, 1, s.frames[i].key, i + 1,
                   i * 3000000);
        player->inputFrame(&frame);
    }
    player->play();
    // Once the first picture is counted, only the frame with the distant due time is left.
    ASSERT_TRUE(eventually([&] { return counter.pictures.load() == 1; }));
    player->stop();
    EXPECT_FALSE(pool.isRunning(0));
    player->close();
    EXPECT_EQ(counter.pictures.load(), 1);
    player.reset();
}

// A paused player stays with its thread and is redrawn; play resumes it.
TEST(PlayersOnThreads, PausedPlayersKeepTheirThread) {
    Stream s = decode_test::loadStream("h264_baseline.264");
    DecoderThreadPool pool(1);
    Counter counter;
    auto* render = new decode_test::FakeRender;
    decode_test::FakeWindow window;
    H264VideoPlayer player(std::unique_ptr<IVideoRender>(render), &pool);
    player.open();
    player.setQueueCapacity(10);
    player.setUseTimestampForVideo(false);
    player.setDisplayWindow(&window, 0, 0, 320, 240);
    player.setDecodeCallBack(nullptr, count, &counter);
    player.play();
    player.pause();
    MediaFrame frame;
    videoFrame(frame, s.data(s.frames[0]), s.frames[0].size, 1, true, 1, 0);
    player.inputFrame(&frame);
    // A picture that must not come cannot be awaited, so the thread gets 50 ms in which it has to
    // leave the queued frame alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(counter.pictures.load(), 0);
    EXPECT_EQ(pool.playerCount(0), 1u);
    player.play();
    EXPECT_TRUE(eventually([&] { return counter.pictures.load() == 1; }));
    player.pause();
    player.stop();
}

}  // namespace
