// Network event routing: a table of events and records to the messages the
// consumers' windows receive; alarms from the simulator; record answers sent
// to window threads while those threads take the consumer lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "control/base/control_messages.h"
#include "control/session/event_routing.h"
#include "control/session/session_registry.h"
#include "platform/base/event.h"
#include "tests/control/session/session_fixture.h"

namespace control_test {
namespace {

using devicesim::Json;

constexpr uint32_t kLockGuardMs = 10000;  // taking a free lock takes microseconds

// The year counts from 1900, so 2026 is 126, and the month is not shifted. The clock packs hour,
// minute and second from the low byte up: 23:59:59 gives 0x3B3B17.
NetRecordTime RecordTime(int year, int month, int day, int hour, int minute, int second) {
    NetRecordTime time{};
    time.year = static_cast<uint8_t>(year - 1900);
    time.month = static_cast<uint8_t>(month);
    time.day = static_cast<uint8_t>(day);
    time.clock = static_cast<uint32_t>(hour | minute << 8 | second << 16);
    return time;
}

class EventRoutingTest : public ControlSimTest {};

TEST_F(EventRoutingTest, EventsAndRecordsBecomeTheseMessages) {
    TestConsumer a;
    TestConsumer b;
    auto session = CSessionRegistry::Instance().CreateSession(DeviceInfo());
    session->AddConsumer(&a);
    session->AddConsumer(&b);
    // The records carry the session's address as user, and the callback finds the session by it;
    // an address that is no session, such as &a in the table, leads nowhere.
    void* const user = session.get();
    const uint16_t own_port = sim_port();
    // A login or logout from a port other than the session's own is taken for the upgrade login
    // and not told to the windows.
    const uint16_t other_port = static_cast<uint16_t>(own_port + 1);

    union Record {
        NetObjectEvent object;
        NetPreviewEvent preview;
        NetAlarmEvent alarm;
        NetUpgradeEvent upgrade;
        NetRecordFileEvent file;
        NetRecordSegmentEvent segment;
    };
    const auto object = [&](uint16_t port, void* u) {
        Record r{};
        r.object.port = port;
        r.object.user = u;
        std::strcpy(r.object.host, "127.0.0.1");
        return r;
    };
    const auto preview = [&](void* u) {
        Record r{};
        r.preview.channel = 3;
        r.preview.stream = 1;
        r.preview.user = u;
        return r;
    };
    const auto alarm = [&](uint16_t channel, uint8_t type, uint8_t state) {
        Record r{};
        r.alarm.alarm.channel = channel;
        r.alarm.alarm.alarm_type = type;
        r.alarm.alarm.state = state;
        r.alarm.user = user;
        return r;
    };
    Record upgrade{};
    upgrade.upgrade.user = user;
    upgrade.upgrade.status = 2;
    upgrade.upgrade.percent = 60;
    Record file{};
    file.file.user = user;
    file.file.value = 77;
    file.file.last = 1;
    Record segment{};
    segment.segment.user = user;
    segment.segment.record_type = 4;

    struct Case {
        const char* name;
        uint32_t type;
        Record record;
        bool posted;  // false: nothing reaches the windows
        uintptr_t wparam;
        intptr_t lparam;
    };
    // An alarm's lparam is channel * 65536 + type * 256 + state: 2, 3, 1 give 131072 + 768 + 1 =
    // 131841. A state of 9 comes out as 1, and channel 0xFFFF must leave a positive 64-bit value.
    // Login and preview events have one wparam each, with lparam 0 for begun and 1 for ended,
    // while 9 and 23 pass their own type on, 9 even from another port.
    const Case cases[] = {
        {"login", 2, object(own_port, user), true, CTRL_EVENT_LOGIN_STATUS, 0},
        {"upgrade login", 2, object(other_port, user), false, 0, 0},
        {"logout", 3, object(own_port, user), true, CTRL_EVENT_LOGIN_STATUS, 1},
        {"upgrade logout", 3, object(other_port, user), false, 0, 0},
        {"preview open", 4, preview(user), true, CTRL_EVENT_PREVIEW_STATUS, 0},
        {"preview lost", 5, preview(user), true, CTRL_EVENT_PREVIEW_STATUS, 1},
        {"replay lost", 9, object(other_port, user), true, 9, 0},
        {"replay notice", 23, object(own_port, user), true, 23, 0},
        {"alarm on", 16, alarm(2, 3, 1), true, 16, 131841},
        {"alarm off", 16, alarm(2, 3, 0), true, 16, 131840},
        {"alarm state 9", 16, alarm(0xFFFF, 0xFF, 9), true, 16, 0xFFFFFF01},
        {"null user", 4, preview(nullptr), false, 0, 0},
        {"unknown user", 4, preview(&a), false, 0, 0},
        {"talk connected", 6, object(own_port, user), false, 0, 0},
        {"push data", 17, object(own_port, user), false, 0, 0},
        {"module message", 25, object(own_port, user), false, 0, 0},
    };
    for (const Case& c : cases) {
        // Counted before the event, so that one message too many fails as well as none.
        const size_t before_a = a.messages().size();
        const size_t before_b = b.messages().size();
        EXPECT_EQ(SessionEventCallback(c.type, const_cast<Record*>(&c.record)), 0);
        // The condition never holds and the time is zero, so this handles what is already posted
        // and does not wait for more.
        PumpUntil([] { return false; }, 0);
        for (TestConsumer* consumer : {&a, &b}) {
            const size_t before = consumer == &a ? before_a : before_b;
            const auto& got = consumer->messages();
            if (!c.posted) {
                EXPECT_EQ(got.size(), before) << c.name;
                continue;
            }
            ASSERT_EQ(got.size(), before + 1) << c.name;
            EXPECT_EQ(got.back().message, WM_SESSION_EVENT) << c.name;
            EXPECT_EQ(got.back().wparam, c.wparam) << c.name;
            EXPECT_EQ(got.back().lparam, c.lparam) << c.name;
        }
    }
    // Types the control does not route, null records: nothing at all.
    for (uint32_t type : {1u, 7u, 8u, 10u, 11u, 12u, 13u, 14u, 15u, 18u, 20u, 22u, 24u, 27u}) {
        // Nothing is checked right here: a message from one of these would upset the total of 13
        // at the end.
        Record r = object(own_port, user);
        SessionEventCallback(type, &r);
    }
    SessionEventCallback(16, nullptr);
    SessionEventCallback(21, nullptr);

    // 21: each window gets its own copy, which a later event does not change.
    SessionEventCallback(21, &upgrade);
    // The same record is changed before a window has handled the first event, so a shared pointer
    // would show 90 twice instead of 60 and 90.
    upgrade.upgrade.percent = 90;
    SessionEventCallback(21, &upgrade);
    // 19 and 26: sent, so the record is read before the callback returns.
    SessionEventCallback(19, &file);
    SessionEventCallback(26, &segment);
    PumpUntil([] { return false; }, 0);
    for (TestConsumer* consumer : {&a, &b}) {
        const auto upgrades = consumer->SessionEvents(NETEVENT_UPGRADE);
        ASSERT_EQ(upgrades.size(), 2u);
        ASSERT_TRUE(upgrades[0].upgrade && upgrades[1].upgrade);
        EXPECT_EQ(upgrades[0].upgrade->percent, 60u);
        EXPECT_EQ(upgrades[1].upgrade->percent, 90u);
        EXPECT_EQ(upgrades[0].upgrade->status, 2);
        const auto files = consumer->SessionEvents(NETEVENT_RECORD_FILE);
        ASSERT_EQ(files.size(), 1u);
        ASSERT_TRUE(files[0].record);
        EXPECT_EQ(files[0].record->value, 77u);
        const auto segments = consumer->SessionEvents(NETEVENT_RECORD_SEGMENT);
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0].segment->record_type, 4u);
    }
    EXPECT_EQ(a.messages().size(), 13u);  // nine posts, two upgrades, two sends
}

