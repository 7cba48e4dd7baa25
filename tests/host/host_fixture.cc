/*
 * Sets up the environment for a host test and records what passes between the host and a real
 * player control. SetUp installs a control factory that wraps each new control in a
 * RecordingControl; from then on dispatch calls land in the CallLog and fired events in the
 * EventLog. Commands run on a second thread while WaitFor keeps the test's thread handling
 * messages, so a command that needs the UI thread can finish. The logs, pushes and prompts each
 * sit behind a mutex because other threads may add to them. TearDown undoes the set-up with the
 * session and dialog first, while the logs they report to still exist.
 */
#include "tests/host/host_fixture.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "control/object/olv_player_ids.h"
#include "host/base/host_text.h"
#include "host/item/player_control.h"
#include "platform/base/clock.h"
#include "platform/com/component_loader.h"
#include "platform/display/backend.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/windows.h"
#include "tests/control/base/control_module_folder.h"

namespace host_test {

namespace com = platform::com;
namespace ui = platform::ui;
using devicesim::Json;

namespace {

constexpr char kTickerClass[] = "HostTestTicker";
constexpr char kBrowserClass[] = "HostTestBrowser";
constexpr uintptr_t kTickTimer = 7;
constexpr uint32_t kTickMs = 10;

// Renders one value for a recorded call. One-byte integers carry a prefix, so a 5 passed as kI1
// reads "i1 5" and can't be mistaken for a kI4 "5". References show as "&" without their target,
// and types not listed, as well as an unset result, show as "-".
std::string VariantText(const com::Variant& v) {
    switch (v.type()) {
        case com::VarType::kI4:
            return std::to_string(v.i4());
        case com::VarType::kI1:
            return "i1 " + std::to_string(v.i1());
        case com::VarType::kBool:
            return v.boolean() ? "true" : "false";
        case com::VarType::kBstr:
            return "'" + WideToUtf8(v.bstr().view()) + "'";
        case com::VarType::kVariantRef:
            return "&";
        default:
            return "-";
    }
}

class RecordingDispatch final : public com::Dispatch {
public:
    RecordingDispatch(com::Dispatch* real, CallLog* log) : real_(real), log_(log) {}

    com::HResult Invoke(com::DispId id, com::InvokeKind kind, std::span<const com::Variant> args,
                        com::Variant* result) override {
        // The text is made before the call, so it shows the arguments as the host passed them.
        const std::string text = DescribeCall(id, kind, args);
        log_->RunBeforeCall(id);
        // A caller may pass no result pointer. The local variant then takes the result, so it can
        // still be logged, and the control sees a non-null pointer either way.
        com::Variant own;
        com::Variant* out = result ? result : &own;
        const com::HResult answer = real_->Invoke(id, kind, args, out);
        // Added after the control answers, so a call made from inside another one is logged before
        // the outer call.
        log_->Add({id, text, answer, VariantText(*out)});
        return answer;
    }
    com::HResult GetIdOfName(std::string_view name, com::DispId* id) override {
        return real_->GetIdOfName(name, id);
    }

private:
    com::Dispatch* real_;
    CallLog* log_;
};

// The item's event sink, noting each event before the item handles it.
class RecordingSink final : public com::Dispatch {
public:
    RecordingSink(std::shared_ptr<com::Dispatch> real, EventLog* log)
        : real_(std::move(real)), log_(log) {}

    com::HResult Invoke(com::DispId id, com::InvokeKind kind, std::span<const com::Variant> args,
                        com::Variant* result) override {
        // The arguments are copied because the span refers to storage owned by whoever fired the
        // event, while the log outlives this call.
        log_->Add({id, std::vector<com::Variant>(args.begin(), args.end())});
        return real_->Invoke(id, kind, args, result);
    }
    com::HResult GetIdOfName(std::string_view name, com::DispId* id) override {
        return real_->GetIdOfName(name, id);
    }

private:
    std::shared_ptr<com::Dispatch> real_;
    EventLog* log_;
};

// Puts a RecordingSink between the control and whatever sink is advised. Cookies come straight
// from the real point, so Unadvise needs no mapping.
class RecordingPoint final : public com::ConnectionPoint {
public:
    RecordingPoint(com::ConnectionPoint* real, EventLog* log) : real_(real), log_(log) {}

