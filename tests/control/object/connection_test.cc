// Connection, live view, PTZ and talk through the dispatch interface against
// the device simulator, with controls sharing one device session.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "tests/control/object/component_fixture.h"

namespace control_test {
namespace {

namespace com = platform::com;
using com::Variant;
using devicesim::Json;

// Drives controls through their dispatch members and compares the returned result, the status text
// and what the simulator logged or still holds open. A call returns before the network has
// settled, so texts and connection counts are mostly checked inside PumpUntil, which keeps the
// window's messages moving while it repeats a condition. In the simulator's log, command 101 marks
// a login and 102 the opening of a preview, so the number of such entries shows whether controls
// shared a session or a stream. Tests that expect a running picture call StreamFixture before the
// first login.
Variant I4(int32_t value) {
    return Variant::FromI4(value);
}

using ConnectionTest = ComponentTest;

TEST_F(ConnectionTest, LoginAndPreviewReachTheDeviceAndTheStatusBar) {
    StreamFixture();
    std::unique_ptr<Control> control = LoggedInControl();
    ASSERT_TRUE(control);
    EXPECT_EQ(FromClient(101).size(), 1u);
    // Status texts replace one another, so each poll adds the current one to this set. A text met
    // in an earlier poll still counts after another has taken its place, as when the statistics
    // line overwrites the preview status.
    std::set<std::string> seen;
    auto saw = [&](const std::string& text) {
        seen.insert(control->MediaText());
        return seen.count(text) > 0;
    };
    EXPECT_TRUE(PumpUntil([&] { return saw(" Login success!"); }));

    // The arguments are the channel and then the stream; the decoded request below must show them
    // in that order.
    EXPECT_EQ(control->CallI4(olv::kDispStartPreview, {I4(0), I4(1)}), 0);
    std::vector<Json> open = FromClient(102);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]["decoded"]["channel"].AsInt(), 0);
    EXPECT_EQ(open[0]["decoded"]["stream"].AsInt(), 1);
    EXPECT_EQ(control->Get(olv::kDispStreamNo), I4(1));
    EXPECT_TRUE(PumpUntil([&] { return saw(" Preview success!"); }));
    // The statistics of three seconds of the stream replace the status.
    EXPECT_TRUE(PumpUntil([&] {
        // rfind with position 0 is a starts-with test. The figures after the bracket change while
        // the stream runs, so just the fixed beginning is compared.
        seen.insert(control->MediaText());
        return control->MediaText().rfind(" H.264 352x288 recv[", 0) == 0;
    }));

    control->Call(olv::kDispStopPreview);
    // StreamNo is -1 whenever the control has no preview, and otherwise the stream number passed
    // to the last successful start.
    EXPECT_EQ(control->Get(olv::kDispStreamNo), I4(-1));
    // The simulator notices a closed connection some time after the call has returned, hence the
    // wait. The preview has to be gone before Logout, which then ends the session alone.
    EXPECT_TRUE(PumpUntil([&] { return OpenConnections("preview") == 0; }));
    EXPECT_EQ(control->CallI4(olv::kDispLogout), 0);
    EXPECT_TRUE(PumpUntil([&] { return OpenConnections("session") == 0; }));
    ExpectNoViolations();
}

// Waits until the simulator has count open connections of the role.
#define EXPECT_OPEN(role, count) \
    EXPECT_TRUE(PumpUntil([&] { return OpenConnections(role) == (count); })) << role

