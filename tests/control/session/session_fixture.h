// Control session tests against the device simulator: a simulator per test,
// the control module loaded with a private settings folder, a headless
// window system, and test consumers (controls) whose windows record the
// session's messages and whose consumer slots record frames and notices.
//
// Threading: the test thread owns the consumers' windows and pumps their
// messages while it waits; consumer slots are called on network and reader
// threads and record under the consumer's own lock.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/session/consumer.h"
#include "control/session/device_obj.h"
#include "netsdk/olvnetsdk.h"
#include "platform/ui/window.h"
#include "tests/control/base/control_test_env.h"
#include "tests/netsdk/support/devicesim_fixture.h"

namespace control_test {

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "123456";
constexpr int kGuardMs = 30000;  // bound of every wait: generous for a loaded machine

// A message a consumer's window received; parcels and sent records copied.
struct Received {
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    std::optional<NetUpgradeEvent> upgrade;        // parcel of 21
    std::optional<std::string> osd_text;           // parcel of WM_OSD_CHANGED
    std::optional<NetRecordFileEvent> record;      // sent record of 19
    std::optional<NetRecordSegmentEvent> segment;  // sent record of 26
};

// A frame or notice handed to a consumer slot.
struct Delivered {
    enum Slot { kStream, kReplay, kDownload, kReadEnd } slot;
    int a = 0;  // channel or kind or which
    int b = 0;  // stream or percentage
    std::vector<uint8_t> frame;
    int channel_count = 0;  // for replay frames: the consumer's answer
    std::thread::id thread = std::this_thread::get_id();
};

class TestConsumer : public CConsumer, public platform::ui::Window {
public:
    TestConsumer();
    ~TestConsumer() override;

    platform::ui::WindowHandle ConsumerWindow() const override { return handle(); }
    int OnStreamData(int channel, int stream, const uint8_t* frame, int length, int channel_count,
                     int extra) override;
    int OnReplayData(int kind, const uint8_t* frame, int length, int percentage) override;
    int OnDownloadData(int kind, const uint8_t* frame, int length, int percentage) override;
    int OnReadEnd(int which) override;

    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

    // Window messages so far (test thread).
    const std::vector<Received>& messages() const { return messages_; }
    std::vector<Received> SessionEvents(uintptr_t wparam) const;
    // Slot calls so far.
    std::vector<Delivered> Deliveries(Delivered::Slot slot) const;
    size_t CountOf(Delivered::Slot slot) const;
    // Waits until the slot calls satisfy the condition.
    bool WaitDeliveries(const std::function<bool(const std::vector<Delivered>&)>& done,
                        int timeout_ms = kGuardMs);

    // Answers of OnReplayData, used front first; 0 once they run out.
    void QueueReplayAnswers(std::vector<int> answers);
    // Runs inside OnReadEnd (on the reader thread).
    std::function<void(int)> on_read_end;
    // Runs inside OnReplayData (on the reader thread) before it answers.
    std::function<void(const uint8_t*, int)> on_replay_frame;
    // Runs on the window thread for every WM_SESSION_EVENT (after recording it).
    std::function<void(uintptr_t)> on_session_event;

private:
    void Record(Delivered delivered);

    std::vector<Received> messages_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Delivered> delivered_;  // lock_
    std::deque<int> replay_answers_;    // lock_
};

class ControlSimTest : public devicesim::DeviceSimTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Pumps the test thread's messages until done() or the guard ends.
    bool PumpUntil(const std::function<bool()>& done, int timeout_ms = kGuardMs);
    // Waits for the count-th WM_SESSION_EVENT of that wparam at the consumer.
    bool WaitSessionEvent(TestConsumer& consumer, uintptr_t wparam, size_t count = 1);

    // Connection parameters of the simulator with the default account.
    CDeviceBaseInfo DeviceInfo(const std::string& auth_id = {}) const;
    // A registered session with the consumers subscribed, logged in and
    // reported as logged in to every consumer.
    std::shared_ptr<CDeviceObj> LoggedInSession(std::vector<TestConsumer*> consumers);

    // Records of the client's messages of a command (waits for count of them).
    std::vector<devicesim::Json> FromClient(uint16_t command, int count = 1,
                                            devicesim::Json extra = devicesim::Json::Object());
    std::vector<devicesim::Json> Logged(uint16_t command,
                                        devicesim::Json extra = devicesim::Json::Object());
    void SetAnswer(uint16_t command, const std::string& key, const devicesim::Json& payload);
    void SetKnobs(const devicesim::Json& scope, const devicesim::Json& knobs);
    void SetHandler(devicesim::Json script);

    TempHome home_;
};

}  // namespace control_test