    com::HResult Advise(std::shared_ptr<com::Dispatch> sink, uint32_t* cookie) override {
        // A null sink is passed on as null rather than wrapped, so the real point judges it for
        // itself.
        return real_->Advise(
            sink ? std::make_shared<RecordingSink>(std::move(sink), log_) : nullptr, cookie);
    }
    com::HResult Unadvise(uint32_t cookie) override { return real_->Unadvise(cookie); }

private:
    com::ConnectionPoint* real_;
    EventLog* log_;
};

// The real control with its dispatch interface and its events watched.
class RecordingControl final : public com::Unknown {
public:
    // Relies on real_ being declared before dispatch_ and point_: members are initialised in that
    // order, and both query *real_, not the parameter that has been moved from. They keep raw
    // pointers, which real_ keeps valid for the wrapper's whole life.
    RecordingControl(std::shared_ptr<com::Unknown> real, CallLog* calls, EventLog* events)
        : real_(std::move(real)),
          dispatch_(com::Query<com::Dispatch>(*real_), calls),
          point_(com::Query<com::ConnectionPoint>(*real_), events) {}

    void* QueryInterface(const com::Guid& iid) override {
        // The general dispatch id and the player's own interface id both lead to the recorder, so
        // asking for either one doesn't bypass the log. Interfaces other than these and the
        // connection point come from the real control and are not recorded.
        if (iid == com::Dispatch::kIid || iid == olv::kIidDOlvPlayerV4) {
            return static_cast<com::Dispatch*>(&dispatch_);
        }
        if (iid == com::ConnectionPoint::kIid) {
            return static_cast<com::ConnectionPoint*>(&point_);
        }
        return real_->QueryInterface(iid);
    }

private:
    std::shared_ptr<com::Unknown> real_;
    RecordingDispatch dispatch_;
    RecordingPoint point_;
};

}  // namespace

void CallLog::Add(RecordedCall call) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(std::move(call));
}

std::vector<RecordedCall> CallLog::Take() {
    std::lock_guard<std::mutex> hold(lock_);
    // The swap happens under the lock, so a call added at the same moment lands either in this
    // result or in the next one, never in neither.
    return std::exchange(calls_, {});
}

std::vector<std::string> CallLog::Texts() {
    std::vector<std::string> texts;
    for (const RecordedCall& call : Take()) {
        texts.push_back(call.text);
    }
    return texts;
}

void CallLog::SetBeforeCall(BeforeCall action) {
    std::lock_guard<std::mutex> hold(lock_);
    before_call_ = std::move(action);
}

void CallLog::RunBeforeCall(com::DispId id) {
    BeforeCall action;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Copied under the lock but run outside it: the mutex isn't recursive, so an action that
        // calls Take or SetBeforeCall would otherwise deadlock.
        action = before_call_;
    }
    if (action) {
        action(id);
    }
}

void EventLog::Add(FiredEvent event) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(std::move(event));
}

std::vector<FiredEvent> EventLog::All() {
    std::lock_guard<std::mutex> hold(lock_);
    // Returns a copy and keeps the events, unlike CallLog::Take, so Count and later calls still
    // see them.
    return events_;
}

size_t EventLog::Count(com::DispId id) {
    std::lock_guard<std::mutex> hold(lock_);
    return size_t(std::count_if(events_.begin(), events_.end(),
                                [id](const FiredEvent& e) { return e.id == id; }));
}

std::string UrlEncode(const std::string& text) {
    std::string encoded;
    // The bytes are read as unsigned, since a negative char would be widened and print as FFFFFFC3
    // instead of C3. For example, "a b" becomes "%61+%62".
    for (unsigned char c : text) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        encoded += c == ' ' ? std::string("+") : std::string(hex);
    }
    return encoded;
}

std::string DescribeCall(com::DispId id, com::InvokeKind kind, std::span<const com::Variant> args) {
    std::string text = std::to_string(id);
    text += kind == com::InvokeKind::kMethod        ? " method ("
            : kind == com::InvokeKind::kPropertyGet ? " get ("
                                                    : " put (";
    for (size_t i = 0; i < args.size(); ++i) {
        text += (i ? ", " : "") + VariantText(args[i]);
    }
    return text + ")";
}