TEST_F(ConnectionTest, ControlsOfOneDeviceShareItsSessionAndItsPreview) {
    StreamFixture();
    std::unique_ptr<Control> a = LoggedInControl();
    // Waiting here makes sure b joins a session that is already established, not one still being
    // set up.
    EXPECT_TRUE(PumpUntil([&] { return a->MediaText() == " Login success!"; }));
    std::unique_ptr<Control> b = LoggedInControl({352, 0, 704, 308});
    ASSERT_TRUE(a && b);
    // Two controls have logged in, but the device saw one login: b joined the session of a.
    EXPECT_EQ(Logged(101).size(), 1u);

    EXPECT_EQ(a->CallI4(olv::kDispStartPreview, {I4(0), I4(1)}), 0);
    EXPECT_EQ(b->CallI4(olv::kDispStartPreview, {I4(0), I4(1)}), 0);
    // Both asked for channel 0, stream 1, so one connection feeds the two windows, and the log
    // holds a single 102 even after both show statistics.
    EXPECT_OPEN("preview", 1);
    EXPECT_TRUE(PumpUntil([&] {
        return a->MediaText().rfind(" H.264", 0) == 0 && b->MediaText().rfind(" H.264", 0) == 0;
    }));
    EXPECT_EQ(Logged(102).size(), 1u);

    b->Call(olv::kDispStopPreview);
    // When b leaves the shared stream, a keeps it and still reports stream 1. The connection
    // closes when the last watcher stops.
    EXPECT_EQ(a->Get(olv::kDispStreamNo), I4(1));
    a->Call(olv::kDispStopPreview);
    EXPECT_OPEN("preview", 0);
    EXPECT_EQ(a->CallI4(olv::kDispLogout), 0);
    EXPECT_OPEN("session", 1);  // b is still logged in
    EXPECT_EQ(b->CallI4(olv::kDispLogout), 0);
    EXPECT_OPEN("session", 0);
}

TEST_F(ConnectionTest, TheAuthIdNamesTheSessionWhateverTheAddress) {
    std::unique_ptr<Control> a = NewControl();
    std::unique_ptr<Control> b = NewControl();
    a->Connect("127.0.0.1", sim_port());
    b->Connect("192.0.2.1", 9);  // never reached: the session under the AuthId is a's
    // The order matters: a logs in first, so its session exists under the shared id by the time b,
    // whose own address leads nowhere, calls Login.
    for (Control* c : {a.get(), b.get()}) {
        // Spaces, the carriage return and the square brackets are stripped on the way in, so both
        // controls end up with the same key, dev-7.
        c->Call(olv::kDispSetAuthId, {Variant::FromBstr(com::Bstr(u" [dev-7]\r "))});
        EXPECT_EQ(c->Call(olv::kDispGetAuthId), Variant::FromBstr(com::Bstr(u"dev-7")));
        c->Call(olv::kDispSetPlayType, {I4(0)});
        EXPECT_EQ(c->CallI4(olv::kDispLogin), 0);
    }
    EXPECT_TRUE(PumpUntil([&] { return a->MediaText() == " Login success!"; }));
    EXPECT_EQ(Logged(101).size(), 1u);
    EXPECT_OPEN("session", 1);
}

// A control that never logged in leaves nobody's session; one that logged in
// twice counts once, so closing it ends the session; a new address between
// Login and Logout does not strand the session the control joined.
TEST_F(ConnectionTest, SessionCountsFollowWhatEachControlDid) {
    std::unique_ptr<Control> a = LoggedInControl();
    std::unique_ptr<Control> stranger = NewControl();
    stranger->Connect("127.0.0.1", sim_port());
    // Logout answers 0 because a session exists under this address. The stranger holds no share in
    // it, so neither this call nor the repeated one may lower the count that keeps a connected.
    EXPECT_EQ(stranger->CallI4(olv::kDispLogout), 0);  // a session is there, not its own
    EXPECT_EQ(stranger->CallI4(olv::kDispLogout), 0);
    EXPECT_TRUE(PumpUntil([&] { return a->MediaText() == " Login success!"; }));
    EXPECT_OPEN("session", 1);
    // Destroying the control is another way of leaving, and it too must give up no more than the
    // control took.
    stranger.reset();
    EXPECT_OPEN("session", 1);

    EXPECT_EQ(a->CallI4(olv::kDispLogin), 0);  // twice
    // Closing the window logs out without a call to Logout. Had the second Login added a share,
    // one would remain here and the session would stay open.
    a->CloseWindow();
    EXPECT_OPEN("session", 0);

    std::unique_ptr<Control> c = LoggedInControl();
    EXPECT_OPEN("session", 1);
    // The control remembers the session it joined, apart from the address it now has. The first
    // Logout therefore finds the old session and ends it; the second has nothing left and looks
    // under the new address, which gives -1.
    c->Put(olv::kDispServerIP, Variant::FromBstr(com::Bstr(u"192.0.2.1")));
    EXPECT_EQ(c->CallI4(olv::kDispLogout), 0);
    EXPECT_OPEN("session", 0);
    EXPECT_EQ(c->CallI4(olv::kDispLogout), -1);  // nothing under the new key
}

