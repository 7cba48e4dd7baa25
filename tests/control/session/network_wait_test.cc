// A session's call that waits for the device (a preview start, an upgrade
// start) holds nothing the session's other work needs: another consumer
// leaves while the device keeps it waiting, and a close does not wait for it
// but voids it, its outcome ended once the device has answered. Upgrades
// start one at a time, and the events of an upgrade that another replaced
// reach only the consumer that started it.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "control/base/control_messages.h"
#include "platform/base/clock.h"
#include "tests/control/session/session_fixture.h"

namespace control_test {
namespace {

using devicesim::Json;

// A leave takes milliseconds; the fault this guards against held it until
// the network library gave up on the device (its reply time-out, 10 s).
// Three seconds leave room for a loaded 2-core machine under the sanitizers.
constexpr uint64_t kLeftWithinMs = 3000;

// The statuses of the upgrade ends a consumer received, in order.
std::vector<int32_t> UpgradeEnds(const TestConsumer& consumer) {
    std::vector<int32_t> ends;
    for (const Received& r : consumer.SessionEvents(NETEVENT_UPGRADE)) {
        if (r.upgrade && r.upgrade->status != 1 && r.upgrade->status != 2) {
            ends.push_back(r.upgrade->status);
        }
    }
    return ends;
}

// A call of the session on a thread of its own, as a control's caller makes it.
class Call {
public:
    explicit Call(std::function<int()> call)
        : thread_([this, call = std::move(call)] {
              result_ = call();
              ended_ = true;
          }) {}
    ~Call() { Join(); }
    bool ended() const { return ended_; }
    int Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
        return result_;
    }

private:
    std::atomic<bool> ended_{false};
    int result_ = -100;
    std::thread thread_;
};

// A session's consumers, taken off it before they go: the device may still
// raise events for them (a hang-up, an upgrade's progress) after the test.
class Subscribed {
public:
    Subscribed(std::shared_ptr<CDeviceObj> session, std::vector<TestConsumer*> consumers)
        : session_(std::move(session)), consumers_(std::move(consumers)) {}
    Subscribed(const Subscribed&) = delete;
    Subscribed& operator=(const Subscribed&) = delete;
    ~Subscribed() {
        for (TestConsumer* consumer : consumers_) {
            session_->RemoveConsumer(consumer);
        }
    }
    CDeviceObj* operator->() const { return session_.get(); }

private:
    std::shared_ptr<CDeviceObj> session_;
    std::vector<TestConsumer*> consumers_;
};

class NetworkWaitTest : public ControlSimTest {
protected:
    Subscribed Session(std::vector<TestConsumer*> consumers) {
        return Subscribed(LoggedInSession(consumers), consumers);
    }

    void SetUp() override {
        ControlSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ServeUpgrades(sim(), home_.root() + "/sink");
        image_ = home_.root() + "/image.dev";
        WriteFile(image_, "ABUF" + std::string(2000, 'i'));
    }

