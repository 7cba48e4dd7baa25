// Replay and download reading against the simulator's recordings: frames in
// order with their progress, end notices, a tolerated failed read, retries
// while the player's queue is full, the pushed fallback, chained downloads on
// one thread, the two readers kept apart, an empty range, pausing without
// losing frames, and stops that return while a read is in flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "control/base/date_time_span.h"
#include "control/session/session_registry.h"
#include "platform/base/event.h"
#include "tests/control/session/session_fixture.h"

namespace control_test {
namespace {

using devicesim::Json;

constexpr int kFrames = 50;  // two seconds at 25 frames a second

NetRecordTime RecordTime(int hour, int minute, int second) {
    NetRecordTime time{};
    time.year = 2026 - 1900;
    time.month = 1;
    time.day = 5;
    time.clock = static_cast<uint32_t>(hour | minute << 8 | second << 16);
    return time;
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// A recording of kFrames frames from hh:mm:00 on channel 0, stream 1.
Json Item(int hour, int minute) {
    char begin[32];
    std::snprintf(begin, sizeof begin, "2026-01-05 %02d:%02d:00", hour, minute);
    return Json::Object(
        {{"channel", 0},
         {"stream", 1},
         {"type", 1},
         {"begin", begin},
         {"source", Json::Object({{"pattern", Json::Object({{"count", kFrames}})}})}});
}

// Frame numbers of delivered frames (the number in the frame header).
std::vector<uint32_t> Numbers(const std::vector<Delivered>& frames) {
    std::vector<uint32_t> numbers;
    for (const Delivered& d : frames) {
        numbers.push_back(U32(d.frame, 4));
    }
    return numbers;
}

std::vector<uint32_t> Range(uint32_t first, uint32_t count) {
    std::vector<uint32_t> numbers(count);
    for (uint32_t i = 0; i < count; ++i) {
        numbers[i] = first + i;
    }
    return numbers;
}

size_t CountIf(const std::vector<Delivered>& d, Delivered::Slot slot, int a = -1) {
    return std::count_if(d.begin(), d.end(),
                         [&](const Delivered& x) { return x.slot == slot && (a < 0 || x.a == a); });
}

class ReplayReadingTest : public ControlSimTest {
protected:
    void SetUp() override {
        ControlSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        Expect(sim().Call("set_catalogue",
                          Json::Object({{"items", Json::Array({Item(10, 0), Item(11, 0)})}})));
        first_ = std::make_unique<TestConsumer>();
        second_ = std::make_unique<TestConsumer>();
        session_ = LoggedInSession({first_.get(), second_.get()});
        ASSERT_EQ(session_->OpenReplay(), 0);
        EXPECT_EQ(session_->OpenReplay(), 0);  // already open
    }
    void TearDown() override {
        session_.reset();
        ControlSimTest::TearDown();
        first_.reset();
        second_.reset();
    }

    // Both consumers got their end notice of that reading count times.
    bool WaitReadEnds(int which, size_t count) {
        for (TestConsumer* c : {first_.get(), second_.get()}) {
            if (!c->WaitDeliveries([&](const std::vector<Delivered>& d) {
                    return CountIf(d, Delivered::kReadEnd, which) >= count;
                })) {
                return false;
            }
        }
        return true;
    }

    // The device never answers frame reads; the library waits longer than the test may run.
    void StallReads() {
        SetHandler(Json::Object({{"command", 611}, {"action", "none"}}));
        OLVNET_SetRunParam(-1, 600000, 1);
    }

    std::unique_ptr<TestConsumer> first_;
    std::unique_ptr<TestConsumer> second_;
    std::shared_ptr<CDeviceObj> session_;
    CSessionReplay& replay() { return session_->Replay(); }
};

TEST_F(ReplayReadingTest, PlaybackDeliversFramesInOrderToTheFirstConsumerWithProgress) {
    const NetRecordTime begin = RecordTime(10, 0, 0);
    const NetRecordTime end = RecordTime(10, 0, 2);
    ASSERT_EQ(replay().PlayFile(0, begin, end, 3), 0);
    ASSERT_TRUE(WaitReadEnds(CConsumer::kReadEndPlayback, 1));
    const auto frames = first_->Deliveries(Delivered::kReplay);
    EXPECT_EQ(Numbers(frames), Range(0, kFrames));
    const uint32_t first_ms = U32(frames[0].frame, 8);
    for (const Delivered& d : frames) {
        EXPECT_EQ(d.a, 1);  // read frames
        // Milliseconds since the first frame, in percent of the two-second range.
        EXPECT_EQ(d.b, static_cast<int>((U32(d.frame, 8) - first_ms) * 100 / 2000));
    }
    EXPECT_EQ(frames.back().b, 98);
    EXPECT_EQ(second_->CountOf(Delivered::kReplay), 0u);  // one control shows a playback
    EXPECT_EQ(first_->CountOf(Delivered::kReadEnd), 1u);
    const auto play = FromClient(610);
    EXPECT_EQ(play[0]["decoded"]["stream"].AsInt(), 1);
    EXPECT_EQ(play[0]["decoded"]["type"].AsInt(), 1);
    EXPECT_EQ(play[0]["decoded"]["source"].AsInt(), 3);
    EXPECT_EQ(play[0]["decoded"]["begin"].AsString(), "2026-01-05 10:00:00");
    EXPECT_TRUE(Logged(601).empty());
    ExpectNoViolations();
}

TEST_F(ReplayReadingTest, OneFailedReadIsToleratedAndAFullQueueRetriesTheFrame) {
    // The first read fails (the device used frame 0 for that answer); the
    // consumer's queue is full for the first offer of frame 1 and two retries.
    SetHandler(
        Json::Object({{"command", 611}, {"result", 0x80008f0c}, {"times", 1}, {"payload", ""}}));
    first_->QueueReplayAnswers({-63, -63, -63, 0});
    ASSERT_EQ(replay().PlayFile(0, RecordTime(10, 0, 0), RecordTime(10, 0, 2), 0), 0);
    ASSERT_TRUE(WaitReadEnds(CConsumer::kReadEndPlayback, 1));
    const auto frames = first_->Deliveries(Delivered::kReplay);
    std::vector<uint32_t> expected = {1, 1, 1};
    const auto rest = Range(1, kFrames - 1);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(frames[0].channel_count, -63);  // what the consumer answered
    EXPECT_EQ(frames[3].channel_count, 0);
    EXPECT_EQ(Numbers(frames), expected);  // frame 1 offered four times, then the rest
    EXPECT_EQ(first_->CountOf(Delivered::kReadEnd), 1u);
}

TEST_F(ReplayReadingTest, AStopDuringRetriesReturnsWithoutAnEndNotice) {
    std::vector<int> full(1000, -63);
    first_->QueueReplayAnswers(full);
    ASSERT_EQ(replay().PlayFile(0, RecordTime(10, 0, 0), RecordTime(10, 0, 2), 0), 0);
    ASSERT_TRUE(first_->WaitDeliveries(
        [](const std::vector<Delivered>& d) { return CountIf(d, Delivered::kReplay) >= 3; }));
    EXPECT_EQ(replay().StopFile(), 0);  // the retries would otherwise go on for 15 s
    FromClient(603);
    EXPECT_EQ(first_->CountOf(Delivered::kReadEnd), 0u);
    const size_t offered = first_->CountOf(Delivered::kReplay);
    EXPECT_LT(offered, 100u);
    // Stopped means stopped: a new playback starts afresh.
    first_->QueueReplayAnswers({});
    ASSERT_EQ(replay().PlayFile(0, RecordTime(11, 0, 0), RecordTime(11, 0, 2), 0), 0);
    ASSERT_TRUE(WaitReadEnds(CConsumer::kReadEndPlayback, 1));
    EXPECT_EQ(first_->CountOf(Delivered::kReplay), offered + kFrames);
}

TEST_F(ReplayReadingTest, ADeviceRefusingThePulledFormPushesTheFrames) {
    SetKnobs(Json::Object({{"role", "replay"}}),
             Json::Object({{"replay_play", Json::Object({{"refuse_ex", 0x80008f0c}})}}));
    EXPECT_EQ(replay().PlayFile(0, RecordTime(10, 0, 0), RecordTime(10, 0, 2), 0),
              static_cast<int>(0x80008f0c));
    ASSERT_TRUE(first_->WaitDeliveries([](const std::vector<Delivered>& d) {
        return CountIf(d, Delivered::kReplay) >= static_cast<size_t>(kFrames);
    }));
    const auto frames = first_->Deliveries(Delivered::kReplay);
    EXPECT_EQ(Numbers(frames), Range(0, kFrames));
    EXPECT_EQ(frames.back().b, 100);  // the device's own percentage
    FromClient(601);
    EXPECT_TRUE(Logged(611).empty());  // no reader
    EXPECT_EQ(second_->CountOf(Delivered::kReplay), 0u);
    // The device's end notice reaches the controls as event 23.
    ASSERT_TRUE(WaitSessionEvent(*first_, NETEVENT_REPLAY_NOTICE));
}

TEST_F(ReplayReadingTest, ADownloadChainedFromItsEndNoticeKeepsItsThread) {
    int chained = 0;
    first_->on_read_end = [&](int which) {
        if (which == CConsumer::kReadEndDownload && chained++ == 0) {
            EXPECT_EQ(replay().StartDownload(0, RecordTime(11, 0, 0), RecordTime(11, 0, 2), 0), 0);
        }
    };
    ASSERT_EQ(replay().StartDownload(0, RecordTime(10, 0, 0), RecordTime(10, 0, 2), 0), 0);
    ASSERT_TRUE(WaitReadEnds(CConsumer::kReadEndDownload, 2));
    for (TestConsumer* c : {first_.get(), second_.get()}) {
        const auto frames = c->Deliveries(Delivered::kDownload);
        ASSERT_EQ(frames.size(), 2u * kFrames);
        const std::vector<uint32_t> numbers = Numbers(frames);
        EXPECT_EQ(std::vector<uint32_t>(numbers.begin(), numbers.begin() + kFrames),
                  Range(0, kFrames));
        for (const Delivered& d : frames) {
            EXPECT_EQ(d.thread, frames[0].thread);  // one thread for both downloads
            EXPECT_EQ(d.a, 1);
        }
        EXPECT_EQ(frames[kFrames - 1].b, 98);
        EXPECT_EQ(c->CountOf(Delivered::kReadEnd), 2u);
        EXPECT_EQ(c->CountOf(Delivered::kReplay), 0u);
    }
    EXPECT_EQ(Logged(610).size(), 2u);
}

TEST_F(ReplayReadingTest, PlaybackAndDownloadNeverReadTogether) {
    const NetRecordTime begin = RecordTime(10, 0, 0);
    const NetRecordTime end = RecordTime(10, 0, 2);
    ASSERT_EQ(replay().PlayFile(0, begin, end, 0), 0);
    ASSERT_TRUE(first_->WaitDeliveries(
        [](const std::vector<Delivered>& d) { return CountIf(d, Delivered::kReplay) >= 3; }));
    EXPECT_EQ(replay().StartDownload(0, begin, end, 0), NETERR_BUSY);
    EXPECT_EQ(replay().PauseFile(true), 0);  // a paused playback still holds the connection
    EXPECT_EQ(replay().StartDownload(0, begin, end, 0), NETERR_BUSY);
    EXPECT_EQ(replay().StopFile(), 0);
    StallReads();  // the download stays inside its first read
    ASSERT_EQ(replay().StartDownload(0, begin, end, 0), 0);
    FromClient(611, 1, Json::Object({{"since", Logged(610).back()["seq"].AsInt()}}));
    EXPECT_EQ(replay().PlayFile(0, begin, end, 0), NETERR_BUSY);
    EXPECT_EQ(Logged(610).size(), 2u);             // the refused calls never reached the device
    EXPECT_EQ(session_->StopPreview(-1, -1), -1);  // closing ends the stalled read
    EXPECT_EQ(first_->CountOf(Delivered::kReadEnd), 0u);
}

TEST_F(ReplayReadingTest, AnEmptyRangeReportsNoProgress) {
    const NetRecordTime at = RecordTime(10, 0, 1);
    ASSERT_EQ(replay().PlayFile(0, at, at, 0), 0);
    ASSERT_TRUE(WaitReadEnds(CConsumer::kReadEndPlayback, 1));
    const auto frames = first_->Deliveries(Delivered::kReplay);
    ASSERT_EQ(frames.size(), 25u);  // the frames of that one second
    for (const Delivered& d : frames) {
        EXPECT_EQ(d.b, 0);
    }
    VELDRA::CVDateTime a = CSessionReplay::ToDateTime(at);
    EXPECT_EQ(CSessionReplay::Percentage(5000, 1000, a, a), 0);
    VELDRA::CVDateTime later = CSessionReplay::ToDateTime(RecordTime(10, 1, 0));
    EXPECT_EQ(CSessionReplay::Percentage(40000, 10000, a, later), 50);
    EXPECT_EQ(CSessionReplay::Percentage(40000, 10000, later, a), 0);  // reversed
}

TEST_F(ReplayReadingTest, PauseAndResumeLoseNoFrame) {
    ASSERT_EQ(replay().PlayFile(0, RecordTime(10, 0, 0), RecordTime(10, 0, 2), 0), 0);
    ASSERT_TRUE(first_->WaitDeliveries(
        [](const std::vector<Delivered>& d) { return CountIf(d, Delivered::kReplay) >= 10; }));
    EXPECT_EQ(replay().PauseFile(true), 0);
    const size_t paused_at = first_->CountOf(Delivered::kReplay);
    const size_t reads = Logged(611).size();
    EXPECT_EQ(reads, paused_at);  // no read is left pending while paused
    EXPECT_EQ(replay().PauseFile(false), 0);
    ASSERT_TRUE(WaitReadEnds(CConsumer::kReadEndPlayback, 1));
    EXPECT_EQ(Numbers(first_->Deliveries(Delivered::kReplay)), Range(0, kFrames));
}

TEST_F(ReplayReadingTest, StopsReturnWhileAReadIsInFlight) {
    StallReads();
    struct Case {
        const char* name;
        std::function<void()> stop;
    };
    const Case cases[] = {
        {"no current preview", [&] { EXPECT_EQ(session_->StopPreview(-1, -1), -1); }},
        {"close all", [&] { EXPECT_EQ(session_->CloseAll(), 0); }},
        {"removal",
         [&] { CSessionRegistry::Instance().RemoveSession(DeviceInfo().GetRegistryKey()); }},
    };
    int played = 0;
    for (const Case& c : cases) {
        if (!session_->LoginHandle()) {
            ASSERT_EQ(session_->Login(), 0) << c.name;
        }
        ASSERT_EQ(session_->OpenReplay(), 0) << c.name;
        ASSERT_EQ(replay().PlayFile(0, RecordTime(10, 0, 0), RecordTime(10, 0, 2), 0), 0);
        ++played;
        FromClient(611, played);  // the reader waits for the device's answer
        c.stop();                 // would wait ten minutes for the answer if it did not close first
        EXPECT_FALSE(replay().IsOpen()) << c.name;
    }
    EXPECT_EQ(first_->CountOf(Delivered::kReadEnd), 0u);  // stopped, not ended
    EXPECT_EQ(first_->CountOf(Delivered::kReplay), 0u);
}

TEST_F(ReplayReadingTest, AConnectionClosesOnlyAfterTheConsumerIsDoneWithItsFrame) {
    platform::Event inside(platform::ResetPolicy::kManual, false);
    platform::Event closing(platform::ResetPolicy::kManual, false);
    std::atomic<bool> closed_under_the_frame{false};
    std::atomic<int> calls{0};
    first_->on_replay_frame = [&](const uint8_t* frame, int length) {
        if (calls++ != 0) {
            return;
        }
        const std::vector<uint8_t> copy(frame, frame + length);
        inside.Set();
        EXPECT_TRUE(closing.Wait(kGuardMs));
        // The close has begun; it must not close the connection (whose last
        // frame this is) while the frame is in use. The test thread waits in
        // join, so this thread may ask the simulator.
        if (sim()
                .WaitFor(Json::Object({{"dir", "in"}, {"role", "replay"}, {"command", 199}}), 1,
                         1000)
                .ok) {
            closed_under_the_frame = true;
        }
        EXPECT_TRUE(std::equal(copy.begin(), copy.end(), frame));  // still readable
    };
    ASSERT_EQ(replay().PlayFile(0, RecordTime(10, 0, 0), RecordTime(10, 0, 2), 0), 0);
    ASSERT_TRUE(inside.Wait(kGuardMs));
    std::thread closer([&] {
        closing.Set();
        session_->CloseAll();
    });
    closer.join();
    EXPECT_FALSE(closed_under_the_frame);
    EXPECT_EQ(first_->CountOf(Delivered::kReadEnd), 0u);
}

}  // namespace
}  // namespace control_test

namespace control_test {
namespace {

// Who may close the replay connection by leaving it: the consumer that
// opened it, or the only consumer there is when its opener is gone or unknown.
TEST_F(ReplayReadingTest, OnlyItsOpenerOrALastConsumerEndsTheReplay) {
    session_->LeaveReplay(second_.get());  // opened by nobody in particular, first_ still there
    EXPECT_TRUE(replay().IsOpen());

    session_->OpenReplay(first_.get());
    session_->LeaveReplay(second_.get());
    EXPECT_TRUE(replay().IsOpen());
    session_->LeaveReplay(first_.get());
    EXPECT_FALSE(replay().IsOpen());

    ASSERT_EQ(session_->OpenReplay(second_.get()), 0);
    session_->RemoveConsumer(second_.get());  // the opener went
    session_->LeaveReplay(first_.get());      // the only consumer left
    EXPECT_FALSE(replay().IsOpen());

    session_->AddConsumer(second_.get());
    ASSERT_EQ(session_->OpenReplay(second_.get()), 0);
    session_->CloseAll();
    ASSERT_EQ(session_->Login(), 0);
    ASSERT_EQ(session_->OpenReplay(), 0);  // after a close nobody owns it any more
    session_->LeaveReplay(second_.get());
    EXPECT_TRUE(replay().IsOpen());
}

}  // namespace
}  // namespace control_test