// Here the event takes the whole way from the device through a login, where the test above calls
// the callback itself.
TEST_F(EventRoutingTest, AnAlarmFromTheDeviceReachesEveryConsumer) {
    TestConsumer a;
    TestConsumer b;
    auto session = LoggedInSession({&a, &b});
    // Alarm type 7 on channel 3, active.
    Expect(sim().Call(
        "push", Json::Object({{"command", 401},
                              {"payload",
                               Json::Object({{"hex", "000000000000000007000000030000000100000000"},
                                             {"pad_to", 44}})}})));
    for (TestConsumer* c : {&a, &b}) {
        // The alarm crosses the network in its own time, so each window is waited for before its
        // event is read.
        ASSERT_TRUE(WaitSessionEvent(*c, NETEVENT_ALARM));
        // 198401, by the same packing as in the table above.
        EXPECT_EQ(c->SessionEvents(NETEVENT_ALARM)[0].lparam, 3 * 65536 + 7 * 256 + 1);
    }
}

TEST_F(EventRoutingTest, RecordAnswersAreSentWhileTheWindowThreadTakesTheConsumerLock) {
    TestConsumer a;
    auto session = LoggedInSession({&a});
    ASSERT_EQ(session->OpenReplay(), 0);
    Json items = Json::Array();
    // Three records a minute apart with values 5, 6 and 7, by which the last loop tells their
    // order.
    for (int i = 0; i < 3; ++i) {
        items.Append(Json::Object({{"channel", 0},
                                   {"stream", 0},
                                   {"type", 1},
                                   {"begin", "2026-01-05 10:0" + std::to_string(i) + ":00"},
                                   {"value", 5 + i}}));
    }
    Expect(sim().Call("set_catalogue", Json::Object({{"items", items}})));

    // The window handles each answer by changing the session's consumers from
    // another thread and waits for that, with a guard: were the answer sent
    // under the consumer lock, the change could not happen until it returned.
    TestConsumer extra;
    std::atomic<int> handled{0};
    std::atomic<bool> lock_free{true};
    // Only the window's thread adds to this, and the same thread joins them below, so it needs no
    // lock.
    std::vector<std::thread> changers;
    a.on_session_event = [&](uintptr_t wparam) {
        if (wparam != NETEVENT_RECORD_FILE) {
            return;
        }
        // Shared with the changer, which may set the event after the wait here has given up and
        // left.
        auto changed = std::make_shared<platform::Event>(platform::ResetPolicy::kManual, false);
        changers.emplace_back([&, changed] {
            session->AddConsumer(&extra);
            session->RemoveConsumer(&extra);
            changed->Set();
        });
        // Once a wait has run out, later answers skip theirs, so a failing run loses one guard
        // time of 10 seconds and not three.
        if (lock_free && !changed->Wait(kLockGuardMs)) {
            lock_free = false;
        }
        // Counted after the wait, so the number is of answers fully handled, not merely begun.
        ++handled;
    };
    const NetRecordTime begin = RecordTime(2026, 1, 5, 0, 0, 0);
    const NetRecordTime end = RecordTime(2026, 1, 5, 23, 59, 59);
    // -1 means that the search has not returned; the pumping below ends when a count replaces it.
    std::atomic<int> handled_at_return{-1};
    std::atomic<int> result{-1};
    std::thread searcher([&] {  // a command thread of the host
        // The search runs apart because this thread must keep pumping: each answer is sent, and
        // the sender waits until the window has handled it.
        result = session->Replay().SearchRecordFile(0, 0, begin, end, 0, 0);
        // Read at once on return: an answer still under way would leave it below 3.
        handled_at_return = handled.load();
    });
    EXPECT_TRUE(PumpUntil([&] { return handled_at_return.load() >= 0; }));
    searcher.join();
    for (std::thread& changer : changers) {
        changer.join();
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(lock_free);
    EXPECT_EQ(handled_at_return, 3);  // every answer was handled before the search returned
    const auto files = a.SessionEvents(NETEVENT_RECORD_FILE);
    ASSERT_EQ(files.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(files[i].record->value, 5u + i);
        // The records come in catalogue order, and last is set on the third alone: 5 with 0, 6
        // with 0, 7 with 1.
        EXPECT_EQ(files[i].record->last, i == 2 ? 1u : 0u);
    }
}

}  // namespace
}  // namespace control_test
