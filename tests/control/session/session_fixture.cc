/*
 * Builds logged-in control sessions against a device simulator and records what reaches their
 * consumers. Slot calls copy frames and notices into delivered_ under lock_ and wake
 * WaitDeliveries, which blocks; window messages pass through WindowProc into messages_, which has
 * no lock and fills only while the owning thread pumps, so session events are awaited with
 * PumpUntil. SetUp has to finish before a consumer or session is created, and TearDown undoes its
 * steps in reverse.
 */
#include "tests/control/session/session_fixture.h"

#include <chrono>
#include <cstring>

#include "control/base/control_messages.h"
#include "control/base/message_parcel.h"
#include "control/session/control_module.h"
#include "control/session/session_registry.h"
#include "platform/base/clock.h"
#include "platform/display/backend.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/windows.h"

namespace control_test {

using devicesim::Json;

namespace {

constexpr const char* kClassName = "ControlTestConsumer";
constexpr uintptr_t kTickTimer = 77;
// Bounds how late PumpUntil notices a condition met by another thread, or its own deadline, when
// no message arrives.
constexpr uint32_t kTickMs = 10;

}  // namespace

TestConsumer::TestConsumer() {
    platform::ui::CreateParams params;
    params.class_name = kClassName;
    params.style = platform::ui::kWsPopup;
    params.rect = {0, 0, 40, 40};
    // Needs the window class that ControlSimTest::SetUp registers.
    EXPECT_TRUE(Create(params));
}

TestConsumer::~TestConsumer() {
    // Destroyed here, while messages_ and this class's WindowProc still exist for any message that
    // arrives during destruction.
    Destroy();
}

int TestConsumer::OnStreamData(int channel, int stream, const uint8_t* frame, int length,
                               int channel_count, int) {
    // The frame bytes are copied, and the unlisted thread member takes its default here, on the
    // calling thread.
    Record({Delivered::kStream, channel, stream, {frame, frame + length}, channel_count});
    return 0;
}

// The hook runs without lock_, so it may block or query this consumer. Refused offers are recorded
// too: with answers -63, -63, -63, 0 one frame offered four times gives four records, each holding
// its answer in channel_count.
int TestConsumer::OnReplayData(int kind, const uint8_t* frame, int length, int percentage) {
    if (on_replay_frame) {
        on_replay_frame(frame, length);
    }
    int answer = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!replay_answers_.empty()) {
            answer = replay_answers_.front();
            replay_answers_.pop_front();
        }
    }
    Record({Delivered::kReplay, kind, percentage, {frame, frame + length}, answer});
    return answer;
}

int TestConsumer::OnDownloadData(int kind, const uint8_t* frame, int length, int percentage) {
    Record({Delivered::kDownload, kind, percentage, {frame, frame + length}, 0});
    return 0;
}

int TestConsumer::OnReadEnd(int which) {
    // Recorded before the hook runs, so a waiter can wake while on_read_end is still busy.
    Record({Delivered::kReadEnd, which, 0, {}, 0});
    if (on_read_end) {
        on_read_end(which);
    }
    return 0;
}

void TestConsumer::Record(Delivered delivered) {
    std::lock_guard<std::mutex> hold(lock_);
    delivered_.push_back(std::move(delivered));
    changed_.notify_all();
}

intptr_t TestConsumer::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message != WM_SESSION_EVENT && message != WM_OSD_CHANGED) {
        return Default();
    }
    Received r{message, wparam, lparam, {}, {}, {}, {}};
    if (message == WM_OSD_CHANGED) {
        r.osd_text = TakeParcel<std::string>(lparam);
    } else if (wparam == NETEVENT_UPGRADE) {
        r.upgrade = TakeParcel<NetUpgradeEvent>(lparam);
    } else if (wparam == NETEVENT_RECORD_FILE && lparam) {
        // Copied while the message is being handled, since the kept lparam is only a number
        // afterwards. A null lparam leaves the record empty.
        r.record = *reinterpret_cast<const NetRecordFileEvent*>(lparam);
    } else if (wparam == NETEVENT_RECORD_SEGMENT && lparam) {
        r.segment = *reinterpret_cast<const NetRecordSegmentEvent*>(lparam);
    }
    messages_.push_back(r);
    if (message == WM_SESSION_EVENT && on_session_event) {
        on_session_event(wparam);
    }
    return 0;
}

std::vector<Received> TestConsumer::SessionEvents(uintptr_t wparam) const {
    std::vector<Received> found;
    for (const Received& r : messages_) {
        if (r.message == WM_SESSION_EVENT && r.wparam == wparam) {
            found.push_back(r);
        }
    }
    return found;
}

std::vector<Delivered> TestConsumer::Deliveries(Delivered::Slot slot) const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<Delivered> found;
    for (const Delivered& d : delivered_) {
        if (d.slot == slot) {
            found.push_back(d);
        }
    }
    return found;
}

size_t TestConsumer::CountOf(Delivered::Slot slot) const {
    // Deliveries takes the non-recursive lock_, so this must not be called with it held.
    return Deliveries(slot).size();
}

