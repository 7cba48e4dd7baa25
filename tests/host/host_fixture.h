// Tests of the host as its command servers use it: the test's thread is the
// UI thread that owns the hidden main dialog and the items; each command runs
// through a page's session on a thread of its own, as on a server thread,
// while the test's thread handles messages. Items hold real player controls made
// through the component layer (libOlvPlayerV4.so registered in a private
// home), logged in to a device simulator per test; a recording stand-in
// between the host and each control notes every dispatch call and every
// event the control fires at the item.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/app/main_dialog.h"
#include "host/command/command_session.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/ui/prompts.h"
#include "tests/control/base/control_test_env.h"
#include "tests/netsdk/support/devicesim_fixture.h"

namespace host_test {

constexpr int kGuardMs = 30000;  // bound of every wait

// One dispatch call the host made, as text: "12 method (0, 2)", "1 put ('x')".
struct RecordedCall {
    platform::com::DispId id = 0;
    std::string text;
    platform::com::HResult answer = 0;
    std::string result;  // the member's result as text ("-" when none)
};

class CallLog {
public:
    using BeforeCall = std::function<void(platform::com::DispId)>;

    void Add(RecordedCall call);
    std::vector<RecordedCall> Take();
    std::vector<std::string> Texts();  // and clears
    // Runs on the calling thread before each call reaches the control.
    void SetBeforeCall(BeforeCall action);
    void RunBeforeCall(platform::com::DispId id);

private:
    std::mutex lock_;
    std::vector<RecordedCall> calls_;
    BeforeCall before_call_;
};

std::string DescribeCall(platform::com::DispId id, platform::com::InvokeKind kind,
                         std::span<const platform::com::Variant> args);

// One event the control fired at the item, as the item's sink received it.
struct FiredEvent {
    platform::com::DispId id = 0;
    std::vector<platform::com::Variant> args;
};

class EventLog {
public:
    void Add(FiredEvent event);
    std::vector<FiredEvent> All();
    size_t Count(platform::com::DispId id);

private:
    std::mutex lock_;
    std::vector<FiredEvent> events_;
};

// A page's path as the page sends it: every byte %-encoded, blanks as '+'.
std::string UrlEncode(const std::string& text);

// What the file and folder choosers answer (OK): a folder with a quote and
// UTF-8 in its name, and how a reply attribute carries it.
constexpr char kChosenPath[] = "/tmp/o'neil \xc3\xa9t\xc3\xa9";
constexpr char kChosenPathInReply[] = "/tmp/o&apos;neil \xc3\xa9t\xc3\xa9";

struct Answer {
    int result = 0;
    std::string reply;
};

class HostTest : public devicesim::DeviceSimTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Headless unless a test sets up an X server.
    virtual void InstallDisplay();

    // A top-level window of the UI thread standing in for the browser, in front.
    platform::ui::WindowHandle MakeBrowser(const platform::Rect& rect, const char* class_name = "");
    // One command through the page's session, as the WebSocket server runs it.
    Answer Run(const std::string& message);
    Answer Run(CommandSession& session, const std::string& message);
    // "Login" to the simulator.
    std::string LoginMessage() const;
    // An item over the stand-in browser, made by "Create" (with the show
    // type when not 0), logged in to the simulator.
    void CreateLoggedInItem(int show_type = 0);
    std::shared_ptr<CommandSession> NewSession();
    // Runs on the UI thread as each item's control is about to be made.
    void BeforeControl(std::function<void()> action) { before_control_ = std::move(action); }
    // The preview of every channel and stream: the CIF H.264 fixture in a loop.
    void StreamFixture();

    // Handles messages until a condition holds or the guard ends.
    bool WaitFor(const std::function<bool()>& done, int timeout_ms = kGuardMs);
    std::vector<std::string> Pushes();
    std::vector<devicesim::Json> FromClient(uint16_t command, int count = 1);
    std::vector<devicesim::Json> Logged(uint16_t command);
    int OpenConnections(const std::string& role);
    // The simulator's answer to a request of command and key ("type/channel").
    void SetAnswer(uint16_t command, const std::string& key, const std::vector<uint8_t>& bytes);
    // The prompts shown so far (the choosers answer kChosenPath).
    std::vector<platform::ui::Prompt> Prompts();

    ClumoplayerDlg& dialog() { return *dialog_; }
    CommandSession& session() { return *session_; }
    CallLog& calls() { return calls_; }
    EventLog& events() { return events_; }
    const control_test::TempHome& home() const { return home_; }
    platform::ui::WindowHandle browser() const { return browser_; }

private:
    void PrepareClasses();

    control_test::TempHome home_;
    CallLog calls_;
    EventLog events_;
    std::unique_ptr<ClumoplayerDlg> dialog_;
    platform::ui::WindowHandle ticker_ = platform::ui::kNoWindow;  // wakes the loop while waiting
    std::shared_ptr<CommandSession> session_;
    std::mutex push_lock_;
    std::vector<std::string> pushes_;
    std::mutex prompt_lock_;
    std::vector<platform::ui::Prompt> prompts_;
    platform::ui::WindowHandle browser_ = platform::ui::kNoWindow;
    std::function<void()> before_control_;
};

}  // namespace host_test
