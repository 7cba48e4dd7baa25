/*
 * Creates the control through the component layer, places it in a host window, drives it by
 * dispatch ids and records the events it fires. SetUp prepares the environment, module folder,
 * display, class registration and host window in that order, since later steps rely on earlier
 * ones. NewControl then wraps a fresh object in a Control, which opens the window and connects an
 * EventLog, and LoggedInControl goes on to log in to the simulator. Tests wait through PumpUntil,
 * which keeps the test thread's messages moving, and compare the event log with the simulator's
 * own records.
 */
#include "tests/control/object/component_fixture.h"

#include "platform/base/clock.h"
#include "platform/com/component_loader.h"
#include "platform/com/event_source.h"
#include "platform/display/backend.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/windows.h"
#include "tests/control/base/control_module_folder.h"

namespace control_test {

namespace com = platform::com;
namespace ui = platform::ui;
using devicesim::Json;

namespace {

// SetUp registers this class, and PumpUntil reuses it for its ticker window.
constexpr char kHostClass[] = "ControlTestHost";
constexpr uint32_t kControlId = 1001;
constexpr uintptr_t kTickTimer = 77;
constexpr uint32_t kTickMs = 10;

// Each byte becomes one UTF-16 unit without decoding, so this is right for ASCII only.
std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace

std::string Base64(const std::string& bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k) {
            // Without the cast to uint8_t a byte from 0x80 up could be sign-extended and overwrite
            // the bits of the bytes before it.
            group = group << 8 | (k < n ? uint8_t(bytes[i + k]) : 0);
        }
        for (size_t k = 0; k < 4; ++k) {
            // n bytes fill n + 1 characters and the rest is padding. For "a" the group is
            // 0x610000, which gives 24 and 16, so "YQ==".
            text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return text;
}

// The arguments are copied because the span is only a view of the caller's storage. The lock lets
// an event arrive on one thread while the test reads on another.
com::HResult EventLog::Invoke(com::DispId id, com::InvokeKind, std::span<const com::Variant> args,
                              com::Variant*) {
    std::lock_guard<std::mutex> hold(lock_);
    fired_.push_back({id, {args.begin(), args.end()}});
    return com::kOk;
}

// The sink knows events by number alone, so a source that looked them up by name would get
// nowhere.
com::HResult EventLog::GetIdOfName(std::string_view, com::DispId*) {
    return com::kUnknownName;
}

// Returns copies in order of arrival, so a test can go through them while further events come in.
std::vector<FiredEvent> EventLog::Of(com::DispId id) const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<FiredEvent> found;
    for (const FiredEvent& e : fired_) {
        if (e.id == id) {
            found.push_back(e);
        }
    }
    return found;
}

size_t EventLog::Total() const {
    std::lock_guard<std::mutex> hold(lock_);
    return fired_.size();
}

// Failures are recorded with EXPECT because gtest's ASSERT macros cannot be used in a constructor.
// The queried pointers are raw; object_ keeps what they point to alive.
Control::Control(std::shared_ptr<com::Unknown> object, ui::WindowHandle host,
                 const platform::Rect& rect)
    : object_(std::move(object)) {
    dispatch_ = com::Query<com::Dispatch>(*object_);
    EXPECT_NE(dispatch_, nullptr);
    com::OleControl* ole = com::Query<com::OleControl>(*object_);
    EXPECT_NE(ole, nullptr);
    if (ole && host != ui::kNoWindow) {
        EXPECT_EQ(ole->CreateControlWindow(host, rect, kControlId, &window_), com::kOk);
    }
    // The sink is connected after the window is made, so events fired during creation are not in
    // the log.
    if (auto* point = com::Query<com::ConnectionPoint>(*object_)) {
        EXPECT_EQ(point->Advise(events_, &cookie_), com::kOk);
    }
}

// The window closes while the sink is still connected, so events fired by closing are still
// recorded.
Control::~Control() {
    CloseWindow();
    if (auto* point = com::Query<com::ConnectionPoint>(*object_)) {
        point->Unadvise(cookie_);
    }
}

void Control::CloseWindow() {
    // The check lets a test close the window itself and the destructor come by again, and covers a
    // control made without a window.
    if (ui::IsWindow(window_)) {
        ui::SendMessage(window_, ui::kWmClose, 0, 0);
    }
}

com::HResult Control::Invoke(com::DispId id, com::InvokeKind kind, std::vector<com::Variant> args,
                             com::Variant* result) {
    return dispatch_->Invoke(id, kind, args, result);
}

// A failing call is recorded with its id and the test goes on, with result left as the call left
// it.
com::Variant Control::Call(com::DispId id, std::vector<com::Variant> args) {
    com::Variant result;
    EXPECT_EQ(Invoke(id, com::InvokeKind::kMethod, std::move(args), &result), com::kOk)
        << "DISPID " << id;
    return result;
}

int32_t Control::CallI4(com::DispId id, std::vector<com::Variant> args) {
    com::Variant result = Call(id, std::move(args));
    // INT32_MIN stands for an answer of another type, so a missing number is not mistaken for 0.
    return result.type() == com::VarType::kI4 ? result.i4() : INT32_MIN;
}

void Control::Put(com::DispId id, com::Variant value) {
    EXPECT_EQ(Invoke(id, com::InvokeKind::kPropertyPut, {std::move(value)}), com::kOk)
        << "DISPID " << id;
}

com::Variant Control::Get(com::DispId id) {
    com::Variant result;
    EXPECT_EQ(Invoke(id, com::InvokeKind::kPropertyGet, {}, &result), com::kOk) << "DISPID " << id;
    return result;
}

std::u16string Control::GetText(com::DispId id) {
    com::Variant value = Get(id);
    return value.type() == com::VarType::kBstr ? std::u16string(value.bstr().view()) : u"<none>";
}

// Only sets the properties; logging in is a separate call. Auth is the Base64 of
// "0:user:password", which is plain ASCII and so fit for Wide.
void Control::Connect(const std::string& address, uint16_t port, const std::string& user,
                      const std::string& password) {
    Put(olv::kDispServerIP, com::Variant::FromBstr(com::Bstr(Wide(address))));
    Put(olv::kDispServerPort, com::Variant::FromI4(port));
    Put(olv::kDispAuth,
        com::Variant::FromBstr(com::Bstr(Wide(Base64("0:" + user + ":" + password)))));
}

ui::WindowHandle Control::Child(uint32_t id) const {
    ui::WindowHandle found = ui::kNoWindow;
    ui::EnumChildWindows(window_, [&](ui::WindowHandle w) {
        if (ui::GetDlgCtrlId(w) == id) {
            found = w;
            // Returning false ends the enumeration, so the first match wins.
            return false;
        }
        return true;
    });
    return found;
}

std::string Control::MediaText() const {
    return ui::GetWindowText(Child(217));
}

std::string Control::OperationText() const {
    return ui::GetWindowText(Child(222));
}

void ComponentTest::InstallDisplay() {
    platform::display::InstallBackend(platform::display::MakeHeadlessBackend({1024, 768}));
}

// A fatal gtest failure leaves only the function it occurs in, so each step that may fail is
// followed by a check here. InstallDisplay may also skip the test, in an override that finds no
// display.
void ComponentTest::SetUp() {
    DeviceSimTest::SetUp();
    if (HasFatalFailure()) {
        return;
    }
    // Has to come before PrepareClasses, because registration writes to the class registry under
    // this folder.
    config_home_.Put((home_.root() + "/config").c_str());
    module_folder_ = FreshControlModuleFolder();
    ASSERT_FALSE(module_folder_.empty());
    InstallDisplay();
    if (HasFatalFailure() || IsSkipped()) {
        return;
    }
    PrepareClasses();
    if (HasFatalFailure()) {
        return;
    }
    ui::RegisterWindowClass({kHostClass, 0, ui::DefWindowProc, ui::kIdcArrow});
    ui::CreateParams params;
    params.class_name = kHostClass;
    params.style = ui::kWsPopup | ui::kWsVisible | ui::kWsClipChildren;
    params.rect = HostRect();
    host_ = ui::CreateWindow(params);
    ASSERT_NE(host_, ui::kNoWindow);
}

void ComponentTest::TearDown() {
    if (ui::IsWindow(host_)) {
        ui::DestroyWindow(host_);
    }
    // With no time allowed this just drains the messages left by the destroyed windows. It makes a
    // window of its own, so the display backend must still be installed.
    PumpUntil([] { return false; }, 0);
    platform::display::InstallBackend(nullptr);
    DeviceSimTest::TearDown();
}

void ComponentTest::PrepareClasses() {
    ASSERT_EQ(com::RegisterLibrary(library_path()), com::kOk);
}

std::shared_ptr<com::Unknown> ComponentTest::CreateControlObject() {
    std::shared_ptr<com::Unknown> object;
    EXPECT_EQ(com::CreateInstance(olv::kProgIdOlvPlayerV4, &object), com::kOk);
    return object;
}

// Gives null when no object could be created; the failure is already recorded, but the caller must
// check before using the control.
std::unique_ptr<Control> ComponentTest::NewControl(const platform::Rect& rect) {
    std::shared_ptr<com::Unknown> object = CreateControlObject();
    if (!object) {
        return nullptr;
    }
    return std::make_unique<Control>(std::move(object), host_, rect);
}

// Address, account and play type are set before the login. A refused login is recorded, yet the
// control is still returned.
std::unique_ptr<Control> ComponentTest::LoggedInControl(const platform::Rect& rect) {
    std::unique_ptr<Control> control = NewControl(rect);
    if (!control) {
        return nullptr;
    }
    control->Connect("127.0.0.1", sim_port());
    control->Call(olv::kDispSetPlayType, {com::Variant::FromI4(0)});
    EXPECT_EQ(control->CallI4(olv::kDispLogin), 0);
    return control;
}

// done() runs repeatedly inside the message loop, so it should be quick and bear being called
// again. It is asked before the deadline is looked at, so a condition met late still counts.
bool ComponentTest::PumpUntil(const std::function<bool()>& done, int timeout_ms) {
    const uint64_t deadline = platform::MonotonicMicros() + uint64_t(timeout_ms) * 1000;
    ui::CreateParams params;
    params.class_name = kHostClass;
    params.style = ui::kWsPopup;
    const ui::WindowHandle ticker = ui::CreateWindow(params);
    // Without these ticks an idle loop would not look at the condition or the deadline again.
    ui::SetTimer(ticker, kTickTimer, kTickMs);  // wakes the loop while nothing else arrives
    // A condition seen once counts: what it looks at (a repainted frame, say) may
    // change again before the loop returns.
    bool met = false;
    ui::RunModalLoop([&] {
        met = met || done();
        return met || platform::MonotonicMicros() >= deadline;
    });
    ui::DestroyWindow(ticker);
    ui::PumpPendingMessages();
    // The last pump may have delivered what was awaited, so an unmet condition is asked once more.
    return met || done();
}

// "in" is the simulator's view: messages the device received from the control.
std::vector<Json> ComponentTest::FromClient(uint16_t command, int count, Json extra) {
    extra.Set("dir", "in");
    extra.Set("command", command);
    return ExpectRecords(extra, count, kGuardMs);
}

// Unlike FromClient this asks for the log as it stands, without waiting for a count, which suits a
// check that nothing was sent.
std::vector<Json> ComponentTest::Logged(uint16_t command, Json extra) {
    extra.Set("dir", "in");
    extra.Set("command", command);
    return sim().Log(extra);
}

int ComponentTest::OpenConnections(const std::string& role) {
    int open = 0;
    const Json connections = Expect(sim().Call("connections", Json::Object()));
    for (const Json& c : connections.items()) {
        // The list can hold connections that have ended, so the role alone would count too many.
        if (c["role"].AsString() == role && c["open"].AsBool()) {
            ++open;
        }
    }
    return open;
}

void ComponentTest::StreamFixture(const std::string& name) {
    Expect(sim().Call("set_stream", Json::Object({{"source", name}, {"loop", true}})));
}

}  // namespace control_test