TEST_F(ConnectionTest, AnotherStreamLeavesThePreviousOne) {
    StreamFixture();
    std::unique_ptr<Control> a = LoggedInControl();
    EXPECT_EQ(a->CallI4(olv::kDispStartPreview, {I4(0), I4(1)}), 0);
    EXPECT_OPEN("preview", 1);
    // Asking for stream 2 while stream 1 runs gives up the old connection and opens a new one. The
    // count of open connections stays 1, while the log grows to two openings.
    EXPECT_EQ(a->CallI4(olv::kDispStartPreview, {I4(0), I4(2)}), 0);
    EXPECT_OPEN("preview", 1);
    std::vector<Json> opens = FromClient(102, 2);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[1]["decoded"]["stream"].AsInt(), 2);
    EXPECT_EQ(a->Get(olv::kDispStreamNo), I4(2));

    // SwitchStream takes the same pair as StartPreview, channel first: the third opening must show
    // channel 1 and stream 0. The log is cumulative, so the new entry is at index 2.
    EXPECT_EQ(a->CallI4(olv::kDispSwitchStream, {I4(1), I4(0)}), 0);
    EXPECT_OPEN("preview", 1);
    opens = FromClient(102, 3);
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_EQ(opens[2]["decoded"]["channel"].AsInt(), 1);
    EXPECT_EQ(opens[2]["decoded"]["stream"].AsInt(), 0);

    // The same pair again keeps its stream running.
    EXPECT_EQ(a->CallI4(olv::kDispStartPreview, {I4(1), I4(0)}), 0);
    EXPECT_OPEN("preview", 1);
    // A restart would have added a fourth opening to the log.
    EXPECT_EQ(Logged(102).size(), 3u);

    struct Case {
        int32_t channel, stream, result;
    };
    // A refused channel gives -1 and a refused stream gives -2, so a caller can tell them apart.
    // Channel 128 is accepted although the lower number 40 is not, so the valid channels are not
    // one continuous range.
    for (Case c : {Case{128, 0, 0}, Case{40, 0, -1}, Case{-1, 0, -1}, Case{0, 6, -2}}) {
        EXPECT_EQ(a->CallI4(olv::kDispStartPreview, {I4(c.channel), I4(c.stream)}), c.result)
            << c.channel << "/" << c.stream;
    }
    a->Call(olv::kDispStopPreview);
    EXPECT_OPEN("preview", 0);
}

TEST_F(ConnectionTest, AControlWithoutPreviewLeavesAnotherControlsReplayAlone) {
    std::unique_ptr<Control> live = LoggedInControl();
    EXPECT_TRUE(PumpUntil([&] { return live->MediaText() == " Login success!"; }));
    std::unique_ptr<Control> replay = LoggedInControl({352, 0, 704, 308});
    // Play type 64 opens a replay connection by itself, without a StartPreview.
    replay->Call(olv::kDispSetPlayType, {I4(64)});
    EXPECT_OPEN("replay", 1);
    // In this mode the call answers 0 but sends no preview request, which the empty 102 log
    // confirms.
    EXPECT_EQ(replay->CallI4(olv::kDispStartPreview, {I4(0), I4(1)}), 0);  // replay mode
    EXPECT_EQ(Logged(102).size(), 0u);

    // None of these calls may touch the replay, since live has neither a preview nor a replay of
    // its own, although both controls use the same session. Closing and destroying live then gives
    // up its share of the session and no more.
    live->Call(olv::kDispStopPreview);
    live->Call(olv::kDispSwitchStream, {I4(0), I4(1)});
    live->Call(olv::kDispStopPreview);
    live->CloseWindow();
    live.reset();
    EXPECT_OPEN("session", 1);
    EXPECT_EQ(OpenConnections("replay"), 1);

    replay->Call(olv::kDispStopPreview);  // its own replay ends
    EXPECT_OPEN("replay", 0);
}

