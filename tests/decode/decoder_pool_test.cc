/*
 * Checks the scheduling of players on decoder threads at three levels: the pure sorting and
 * waiting rules, single passes of a DecoderThread, and a DecoderThreadPool with real threads. The
 * pass tests call schedule() on the test's own thread with a FakeWaiter that records each wait, so
 * they need no real time. Fake players write their calls to a shared log, whose order shows whom
 * the pass served and when. The pool tests look at player counts and running threads instead.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/event.h"
#include "player/decode/decoder_thread.h"
#include "player/decode/decoder_thread_pool.h"
#include "player/decode/schedule_plan.h"
#include "player/decode/scheduled_player.h"
#include "tests/decode/player_fakes.h"

namespace {

using decode_test::eventually;
using decode_test::FakeWaiter;

// Each entry holds a player number, its due time and whether it is paused. An entry with a due
// time of -1 is dropped from the order, and equal due times must keep their list order, so the
// sort has to be stable. In the paused case 98 and 100 lie within five milliseconds, yet the group
// still ends at 98.
TEST(SchedulePlan, GroupsPlayersDueWithinFiveMilliseconds) {
    using schedule::Entry;
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::vector<int> order;
        int last;
        int ms;
    } cases[] = {
        {"0, 3, 12", {{0, 0, false}, {1, 3, false}, {2, 12, false}}, {0, 1, 2}, 3, 8},
        {"10, 13", {{0, 13, false}, {1, 10, false}}, {1, 0}, 13, 8},
        {"10, 20", {{0, 10, false}, {1, 20, false}}, {0, 1}, 10, 10},
        {"due now only", {{0, 0, false}, {1, 0, false}}, {0, 1}, 0, 0},
        {"empty queues", {{0, -1, false}, {1, 7, false}}, {1}, 7, 7},
        {"paused ends the group", {{0, 100, true}, {1, 98, false}}, {1, 0}, 98, 98},
        {"equal dues keep list order",
         {{0, 4, false}, {1, 4, false}, {2, 4, false}},
         {0, 1, 2},
         4,
         -6},
    };
    for (const Case& c : cases) {
        const auto sorted = schedule::sortByDue(c.entries);
        std::vector<int> order;
        for (const Entry& e : sorted) {
            order.push_back(e.player);
        }
        EXPECT_EQ(order, c.order) << c.what;
        const schedule::Wait wait = schedule::waitFor(sorted);
        EXPECT_EQ(wait.last, c.last) << c.what;
        EXPECT_EQ(wait.ms, c.ms) << c.what;
    }
}

// A player whose state the test sets; it logs what the pass does with it.
class FakePlayer : public ScheduledPlayer {
public:
    // The log is held by reference, so it has to outlive the player.
    FakePlayer(std::string name, std::vector<std::string>& log)
        : name_(std::move(name)), log_(log) {}

    bool isPaused() const override { return paused; }
    bool isQueueEmpty() const override { return due < 0; }
    platform::Event& frameArrivedEvent() override { return arrived; }
    int nextFrameDelay() override { return due; }
    bool decodeOneFrame() override {
        log_.push_back("decode " + name_);
        // The entry is written before the callback runs, so the log shows the decode even when the
        // callback removes players.
        if (onDecode) {
            onDecode();
        }
        return decodes;
    }
    int playOneFrame() override {
        log_.push_back("play " + name_);
        return 0;
    }
    void redrawPaused() override { log_.push_back("redraw " + name_); }

    bool paused = false;
    // A negative due time stands for an empty queue, so a new fake is idle until a test sets this.
    int due = -1;
    bool decodes = true;
    std::function<void()> onDecode;
    platform::Event arrived{platform::ResetPolicy::kAuto, false};

private:
    std::string name_;
    std::vector<std::string>& log_;
};

// One pass at a time on the test's thread, with recorded waits.
class Pass : public testing::Test {
protected:
    FakePlayer& player(int due, bool paused = false) {
        // The name is built before the vector grows, so the first player is A, the second B.
        players.push_back(std::make_unique<FakePlayer>(std::string(1, 'A' + players.size()), log));
        players.back()->due = due;
        players.back()->paused = paused;
        thread.add(players.back().get());
        // The reference stays valid when more players are added, because the vector moves only the
        // pointers.
        return *players.back();
    }
    std::vector<uint32_t> waitMs() const {
        std::vector<uint32_t> ms;
        for (const auto& w : waiter.waits) {
            ms.push_back(w.ms);
        }
        return ms;
    }

    std::vector<std::string> log;
    FakeWaiter waiter;
    DecoderThread thread{waiter};
    std::vector<std::unique_ptr<FakePlayer>> players;
};

TEST_F(Pass, IdlePlayersAreWaitedOnFor20Ms) {
    player(-1);
    player(-1);
    thread.schedule();
    ASSERT_EQ(waiter.waits.size(), 1u);
    EXPECT_EQ(waiter.waits[0].ms, 20u);
    EXPECT_EQ(waiter.waits[0].count, 3u);  // two frame-arrived events and the wake-up
    EXPECT_TRUE(log.empty());
}

// B is due only three milliseconds after A, but a player due now is not held back for it: A is
// served at once and B is left for a later pass.
TEST_F(Pass, OnlyPlayersDueNowAreServedWhenOthersWaitLonger) {
    player(0);
    player(3);
    player(12);
    thread.schedule();
    EXPECT_TRUE(waiter.waits.empty());
    EXPECT_EQ(log, (std::vector<std::string>{"decode A", "play A"}));
}

// The wait is 8 rather than 10: the later due time, 13, less five milliseconds. Both players are
// then served in due order, so B comes first although it was added second.
TEST_F(Pass, PlayersDueTogetherShareOneEarlierWakeUp) {
    player(13);
    player(10);
    thread.schedule();
    EXPECT_EQ(waitMs(), (std::vector<uint32_t>{8}));
    EXPECT_EQ(log, (std::vector<std::string>{"decode B", "play B", "decode A", "play A"}));
}

TEST_F(Pass, APlayerDueLaterWaitsForTheNextPass) {
    player(10).decodes = false;
    player(20);
    thread.schedule();
    EXPECT_EQ(waitMs(), (std::vector<uint32_t>{10}));
    EXPECT_EQ(log, (std::vector<std::string>{"decode A"}));  // nothing to draw: no play
}

// The wait is set for B's 200 milliseconds, but the scripted answer 0 ends it early, so B must not
// be served as if its time had come.
TEST_F(Pass, AFrameForAnIdlePlayerEndsTheWait) {
    player(-1);
    player(200);
    waiter.answers = {0};
    thread.schedule();
    EXPECT_EQ(waitMs(), (std::vector<uint32_t>{200}));
    EXPECT_TRUE(log.empty());
}

// The count of 1 is the wake-up alone: paused players add no frame-arrived event, unlike the idle
// ones above.
TEST_F(Pass, AllPausedSleepThenRedraw) {
    player(100, true);
    player(100, true);
    thread.schedule();
    ASSERT_EQ(waiter.waits.size(), 1u);
    EXPECT_EQ(waiter.waits[0].ms, 100u);
    EXPECT_EQ(waiter.waits[0].count, 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"redraw A", "redraw B"}));
}

// The redraw comes after the active player's work, although the paused player was added first.
TEST_F(Pass, PausedPlayersBesideActiveOnesAreRedrawnWithoutSleeping) {
    player(100, true);
    player(0);
    thread.schedule();
    EXPECT_TRUE(waiter.waits.empty());
    EXPECT_EQ(log, (std::vector<std::string>{"decode B", "play B", "redraw A"}));
}

// The 63 events and the wake-up make 64; the other seven players are left out of this wait.
TEST_F(Pass, AtMost63IdlePlayersAreWaitedOn) {
    for (int i = 0; i < 70; ++i) {
        player(-1);
    }
    thread.schedule();
    ASSERT_EQ(waiter.waits.size(), 1u);
    EXPECT_EQ(waiter.waits[0].count, 64u);
}

// Both players are due now, so B is already part of the pass when A's callback removes it. The
// removal runs on the thread that is executing the pass, so it must not wait for that pass to end.
TEST_F(Pass, APlayerRemovedByACallbackIsNotTouchedAgain) {
    FakePlayer& a = player(0);
    FakePlayer& b = player(0);
    a.onDecode = [&] { thread.remove(&b); };
    thread.schedule();
    EXPECT_EQ(log, (std::vector<std::string>{"decode A", "play A"}));
    EXPECT_EQ(thread.playerCount(), 1u);
}

TEST_F(Pass, WithoutPlayersThePassWaitsOnItsWakeUp) {
    thread.schedule();
    ASSERT_EQ(waiter.waits.size(), 1u);
    EXPECT_EQ(waiter.waits[0].count, 1u);
}

// Players 0 and 2 land on thread 0, players 1 and 3 on thread 1; on a tie the lower thread is
// taken. All of them keep an empty queue, so the two threads have no decode to write to the shared
// log.
TEST(DecoderThreadPool, AssignsPlayersToTheLeastBusyThread) {
    std::vector<std::string> log;
    std::vector<std::unique_ptr<FakePlayer>> players;
    for (int i = 0; i < 5; ++i) {
        players.push_back(std::make_unique<FakePlayer>("p", log));
    }
    DecoderThreadPool pool(2);
    EXPECT_EQ(pool.threadCount(), 2);
    EXPECT_FALSE(pool.isRunning(0));
    pool.addPlayer(players[0].get());
    pool.addPlayer(players[1].get());
    pool.addPlayer(players[2].get());
    EXPECT_EQ(pool.playerCount(0), 2u);
    EXPECT_EQ(pool.playerCount(1), 1u);
    EXPECT_TRUE(pool.addPlayer(players[2].get()));  // added once
    EXPECT_EQ(pool.playerCount(1), 1u);
    pool.addPlayer(players[3].get());
    EXPECT_EQ(pool.playerCount(1), 2u);
    EXPECT_TRUE(pool.isRunning(0));
    EXPECT_TRUE(pool.isRunning(1));

    EXPECT_FALSE(pool.removePlayer(players[4].get()));
    EXPECT_TRUE(pool.removePlayer(players[1].get()));
    EXPECT_TRUE(pool.removePlayer(players[3].get()));  // thread 1's last player
    EXPECT_EQ(pool.playerCount(1), 0u);
    EXPECT_FALSE(pool.isRunning(1));
    EXPECT_TRUE(pool.isRunning(0));
    pool.addPlayer(players[4].get());  // the idle thread starts again
    EXPECT_EQ(pool.playerCount(1), 1u);
    EXPECT_TRUE(pool.isRunning(1));
    for (int i : {4, 0, 2}) {
        EXPECT_TRUE(pool.removePlayer(players[i].get()));
    }
    EXPECT_FALSE(pool.isRunning(0));
    EXPECT_FALSE(pool.isRunning(1));
}

TEST(DecoderThreadPool, RemovalWaitsForThePassAndNeverForItsWaits) {
    // A player due in ten minutes keeps its thread in one long wait; removing
    // another player ends that wait instead of waiting for it.
    std::vector<std::string> log;
    FakePlayer later("later", log);
    later.due = 600000;
    FakePlayer idle("idle", log);
    DecoderThreadPool pool(1);
    pool.addPlayer(&later);
    pool.addPlayer(&idle);
    // Gives the thread time to enter its long wait, so that the removal has a wait to interrupt.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(pool.removePlayer(&idle));
    EXPECT_TRUE(pool.removePlayer(&later));
    EXPECT_FALSE(pool.isRunning(0));
}

TEST(DecoderThreadPool, ACallbackMayStopTheLastPlayerOfItsOwnThread) {
    std::vector<std::string> log;
    DecoderThreadPool pool(1);
    FakePlayer self("self", log);
    self.due = 0;
    std::atomic<bool> removing{false};
    std::atomic<bool> removed{false};
    self.onDecode = [&] {
        // exchange returns the earlier value, so only the first decode removes the player. A
        // second removal would find no player, return false and fail the expectation.
        if (!removing.exchange(true)) {
            // This runs on the pool's own thread, so removing its last player must not join that
            // thread, which would wait for itself.
            EXPECT_TRUE(pool.removePlayer(&self));
            removed = true;
        }
    };
    pool.addPlayer(&self);
    // The flag is set on the decoder thread and read here, hence the atomic and the polling.
    EXPECT_TRUE(eventually([&] { return removed.load(); }));
    EXPECT_EQ(pool.playerCount(0), 0u);
    // The thread idles; it serves a new player and stops with the pool.
    FakePlayer next("next", log);
    pool.addPlayer(&next);
    pool.removePlayer(&next);
}

// Both calls to instance() must give the same pool, and its size follows processorCount(), which
// stays within 1 to 8.
TEST(DecoderThreadPool, TheProcessPoolHasOneThreadPerProcessor) {
    DecoderThreadPool* pool = DecoderThreadPool::instance();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool, DecoderThreadPool::instance());
    EXPECT_EQ(pool->threadCount(), processorCount());
    EXPECT_GE(processorCount(), 1);
    EXPECT_LE(processorCount(), 8);
}

}  // namespace