    std::string image_;
};

enum class Waiting { kPreviewStart, kUpgradeStart };

const char* NameOf(Waiting waiting) {
    return waiting == Waiting::kPreviewStart ? "PreviewStart" : "UpgradeStart";
}

void PrintTo(Waiting waiting, std::ostream* out) {
    *out << NameOf(waiting);
}

class LeaveDuringAWaitTest : public NetworkWaitTest,
                             public ::testing::WithParamInterface<Waiting> {};

// One consumer's call waits for a device that takes the request and never
// answers; the other consumer leaves meanwhile: its preview stops and it
// goes at once.
TEST_P(LeaveDuringAWaitTest, AnotherConsumerLeavesAtOnce) {
    TestConsumer waiting;
    TestConsumer leaving;
    const Subscribed session = Session({&waiting, &leaving});
    ASSERT_EQ(session->StartPreview(0, 0), 0);  // the leaving one's preview
    FromClient(102);
    const bool preview = GetParam() == Waiting::kPreviewStart;
    const uint16_t request = preview ? 102 : 404;  // the preview's open, the upgrade port's read
    SetHandler(Json::Object({{"command", request}, {"action", "none"}}));
    Call call([&] { return preview ? session->StartPreview(1, 0) : session->StartUpdate(image_); });
    FromClient(request, preview ? 2 : 1);

    const uint64_t start = platform::MonotonicMicros();
    EXPECT_EQ(session->StopPreview(0, 0), 0);
    session->RemoveConsumer(&leaving);
    session->UserCount().Decrement();
    EXPECT_LT((platform::MonotonicMicros() - start) / 1000, kLeftWithinMs);
    EXPECT_FALSE(call.ended()) << "the device answered";
    FromClient(199, 1, Json::Object({{"role", "preview"}}));

    // The device hangs up: the call ends.
    Expect(sim().Call("kill",
                      Json::Object({{"role", preview ? "preview" : "session"}, {"how", "reset"}})));
    call.Join();
}

INSTANTIATE_TEST_SUITE_P(Calls, LeaveDuringAWaitTest,
                         ::testing::Values(Waiting::kPreviewStart, Waiting::kUpgradeStart),
                         [](const ::testing::TestParamInfo<Waiting>& info) {
                             return std::string(NameOf(info.param));
                         });

// The device takes a preview's open and never answers it; the session
// closes meanwhile without waiting for the device, the start ends with the
// close, and its slot is free: after a new login its next user opens it anew.
TEST_F(NetworkWaitTest, ACloseDuringAPreviewStartVoidsIt) {
    SetHandler(Json::Object({{"command", 102}, {"action", "none"}, {"times", 1}}));
    TestConsumer a;
    const Subscribed session = Session({&a});
    Call start([&] { return session->StartPreview(0, 0); });
    FromClient(102);
    const uint64_t close = platform::MonotonicMicros();
    EXPECT_EQ(session->CloseAll(), 0);
    EXPECT_LT((platform::MonotonicMicros() - close) / 1000, kLeftWithinMs);
    EXPECT_EQ(start.Join(), 0);
    EXPECT_EQ(session->LoginHandle(), nullptr);
    EXPECT_EQ(session->Login(), 0);
    EXPECT_EQ(session->StartPreview(0, 0), 0);
    FromClient(102, 2);
}

// The device answers the upgrade login late; the session closes meanwhile
// without waiting for it. The start then fails as without a login: the
// upgrade login is ended, no image is sent, and the consumers hear of it.
TEST_F(NetworkWaitTest, ACloseDuringAnUpgradeStartVoidsIt) {
    TestConsumer a;
    const Subscribed session = Session({&a});
    SetHandler(Json::Object({{"command", 101}, {"delay_ms", 2000}, {"times", 1}}));
    Call start([&] { return session->StartUpdate(image_); });
    FromClient(101, 2);
    EXPECT_EQ(session->CloseAll(), 0);
    EXPECT_FALSE(start.ended()) << "the close waited for the upgrade start";
    EXPECT_EQ(start.Join(), -1);
    EXPECT_TRUE(WaitSessionEvent(a, CTRL_EVENT_UPDATE_FAILED));
    FromClient(199, 2, Json::Object({{"role", "session"}}));  // both logins end
    EXPECT_TRUE(Logged(704).empty());
}

// A second upgrade start while the first waits for the device waits for it
// in turn, then replaces it: the first upgrade's login is ended from the
// client's side, and the second's image goes over a login of its own, which
// stays. (The simulator reads each connection on a thread of its own, so the
// first connection's end and the second's login may be logged in either
// order.)
TEST_F(NetworkWaitTest, UpgradesStartOneAtATime) {
    TestConsumer a;
    const Subscribed session = Session({&a});
    SetHandler(Json::Object({{"command", 404}, {"delay_ms", 1500}, {"times", 1}}));
    Call first([&] { return session->StartUpdate(image_); });
    FromClient(404);
    Call second([&] { return session->StartUpdate(image_); });
    EXPECT_EQ(first.Join(), 0);
    EXPECT_EQ(second.Join(), 0);
    const std::vector<Json> logins = FromClient(101, 3);
    const std::vector<Json> reads = FromClient(404, 2);
    ASSERT_EQ(logins.size(), 3u);
    ASSERT_EQ(reads.size(), 2u);
    // The device answered the first upgrade's login before the second asked anything.
    EXPECT_LT(logins[1]["seq"].AsInt(), reads[1]["seq"].AsInt()) << "the second did not wait";
    const Json replaced = logins[1]["conn"];
    const Json running = logins[2]["conn"];
    EXPECT_NE(replaced.AsInt(), running.AsInt());
    // Ended by the client: with or without its close notice, as its image's
    // send may be cut short.
    EXPECT_EQ(ExpectRecords(Json::Object({{"dir", "event"},
                                          {"event", "closed"},
                                          {"conn", replaced},
                                          {"reason", Json::Array({"peer_close", "peer_reset"})}}),
                            1, kGuardMs)
                  .size(),
              1u);
    EXPECT_EQ(FromClient(704, 1, Json::Object({{"conn", running}})).size(), 1u);
    EXPECT_TRUE(
        sim().Log(Json::Object({{"dir", "event"}, {"event", "closed"}, {"conn", running}})).empty())
        << "the running upgrade's login ended";
}

// Every consumer hears of the one upgrade that runs. A second consumer's
// upgrade replaces it: the replaced one's end reaches the consumer that
// started it alone, and both hear of the new one to its end.
TEST_F(NetworkWaitTest, AReplacedUpgradesEndReachesItsStarterAlone) {
    SetKnobs("all", Json::Object({{"upgrade", Json::Object({{"percents", Json::Array({10})},
                                                            {"outcome", "none"}})}}));
    TestConsumer first;
    TestConsumer second;
    const Subscribed session = Session({&first, &second});
    ASSERT_EQ(session->StartUpdate(image_, &first), 0);
    const auto told_percent = [](const TestConsumer& consumer) {
        for (const Received& r : consumer.SessionEvents(NETEVENT_UPGRADE)) {
            if (r.upgrade && r.upgrade->status == 2) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(PumpUntil([&] { return told_percent(first) && told_percent(second); }));
    SetKnobs("all", Json::Object({{"upgrade", Json::Object()}}));
    ASSERT_EQ(session->StartUpdate(image_, &second), 0);
    ASSERT_TRUE(
        PumpUntil([&] { return UpgradeEnds(first).size() == 2 && !UpgradeEnds(second).empty(); }));
    EXPECT_EQ(UpgradeEnds(first), (std::vector<int32_t>{-1, 0}));
    EXPECT_EQ(UpgradeEnds(second), (std::vector<int32_t>{0}));
}

}  // namespace
}  // namespace control_test