void HostTest::InstallDisplay() {
    platform::display::InstallBackend(platform::display::MakeHeadlessBackend({1280, 1024}));
}

void HostTest::SetUp() {
    DeviceSimTest::SetUp();
    // A fatal assertion leaves just the function it stands in, so SetUp has to check after each
    // helper that may have failed.
    if (HasFatalFailure()) {
        return;
    }
    setenv("XDG_CONFIG_HOME", (home_.root() + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home_.root().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);  // sound goes nowhere
    InstallDisplay();
    if (HasFatalFailure() || IsSkipped()) {
        return;
    }
    // First, so that a wait of a test whose set-up failed still ends at its guard.
    ui::RegisterWindowClass({kTickerClass, 0, ui::DefWindowProc, 0});
    ui::CreateParams params;
    params.class_name = kTickerClass;
    params.style = ui::kWsPopup;
    ticker_ = ui::CreateWindow(params);
    PrepareClasses();
    if (HasFatalFailure()) {
        return;
    }
    // Installed before the dialog and session exist, so no item can get an unwatched control. If
    // creation fails, *object is left alone and the error goes back to the caller. The wrapper
    // holds pointers to this fixture's logs and must not outlive it.
    SetControlFactory([this](std::shared_ptr<com::Unknown>* object) {
        if (before_control_) {
            before_control_();
        }
        std::shared_ptr<com::Unknown> real;
        const com::HResult made = com::CreateInstance(olv::kProgIdOlvPlayerV4, &real);
        if (com::Succeeded(made)) {
            *object = std::make_shared<RecordingControl>(std::move(real), &calls_, &events_);
        }
        return made;
    });
    // Every prompt is noted and answered with OK and kChosenPath, so no test waits for a user. The
    // lock is released before answering, because the answer may set off further work.
    ui::SetPromptResponder([this](const ui::Prompt& prompt, ui::PromptReply reply) {
        {
            std::lock_guard<std::mutex> hold(prompt_lock_);
            prompts_.push_back(prompt);
        }
        reply.Answer({ui::kIdOk, kChosenPath});
    });
    dialog_ = std::make_unique<ClumoplayerDlg>();
    ASSERT_TRUE(dialog_->CreateDialog(ui::kNoWindow));
    session_ = NewSession();
}

// Also has to cope with a SetUp that stopped early, hence the checks on the dialog and the
// windows.
void HostTest::TearDown() {
    before_control_ = nullptr;
    session_.reset();
    if (dialog_) {
        dialog_->Shutdown();
        dialog_.reset();
    }
    for (ui::WindowHandle window : {browser_, ticker_}) {
        if (ui::IsWindow(window)) {
            ui::DestroyWindow(window);
        }
    }
    // Handles what the destroyed windows left in the queue while the responder, factory and
    // display backend are still installed.
    ui::PumpPendingMessages();
    ui::SetPromptResponder(nullptr);
    SetControlFactory({});
    platform::display::InstallBackend(nullptr);
    DeviceSimTest::TearDown();
}

void HostTest::PrepareClasses() {
    const std::string folder = control_test::FreshControlModuleFolder();
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(com::RegisterLibrary(folder + "/libOlvPlayerV4.so"), com::kOk);
}

ui::WindowHandle HostTest::MakeBrowser(const platform::Rect& rect, const char* class_name) {
    // An empty class name selects the default class.
    const std::string name = *class_name ? class_name : kBrowserClass;
    ui::RegisterWindowClass({name, 0, ui::DefWindowProc, 0});
    ui::CreateParams params;
    params.class_name = name;
    params.style = ui::kWsPopup | ui::kWsVisible | ui::kWsClipChildren;
    params.rect = rect;
    browser_ = ui::CreateWindow(params);
    ui::SetForegroundWindow(browser_);
    return browser_;
}

std::shared_ptr<CommandSession> HostTest::NewSession() {
    return CommandSession::Create(dialog_.get(), CommandSession::Kind::kWebSocket,
                                  [this](std::string_view text) {
                                      std::lock_guard<std::mutex> hold(push_lock_);
                                      pushes_.emplace_back(text);
                                  });
}

Answer HostTest::Run(const std::string& message) {
    return Run(*session_, message);
}

Answer HostTest::Run(CommandSession& session, const std::string& message) {
    Answer answer;
    std::atomic<bool> done{false};
    // The thread refers to answer and done on this stack frame, so it must be joined before Run
    // returns. done is set before the message is posted; the other way round, the wait could wake,
    // find it false and sleep until the next tick.
    std::thread server([&] {
        answer.result = session.Execute(message, &answer.reply);
        done = true;
        ui::PostMessage(ticker_, ui::kWmNull, 0, 0);  // the wait sees it now, not at a tick
    });
    WaitFor([&] { return done.load(); });
    server.join();
    return answer;
}

std::string HostTest::LoginMessage() const {
    return "<Login serverip='127.0.0.1' serverport='" + std::to_string(sim_port()) + "' />";
}

void HostTest::CreateLoggedInItem(int show_type) {
    MakeBrowser({0, 0, 800, 600});
    // Show type 0 leaves the attribute out altogether, so the command is tested without it.
    const std::string show = show_type ? " showtype='" + std::to_string(show_type) + "'" : "";
    ASSERT_EQ(Run("<Create x='10' y='20' width='352' height='308'" + show + " />").result, 0);
    ASSERT_TRUE(session_->item());
    ASSERT_EQ(Run("<SetIdentity identity='MDphZG1pbjoxMjM0NTY=' />").result, 0);  // 0:admin:123456
    ASSERT_EQ(Run(LoginMessage()).result, 0);
    ASSERT_EQ(FromClient(101).size(), 1u);
    // Drops the calls made while creating the item and logging in, so a test's log starts with its
    // own commands.
    calls_.Take();
}

void HostTest::StreamFixture() {
    Expect(sim().Call("set_stream", Json::Object({{"source", "h264_cif"}, {"loop", true}})));
}

bool HostTest::WaitFor(const std::function<bool()>& done, int timeout_ms) {
    const uint64_t deadline = platform::MonotonicMicros() + uint64_t(timeout_ms) * 1000;
    // The timer wakes the loop every 10 ms; without it, a condition that changes without a
    // message, or the deadline itself, could go unnoticed while the queue is empty.
    ui::SetTimer(ticker_, kTickTimer, kTickMs);
    bool satisfied = false;
    ui::RunModalLoop([&] {
        // The condition is tested before the clock, so one that comes true right at the deadline
        // still counts as met.
        satisfied = done();
        return satisfied || platform::MonotonicMicros() >= deadline;
    });
    ui::KillTimer(ticker_, kTickTimer);
    return satisfied;
}

std::vector<std::string> HostTest::Pushes() {
    std::lock_guard<std::mutex> hold(push_lock_);
    return pushes_;
}

std::vector<Json> HostTest::FromClient(uint16_t command, int count) {
    Json match = Json::Object();
    match.Set("dir", "in");
    match.Set("command", command);
    return ExpectRecords(match, count, kGuardMs);
}

// Asks for the simulator's log as it stands, whereas FromClient names an expected count and a time
// limit.
std::vector<Json> HostTest::Logged(uint16_t command) {
    Json match = Json::Object();
    match.Set("dir", "in");
    match.Set("command", command);
    return sim().Log(match);
}

void HostTest::SetAnswer(uint16_t command, const std::string& key,
                         const std::vector<uint8_t>& bytes) {
    std::string hex;
    for (uint8_t b : bytes) {
        char two[3];
        // Two digits for each byte, zero-padded, so the bytes 0a and ff become "0aff" and the
        // pairs stay aligned.
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    Expect(sim().Call("set_answer", Json::Object({{"command", command},
                                                  {"key", key},
                                                  {"payload", Json::Object({{"hex", hex}})}})));
}

std::vector<ui::Prompt> HostTest::Prompts() {
    std::lock_guard<std::mutex> hold(prompt_lock_);
    return prompts_;
}

int HostTest::OpenConnections(const std::string& role) {
    int open = 0;
    const Json connections = Expect(sim().Call("connections", Json::Object()));
    for (const Json& c : connections.items()) {
        // The list can hold closed connections too, so the role alone isn't enough.
        if (c["role"].AsString() == role && c["open"].AsBool()) {
            ++open;
        }
    }
    return open;
}

}  // namespace host_test