bool TestConsumer::WaitDeliveries(const std::function<bool(const std::vector<Delivered>&)>& done,
                                  int timeout_ms) {
    std::unique_lock<std::mutex> hold(lock_);
    // The condition runs under lock_ and must look only at the vector it is given; calling CountOf
    // or Deliveries from it would deadlock. No window messages are pumped meanwhile.
    return changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                             [&] { return done(delivered_); });
}

void TestConsumer::QueueReplayAnswers(std::vector<int> answers) {
    std::lock_guard<std::mutex> hold(lock_);
    // Replaces leftover answers rather than appending, so an empty list makes the next offers
    // answer 0.
    replay_answers_.assign(answers.begin(), answers.end());
}

void ControlSimTest::SetUp() {
    DeviceSimTest::SetUp();
    // A fatal assertion leaves only the function it is in, so the base's failure has to be checked
    // here.
    if (HasFatalFailure()) {
        return;
    }
    platform::display::InstallBackend(platform::display::MakeHeadlessBackend({800, 600}));
    platform::ui::RegisterWindowClass(
        {kClassName, 0, platform::ui::DefWindowProc, platform::ui::kIdcArrow});
    ASSERT_TRUE(LoadControlModule(home_.module_folder()));
}

void ControlSimTest::TearDown() {
    UnloadControlModule();
    // Comes before the backend is removed because PumpUntil creates a window of its own.
    PumpUntil([] { return false; }, 0);  // drop what is left for the windows
    platform::display::InstallBackend(nullptr);
    DeviceSimTest::TearDown();
}

bool ControlSimTest::PumpUntil(const std::function<bool()>& done, int timeout_ms) {
    // Widened before multiplying: as int, a timeout above 2147483 ms would overflow.
    const uint64_t deadline = platform::MonotonicMicros() + uint64_t(timeout_ms) * 1000;
    TestConsumer ticker;  // its timer wakes the loop while nothing else arrives
    platform::ui::SetTimer(ticker.handle(), kTickTimer, kTickMs);
    // A condition seen once counts: what it looks at (a repainted frame, say) may
    // change again before the loop returns.
    bool met = false;
    platform::ui::RunModalLoop([&] {
        met = met || done();
        return met || platform::MonotonicMicros() >= deadline;
    });
    platform::ui::KillTimer(ticker.handle(), kTickTimer);
    platform::ui::PumpPendingMessages();
    // The final pump may have delivered the awaited message after the deadline, so the condition
    // gets one more look.
    return met || done();
}

bool ControlSimTest::WaitSessionEvent(TestConsumer& consumer, uintptr_t wparam, size_t count) {
    // Counts from the consumer's creation: after a second login, a count of 1 is already met by
    // the first login's event.
    return PumpUntil([&] { return consumer.SessionEvents(wparam).size() >= count; });
}

CDeviceBaseInfo ControlSimTest::DeviceInfo(const std::string& auth_id) const {
    CDeviceBaseInfo info;
    info.address = "127.0.0.1";
    info.port = sim_port();
    info.user = kUser;
    info.password = kPassword;
    info.auth_id = auth_id;
    return info;
}

std::shared_ptr<CDeviceObj> ControlSimTest::LoggedInSession(std::vector<TestConsumer*> consumers) {
    auto session = CSessionRegistry::Instance().CreateSession(DeviceInfo());
    for (TestConsumer* consumer : consumers) {
        session->UserCount().Increment();
        // Subscribed before Login so that each consumer can receive the login status awaited
        // below. The session is given raw pointers, so the consumers should outlive it.
        session->AddConsumer(consumer);
    }
    EXPECT_EQ(session->Login(), 0);
    for (TestConsumer* consumer : consumers) {
        EXPECT_TRUE(WaitSessionEvent(*consumer, CTRL_EVENT_LOGIN_STATUS));
    }
    return session;
}

std::vector<Json> ControlSimTest::FromClient(uint16_t command, int count, Json extra) {
    // Overwrites any "dir" or "command" in extra; other keys, such as "since", narrow the match.
    extra.Set("dir", "in");
    extra.Set("command", command);
    return ExpectRecords(extra, count);
}

// Reads the log as it stands without waiting, which suits checks that a command was not sent.
std::vector<Json> ControlSimTest::Logged(uint16_t command, Json extra) {
    extra.Set("dir", "in");
    extra.Set("command", command);
    return sim().Log(extra);
}

void ControlSimTest::SetAnswer(uint16_t command, const std::string& key, const Json& payload) {
    Expect(sim().Call("set_answer",
                      Json::Object({{"command", command}, {"key", key}, {"payload", payload}})));
}

void ControlSimTest::SetKnobs(const Json& scope, const Json& knobs) {
    Expect(sim().Call("set_knobs", Json::Object({{"scope", scope}, {"knobs", knobs}})));
}

void ControlSimTest::SetHandler(Json script) {
    Expect(sim().Call("set_handler", script));
}

}  // namespace control_test