TEST_F(ConnectionTest, LoginOutcomesShowAsStatusTexts) {
    Expect(sim().Call(
        "set_accounts",
        Json::Object(
            {{"accounts", Json::Array({Json::Object({{"user", "op"}, {"password", "a:b:c"}})})},
             {"max_users", 1}})));
    struct Case {
        const char* name;
        std::string auth;  // Base64 of it
        const char* status;
    };
    // The decoded text is a leading field, the user and the password, split at the first two
    // colons: "x:op:a:b:c" gives user op and password a:b:c. Without the leading x, "op:a:b:c"
    // shifts the fields and the login is refused. The successful row has to come first, because
    // the last row needs the device's single place to be taken.
    const Case cases[] = {
        {"a password with colons", "x:op:a:b:c", " Login success!"},
        {"a wrong password", "x:op:a:b", " User name or password error!"},
        {"one colon only", "op:a:b:c", " User name or password error!"},
        {"too many users", "x:op:a:b:c", " Exceeded users!"},
    };
    std::unique_ptr<Control> first;  // holds the one session the device allows
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Control> control = NewControl();
        control->Connect("127.0.0.1", sim_port());
        // Base64 is plain ASCII, so widening it character by character gives the right UTF-16
        // text.
        const std::string auth = Base64(c.auth);
        control->Put(olv::kDispAuth,
                     Variant::FromBstr(com::Bstr(std::u16string(auth.begin(), auth.end()))));
        // Another id forces a session of its own. Under the shared address the control would
        // simply join the session of first, and the device would never judge its credentials. The
        // two password rows also run while the device is full, yet they report the password, so
        // that check comes before the user limit.
        if (first) {
            control->Call(olv::kDispSetAuthId, {Variant::FromBstr(com::Bstr(u"second"))});
        }
        // Login answers 0 even for a login that the device will refuse; the outcome appears later,
        // in the status text.
        EXPECT_EQ(control->CallI4(olv::kDispLogin), 0);
        EXPECT_TRUE(PumpUntil([&] { return control->MediaText() == c.status; }))
            << control->MediaText();
        // Moving the control out of the loop keeps its session open for the later rows. The other
        // controls are destroyed at the end of their round.
        if (!first && std::string(c.status) == " Login success!") {
            first = std::move(control);
        }
    }
}

TEST_F(ConnectionTest, AlarmsFromTheDeviceReachEveryControlOfIt) {
    std::unique_ptr<Control> a = LoggedInControl();
    EXPECT_TRUE(PumpUntil([&] { return a->MediaText() == " Login success!"; }));
    std::unique_ptr<Control> b = LoggedInControl({352, 0, 704, 308});
    // Alarm type 5 at byte 8, channel 2 at bytes 12-13, active at byte 16.
    Expect(sim().Call("push", Json::Object({{"command", 401},
                                            {"payload", Json::Object({{"hex",
                                                                       "0000000000000000050000000"
                                                                       "20000000100"},
                                                                      {"pad_to", 44}})}})));
    // One push has to give exactly one event in each control. A count that went past 1 would never
    // meet this condition, so a doubled event fails too.
    EXPECT_TRUE(PumpUntil([&] {
        return a->events().Count(olv::kEventOnAlarm) == 1 &&
               b->events().Count(olv::kEventOnAlarm) == 1;
    }));
    for (Control* c : {a.get(), b.get()}) {
        const std::vector<Variant> args = c->events().Of(olv::kEventOnAlarm)[0].args;
        ASSERT_EQ(args.size(), 4u);
        EXPECT_EQ(args[0], I4(5));
        // The value depends on when the test runs, so only its kind is checked here.
        EXPECT_EQ(args[1].type(), com::VarType::kDate);
        EXPECT_EQ(args[2], I4(2));
        EXPECT_EQ(args[3], Variant::FromBool(true));
    }
}

