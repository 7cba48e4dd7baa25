// Device sessions shared by controls, against the simulator: registry keys,
// one login for two consumers, preview slots started by their first user and
// stopped by their last, the frames fanned out to every consumer, a change of
// credentials, CloseAll and removal; and the device commands (the network
// library calls) each step makes, as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "control/base/control_messages.h"
#include "control/session/control_module.h"
#include "control/session/session_registry.h"
#include "tests/control/session/session_fixture.h"

namespace control_test {
namespace {

using devicesim::Json;

TEST(SessionKeyTest, AddressAndPortOrTheAuthId) {
    CDeviceBaseInfo info;
    info.address = "192.168.1.10";
    info.port = 80;
    EXPECT_EQ(info.GetSessionKey(), "192.168.1.10::00080");
    EXPECT_EQ(info.GetRegistryKey(), "192.168.1.10::00080");
    info.port = 65535;
    EXPECT_EQ(info.GetSessionKey(), "192.168.1.10::65535");
    info.auth_id = "cam-7";
    EXPECT_EQ(info.GetRegistryKey(), "cam-7");
}

TEST(SessionRegistryTest, ControlsWithOneAuthIdShareTheFirstControlsSession) {
    CDeviceBaseInfo first;
    first.address = "10.0.0.1";
    first.port = 1;
    first.auth_id = "shared";
    first.channel = 3;
    CDeviceBaseInfo second = first;
    second.address = "10.0.0.2";
    CSessionRegistry& registry = CSessionRegistry::Instance();
    auto session = registry.CreateSession(first);
    EXPECT_EQ(session->BaseInfo().channel, -1);  // a session's own copy has no preview
    EXPECT_EQ(registry.FindSession(second.GetRegistryKey()), session);
    EXPECT_EQ(registry.CreateSession(second), session);  // the key is taken: the same session
    EXPECT_EQ(session->GetAddress(), "10.0.0.1");
    EXPECT_EQ(registry.FromUser(session.get()), session);
    EXPECT_EQ(registry.FromUser(&first), nullptr);
    registry.RemoveSession("shared");
    EXPECT_EQ(registry.FindSession("shared"), nullptr);
    EXPECT_EQ(registry.FromUser(session.get()), nullptr);
    EXPECT_EQ(registry.Count(), 0u);
}

class SessionSharingTest : public ControlSimTest {
protected:
    void SetUp() override {
        ControlSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        for (int channel : {0, 128}) {
            Expect(sim().Call(
                "set_stream",
                Json::Object({{"channel", channel},
                              {"source", Json::Object({{"pattern", Json::Object({{"count", 5}})}})},
                              {"rate", 50},
                              {"loop", true}})));
        }
    }