// Callers on several threads at once, as a host's command threads call: the
// control's texts, its preview and its recording stay consistent, and what
// the control started on the device it also ends.
TEST_F(ConnectionTest, CallsFromSeveralThreadsAtOnce) {
    StreamFixture();
    std::unique_ptr<Control> a = LoggedInControl();
    std::unique_ptr<Control> b = LoggedInControl({352, 0, 704, 308});
    // This preview runs throughout, so the starts and stops of a must neither end it nor take over
    // its connection.
    EXPECT_EQ(b->CallI4(olv::kDispStartPreview, {I4(0), I4(1)}), 0);
    constexpr int kRounds = 20;
    // The workers count this down as they finish, which lets the main thread keep pumping messages
    // instead of blocking on them.
    std::atomic<int> running{3};
    std::atomic<int> failures{0};
    // Workers add their failures to an atomic counter, and the main thread asserts on it once
    // after the joins.
    auto expect = [&](bool ok) { failures += ok ? 0 : 1; };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            // The two streams always differ, so the switch is a real change in each round: round 0
            // starts stream 1 and switches to 2, round 1 starts 2 and switches to 1. The stop at
            // the end of a round leaves no preview behind.
            expect(a->CallI4(olv::kDispStartPreview, {I4(0), I4(1 + i % 2)}) == 0);
            expect(a->CallI4(olv::kDispSwitchStream, {I4(0), I4(2 - i % 2)}) == 0);
            a->Call(olv::kDispStopPreview);
        }
        --running;
    });
    threads.emplace_back([&] {
        // Both spellings are cleaned to the same address, so the text read back is the same in
        // each round and the control's session key does not change under the other threads. A torn
        // or half-cleaned text would count as a failure.
        for (int i = 0; i < kRounds * 5; ++i) {
            a->Put(olv::kDispServerIP,
                   Variant::FromBstr(com::Bstr(i % 2 ? u"127.0.0.1" : u" [127.0.0.1] ")));
            expect(a->GetText(olv::kDispServerIP) == u"127.0.0.1");
            a->Put(olv::kDispLanguage, I4(2 + i % 2));
            a->Put(olv::kDispRecPath,
                   Variant::FromBstr(com::Bstr(
                       std::u16string(home().root().begin(), home().root().end()) + u"/rec")));
        }
        --running;
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Recording must switch on and off with 0 wherever the first thread stands between
            // starting and stopping the preview. The snapshot's result is left unchecked.
            expect(a->CallI4(olv::kDispEnableRecord, {Variant::FromI1(1)}) == 0);
            a->CallI4(olv::kDispSnapshot);
            expect(a->CallI4(olv::kDispEnableRecord, {Variant::FromI1(0)}) == 0);
        }
        --running;
    });
    // Pumping has to come before the joins: a worker whose call waits for the window would never
    // return if this thread were already blocked in join.
    EXPECT_TRUE(PumpUntil([&] { return running == 0; }));  // serves the calls sent to the window
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures, 0);
    // The last round of the first thread ended with StopPreview, so a must report no stream,
    // whatever the other threads did in between.
    EXPECT_EQ(a->Get(olv::kDispStreamNo), I4(-1));
    EXPECT_OPEN("preview", 1);  // b's
    b->Call(olv::kDispStopPreview);
    EXPECT_OPEN("preview", 0);
    EXPECT_EQ(a->CallI4(olv::kDispLogout), 0);
    EXPECT_EQ(b->CallI4(olv::kDispLogout), 0);
    EXPECT_OPEN("session", 0);
}

TEST_F(ConnectionTest, AnUnreachableDeviceIsReportedOnlyAsStatus) {
    // This is set before the login, so the very first connection attempt is turned away.
    Expect(sim().Call("set_accept", Json::Object({{"mode", "refuse"}})));
    std::unique_ptr<Control> control = LoggedInControl();
    EXPECT_TRUE(PumpUntil([&] { return control->MediaText() == " Login failed!"; }));
    EXPECT_EQ(control->CallI4(olv::kDispStartPreview, {I4(0), I4(1)}), 0);  // a session exists
    // The session is kept although the device never accepted it, so Logout finds it and answers 0,
    // not the -1 given when nothing is registered.
    EXPECT_EQ(control->CallI4(olv::kDispLogout), 0);
}

}  // namespace
}  // namespace control_test