    // The client's messages since the last call, as "role:command", sorted;
    // heartbeats left out.
    std::vector<std::string> NewCommands() {
        std::vector<std::string> found;
        for (const Json& r : sim().Log(Json::Object({{"dir", "in"}, {"since", since_}}))) {
            since_ = std::max(since_, r["seq"].AsInt());
            if (r["command"].AsInt() != 400) {
                found.push_back(r["role"].AsString() + ":" + std::to_string(r["command"].AsInt()));
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // Waits until the simulator has logged the client's messages of a step.
    void ExpectStep(const std::string& step, std::vector<std::string> expected) {
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> found;
        for (const std::string& command : expected) {
            const auto colon = command.find(':');
            sim().WaitFor(Json::Object({{"dir", "in"},
                                        {"role", command.substr(0, colon)},
                                        {"command", std::stoi(command.substr(colon + 1))},
                                        {"since", since_}}),
                          static_cast<int>(std::count(expected.begin(), expected.end(), command)),
                          kGuardMs);
        }
        EXPECT_EQ(NewCommands(), expected) << step;
    }

    int64_t since_ = 0;
};

TEST_F(SessionSharingTest, TwoConsumersShareLoginAndPreviewsUntilTheLastLeaves) {
    TestConsumer a;
    TestConsumer b;
    CSessionRegistry& registry = CSessionRegistry::Instance();
    const CDeviceBaseInfo info = DeviceInfo();
    ASSERT_EQ(registry.FindSession(info.GetRegistryKey()), nullptr);
    auto session = registry.CreateSession(info);
    session->UserCount().Increment();
    session->AddConsumer(&a);
    session->AddConsumer(&a);  // at most once
    EXPECT_EQ(session->Login(), 0);
    ExpectStep("first login", {"session:101"});
    ASSERT_TRUE(WaitSessionEvent(a, CTRL_EVENT_LOGIN_STATUS));
    EXPECT_EQ(a.SessionEvents(CTRL_EVENT_LOGIN_STATUS)[0].lparam, 0);

    auto joined = registry.FindSession(info.GetRegistryKey());
    ASSERT_EQ(joined, session);
    joined->UpdateAccount(info);  // same credentials: nothing closes
    joined->UserCount().Increment();
    joined->AddConsumer(&b);
    EXPECT_EQ(joined->Login(), 0);
    EXPECT_EQ(session->UserCount().Value(), 2);

    struct Step {
        const char* name;
        std::function<int()> call;
        int result;
        std::vector<std::string> commands;
    };
    const Step steps[] = {
        {"second login", [&] { return joined->Login(); }, 0, {}},
        {"a joins 0/1", [&] { return session->StartPreview(0, 1); }, 0, {"preview:102"}},
        {"b joins 0/1", [&] { return joined->StartPreview(0, 1); }, 0, {"preview:304"}},
        {"a joins 128/0", [&] { return session->StartPreview(128, 0); }, 0, {"preview:102"}},
        {"bad channel", [&] { return session->StartPreview(40, 0); }, -1, {}},
        {"bad stream", [&] { return session->StartPreview(0, 6); }, -2, {}},
        {"a leaves 0/1", [&] { return session->StopPreview(0, 1); }, 0, {}},
        {"b leaves 0/1", [&] { return joined->StopPreview(0, 1); }, 0, {"preview:199"}},
        {"PTZ 116", [&] { return session->PTZControl(116, 0, 1, 2); }, 0, {}},
        {"PTZ 21", [&] { return session->PTZControl(21, 3, 4, 5); }, 0, {"session:705"}},
        {"close all", [&] { return session->CloseAll(); }, 0, {"preview:199", "session:199"}},
    };
    for (const Step& step : steps) {
        if (std::string(step.name) == "b leaves 0/1") {
            // Both consumers received frames of the shared preview meanwhile.
            for (TestConsumer* c : {&a, &b}) {
                EXPECT_TRUE(c->WaitDeliveries([](const std::vector<Delivered>& d) {
                    return std::count_if(d.begin(), d.end(), [](const Delivered& x) {
                               return x.slot == Delivered::kStream && x.a == 0 && x.b == 1;
                           }) >= 3;
                }));
            }
        }
        EXPECT_EQ(step.call(), step.result) << step.name;
        ExpectStep(step.name, step.commands);
    }

    const auto opens = Logged(102);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0]["decoded"]["channel"].AsInt(), 0);
    EXPECT_EQ(opens[0]["decoded"]["stream"].AsInt(), 1);
    EXPECT_EQ(opens[0]["decoded"]["options"].Dump(), "[0,1,1]");
    EXPECT_EQ(opens[1]["decoded"]["channel"].AsInt(), 128);
    EXPECT_EQ(opens[1]["decoded"]["options"].Dump(), "[0,0,1]");
    EXPECT_EQ(Logged(304)[0]["decoded"]["options"].Dump(), "[0,1,1]");
    const auto ptz = Logged(705);
    ASSERT_EQ(ptz.size(), 1u);
    EXPECT_EQ(ptz[0]["head"].AsString().substr(0, 12), "0003ff150405");
    ExpectNoViolations();

    // The frames carried the device's channel count (byte 172 of its record).
    const std::string record =
        Expect(sim().Call("device_record", Json::Object({{"session_id", 0}})))["hex"].AsString();
    const int channel_count = std::stoi(record.substr(2 * 172, 2), nullptr, 16);
    for (const Delivered& d : b.Deliveries(Delivered::kStream)) {
        EXPECT_EQ(d.channel_count, channel_count);
        ASSERT_GE(d.frame.size(), 28u);
        EXPECT_EQ(d.frame[0] | d.frame[1] << 8, 0x727a);
    }
    EXPECT_EQ(session->LoginHandle(), nullptr);
    registry.RemoveSession(info.GetRegistryKey());
    EXPECT_EQ(registry.FindSession(info.GetRegistryKey()), nullptr);
}

TEST_F(SessionSharingTest, AnotherPasswordClosesEverythingBeforeTheNewLogin) {
    TestConsumer a;
    auto session = LoggedInSession({&a});
    ASSERT_EQ(session->StartPreview(0, 1), 0);
    FromClient(102);
    CDeviceBaseInfo other = DeviceInfo();
    other.password = "wrong";
    session->UpdateAccount(other);
    FromClient(199, 1, Json::Object({{"role", "preview"}}));
    FromClient(199, 1, Json::Object({{"role", "session"}}));
    EXPECT_EQ(session->LoginHandle(), nullptr);
    const int refused = session->Login();
    EXPECT_EQ(refused, NETERR_BAD_CREDENTIALS);
    // Logged in, logged out by the change (the library reports the end of the
    // connection), then the refusal.
    ASSERT_TRUE(WaitSessionEvent(a, CTRL_EVENT_LOGIN_STATUS, 3));
    const auto status = a.SessionEvents(CTRL_EVENT_LOGIN_STATUS);
    EXPECT_EQ(status[1].lparam, 1);
    EXPECT_EQ(status[2].lparam, refused);
    EXPECT_EQ(Logged(101).size(), 2u);
}

// The device answers a login only after a while. The session's logins of
// that while wait for the first, which holds no lock the session's other
// work needs: a preview stop answers meanwhile. All take its result, and the
// device hears one login.
TEST_F(SessionSharingTest, LoginsDuringALoginWaitForItAndTakeItsResult) {
    constexpr int kDelayMs = 3000;  // far longer than a preview stop takes
    SetHandler(Json::Object({{"command", 101}, {"delay_ms", kDelayMs}}));
    TestConsumer a;
    auto session = CSessionRegistry::Instance().CreateSession(DeviceInfo());
    session->AddConsumer(&a);
    std::atomic<int> ended{0};
    std::vector<int> results(4, -1);
    std::vector<std::thread> logins;
    for (size_t i = 0; i < results.size(); ++i) {
        logins.emplace_back([&, i] {
            results[i] = session->Login();
            ++ended;
        });
    }
    FromClient(101);
    EXPECT_EQ(session->StopPreview(0, 1), 0);
    EXPECT_EQ(ended, 0) << "the preview stop waited for the login";
    for (std::thread& login : logins) {
        login.join();
    }
    EXPECT_EQ(results, std::vector<int>(results.size(), 0));
    EXPECT_NE(session->LoginHandle(), nullptr);
    EXPECT_EQ(Logged(101).size(), 1u);
}

// A session closed while its login waits: the close does not wait for it,
// and the login, once the device answers, is ended at once.
TEST_F(SessionSharingTest, ASessionClosedDuringItsLoginEndsTheLoginWhenItIsDone) {
    SetHandler(Json::Object({{"command", 101}, {"delay_ms", 3000}}));
    TestConsumer a;
    auto session = CSessionRegistry::Instance().CreateSession(DeviceInfo());
    session->AddConsumer(&a);
    std::atomic<bool> ended{false};
    int result = -1;
    std::thread login([&] {
        result = session->Login();
        ended = true;
    });
    FromClient(101);
    EXPECT_EQ(session->CloseAll(), 0);
    EXPECT_FALSE(ended) << "the close waited for the login";
    login.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(session->LoginHandle(), nullptr);
    FromClient(199);  // the session's close notice
}

// Another account while a login waits closes the session: a login that
// waited for that one does not take its result but logs in anew, with the
// new account.
TEST_F(SessionSharingTest, ALoginAfterAnAccountChangeDoesNotTakeTheVoidedOnesResult) {
    SetHandler(Json::Object({{"command", 101}, {"delay_ms", 2000}}));
    TestConsumer a;
    auto session = CSessionRegistry::Instance().CreateSession(DeviceInfo());
    session->AddConsumer(&a);
    int first = -1;
    std::thread login([&] { first = session->Login(); });
    FromClient(101);
    CDeviceBaseInfo other = DeviceInfo();
    other.password = "wrong";
    session->UpdateAccount(other);
    EXPECT_EQ(session->Login(), NETERR_BAD_CREDENTIALS);
    login.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(session->LoginHandle(), nullptr);
    EXPECT_EQ(Logged(101).size(), 2u);
}

TEST_F(SessionSharingTest, AnUnreachableDevicePostsTheLoginError) {
    TestConsumer a;
    CDeviceBaseInfo info = DeviceInfo();
    info.port = 1;  // nothing listens there
    auto session = CSessionRegistry::Instance().CreateSession(info);
    session->AddConsumer(&a);
    const int result = session->Login();
    EXPECT_NE(result, 0);
    ASSERT_TRUE(WaitSessionEvent(a, CTRL_EVENT_LOGIN_STATUS));
    EXPECT_EQ(a.SessionEvents(CTRL_EVENT_LOGIN_STATUS)[0].lparam, result);
    // No login: previews are only counted, requests answer -1.
    EXPECT_EQ(session->StartPreview(2, 0), 0);
    EXPECT_EQ(session->PTZControl(1, 0, 0, 0), -1);
    int rotation = 0;
    EXPECT_EQ(session->GetImageTransform(0, &rotation), -1);
    EXPECT_EQ(session->StartTalk(), -1);
    EXPECT_EQ(session->OpenReplay(), NETERR_NO_LOGON);
}

TEST_F(SessionSharingTest, ALostConnectionIsPostedAndUnloadingClosesEverySession) {
    TestConsumer a;
    auto session = LoggedInSession({&a});
    ASSERT_EQ(session->StartPreview(0, 0), 0);
    ASSERT_TRUE(WaitSessionEvent(a, CTRL_EVENT_PREVIEW_STATUS));
    EXPECT_EQ(a.SessionEvents(CTRL_EVENT_PREVIEW_STATUS)[0].lparam, 0);
    Expect(sim().Call("kill", Json::Object({{"role", "preview"}, {"how", "reset"}})));
    ASSERT_TRUE(WaitSessionEvent(a, CTRL_EVENT_PREVIEW_STATUS, 2));
    EXPECT_EQ(a.SessionEvents(CTRL_EVENT_PREVIEW_STATUS)[1].lparam, 1);
    Expect(sim().Call("kill", Json::Object({{"role", "session"}, {"how", "reset"}})));
    ASSERT_TRUE(WaitSessionEvent(a, CTRL_EVENT_LOGIN_STATUS, 2));
    EXPECT_EQ(a.SessionEvents(CTRL_EVENT_LOGIN_STATUS)[1].lparam, 1);
    session.reset();
    EXPECT_EQ(CSessionRegistry::Instance().Count(), 1u);
    UnloadControlModule();
    EXPECT_EQ(CSessionRegistry::Instance().Count(), 0u);
    ASSERT_TRUE(LoadControlModule(home_.module_folder()));  // TearDown unloads again
}

}  // namespace
}  // namespace control_test
