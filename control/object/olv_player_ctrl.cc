/*
 * Implements the player control as a component object that is also a window. Panel work in Login,
 * SetLanguage and SetPlayType goes through RunOnWindowThread, which runs a task at once or sends
 * it to the window and waits. The atomic window_ steers this: OnCreate sets it, OnDestroy clears
 * it, and while it is empty such tasks are dropped. SetPlayType points mode_ at the live or the
 * replay mode, and mode-dependent calls follow that pointer. StartPreview, EnableRecord and the
 * upgrades also need a session from connection_ and return -1 without one.
 */
#include "control/object/olv_player_ctrl.h"

#include "control/base/control_messages.h"
#include "control/base/olv_player_app.h"
#include "control/base/text_convert.h"
#include "control/object/olv_player_ids.h"
#include "control/object/property_text.h"
#include "control/panels/panel_preview.h"
#include "platform/base/thread.h"
#include "platform/com/property_frame.h"
#include "platform/com/result.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/painting.h"
#include "platform/ui/prompts.h"
#include "platform/ui/windows.h"

namespace com = platform::com;
namespace ui = platform::ui;

namespace {

constexpr char kWindowClass[] = "OlvPlayerV4Ctrl";
// Sent to the control window by another thread: lParam points at the task.
constexpr uint32_t kWmRunTask = ui::kWmApp + 0x108;

// Drops const only so that the address can be printed with %p; nothing is written through the
// result.
void* AsAddress(const void* object) {
    return const_cast<void*>(object);
}

CSysParam& Settings() {
    return COlvPlayerV4App::Instance().Settings();
}

// Stores a folder setting, and has the settings saved and the folder made
// by the module's threads: the folder may lie on a share that does not
// answer.
void SetFolder(std::u16string_view path, const char* name, std::string SysSettings::*field) {
    const FolderSetting setting = NormaliseFolder(Utf8(path));
    COlvPlayerV4App& app = COlvPlayerV4App::Instance();
    // The pointer to member lets both folder properties share this function: SetSnapshotPath
    // passes capture_path, SetRecPath passes record_path.
    app.Settings().Change([&](SysSettings& s) { s.*field = setting.folder; });
    if (setting.save) {
        app.SaveSettings();
    }
    COlvPlayerV4App::Log("%s = %s", name, setting.folder.c_str());
    // An empty folder is still stored above, but there is nothing to make for it.
    if (!setting.folder.empty()) {
        app.MakeFolder(setting.folder);
    }
}

// ANSI text cannot hold every UTF-16 character, so a path outside the system's code page may not
// survive the conversion.
std::string Ansi(std::u16string_view wide) {
    std::string text;
    ToAnsi(wide, &text);
    return text;
}

}  // namespace

COlvPlayerV4Ctrl::COlvPlayerV4Ctrl() = default;

COlvPlayerV4Ctrl::~COlvPlayerV4Ctrl() {
    // One read of the atomic, so that the test, the thread check and the destruction use the same
    // handle. The else branch is also taken when there is no window: none was created, or
    // OnDestroy has already cleared window_.
    const ui::WindowHandle window = window_;
    if (window != ui::kNoWindow && ui::GetWindowThreadId(window) == platform::CurrentThreadId()) {
        // The members are still alive in the destructor's body, so OnDestroy can use the
        // connection and the panels here. Left to a base class destructor, it would come after
        // they are gone.
        ui::DestroyWindow(window);  // OnDestroy
    } else {
        // Another thread owns the window: leave the sessions at least, so
        // that they call this object no more.
        connection_.StopPreview();
        connection_.Logout();
        connection_.LeaveReplaySubscription();
    }
}

// The result is a void pointer, so each branch must first cast to the exact interface asked for:
// the bases lie at different addresses inside the object, and the dispatch, event and safety
// interfaces are members rather than bases. Both dispatch ids give the same table. An unknown id
// gives nullptr, which XObjectSafety uses as its test for a missing interface.
void* COlvPlayerV4Ctrl::QueryInterface(const com::Guid& iid) {
    if (iid == com::Unknown::kIid) {
        return static_cast<com::Unknown*>(this);
    }
    if (iid == com::Dispatch::kIid || iid == olv::kIidDOlvPlayerV4) {
        return static_cast<com::Dispatch*>(&dispatch_);
    }
    if (iid == com::ConnectionPoint::kIid) {
        return static_cast<com::ConnectionPoint*>(&events_);
    }
    if (iid == com::ObjectSafety::kIid) {
        return static_cast<com::ObjectSafety*>(&object_safety_);
    }
    if (iid == com::OleControl::kIid) {
        return static_cast<com::OleControl*>(this);
    }
    if (iid == com::OleVerbs::kIid) {
        return static_cast<com::OleVerbs*>(this);
    }
    if (iid == com::SpecifyPropertyPages::kIid) {
        return static_cast<com::SpecifyPropertyPages*>(this);
    }
    return nullptr;
}

com::HResult COlvPlayerV4Ctrl::DoVerb(int32_t verb) {
    if (verb != com::kOleVerbProperties) {
        return com::kNotImplemented;
    }
    com::HResult shown = com::kUnexpected;  // stays when there is no window
    // The task writes to the local variable by reference, possibly on another thread. That works
    // because RunOnWindowThread returns only once the task has run or been dropped.
    RunOnWindowThread([&] {
        const std::vector<com::Guid> pages = GetPages();
        shown = com::ShowPropertyFrame(ui::GetAncestorTopLevel(window_), olv::kTypeNameOlvPlayerV4,
                                       pages);
    });
    return shown;
}

std::vector<com::Guid> COlvPlayerV4Ctrl::GetPages() {
    return {olv::kClsidOlvPlayerV4PropPage};
}

com::HResult COlvPlayerV4Ctrl::CreateControlWindow(ui::WindowHandle parent,
                                                   const platform::Rect& rect, uint32_t id,
                                                   ui::WindowHandle* window) {
    if (!window) {
        return com::kInvalidPointer;
    }
    *window = ui::kNoWindow;
    // One control has at most one window at a time. OnDestroy clears window_, after which a new
    // window can be created.
    if (window_ != ui::kNoWindow) {
        return com::kUnexpected;
    }
    // The class is shared by the controls of the process, and registering the same name twice
    // fails, so only the first control registers it.
    if (!ui::IsClassRegistered(kWindowClass)) {
        ui::RegisterWindowClass({kWindowClass, 0, ui::DefWindowProc, ui::kIdcArrow});
    }
    ui::CreateParams params;
    params.class_name = kWindowClass;
    params.style = ui::kWsChild | ui::kWsVisible | ui::kWsClipChildren;
    params.rect = rect;
    params.parent = parent;
    params.id = id;
    // window_ is not assigned here: creation delivers kWmCreate before Create returns, and
    // OnCreate stores the handle that is handed out below.
    if (!Create(params)) {
        return com::kFail;
    }
    *window = window_;
    return com::kOk;
}

// Runs the task synchronously on the window's thread. Without a window the task is silently
// dropped, so a caller that needs an answer must preset one, as DoVerb does with kUnexpected. From
// another thread the caller blocks until the window's thread handles the message, so it must hold
// no lock which that thread may want.
void COlvPlayerV4Ctrl::RunOnWindowThread(const std::function<void()>& task) {
    const ui::WindowHandle window = window_;
    if (window == ui::kNoWindow) {
        return;
    }
    // The window's own thread calls the task directly, with no message in between.
    if (ui::GetWindowThreadId(window) == platform::CurrentThreadId()) {
        task();
        return;
    }
    // Only the task's address travels. Sending keeps the caller's std::function alive until the
    // handler is done; a posted message would leave a dangling pointer.
    ui::SendMessage(window, kWmRunTask, 0, reinterpret_cast<intptr_t>(&task));
}

intptr_t COlvPlayerV4Ctrl::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case ui::kWmCreate:
            return OnCreate();
        case ui::kWmSize:
            OnSize();
            return 0;
        case ui::kWmDestroy:
            OnDestroy();
            return 0;
        case ui::kWmClose:
            COlvPlayerV4App::Log("COlvPlayerV4Ctrl::OnClose() ip=%s 111 %p ",
                                 connection_.Info().address.c_str(), AsAddress(this));
            // The destruction brings kWmDestroy back into this function, so the teardown in
            // OnDestroy is complete when the call returns.
            ui::DestroyWindow(handle());
            return 0;
        case ui::kWmPaint: {
            // What the panels leave uncovered (the live panel in full screen).
            ui::PaintContext paint(handle());
            paint.dc().FillRect(ui::GetClientRect(handle()),
                                COlvPlayerV4App::Instance().BackgroundBrush());
            return 0;
        }
        case WM_SESSION_EVENT:
            session_events_.OnSessionEvent(wparam, lparam);
            return 0;
        case WM_OSD_CHANGED:
            session_events_.OnOsdChanged(lparam);
            return 0;
        case WM_WINDOW_MINIMIZE:
            session_events_.OnWindowMinimize();
            return 0;
        // lparam is the address that RunOnWindowThread sent; the sender is still waiting, so the
        // task and what it captured by reference are valid.
        case kWmRunTask:
            (*reinterpret_cast<const std::function<void()>*>(lparam))();
            return 0;
        case LiveMode::kWmSnapshotWritten:
            // wparam carries the outcome: nonzero counts as success.
            live_.ShowSnapshotOutcome(wparam != 0);
            return 0;
    }
    return Default();
}

int COlvPlayerV4Ctrl::OnCreate() {
    // Stored before the panels are made, so that code asking this host for its window already gets
    // the handle.
    window_ = handle();
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::OnCreate %p", AsAddress(this));
    live_.CreatePanel();
    // language_ is passed here because a SetLanguage call made before the window existed could
    // only store the value; its panel task was dropped.
    replay_.panel().Create(handle(), language_);
    return 0;
}

void COlvPlayerV4Ctrl::OnSize() {
    const platform::Rect client = ui::GetClientRect(handle());
    // Both panels are moved, the hidden one too, so that SetPlayType can switch between them
    // without a new layout.
    live_.MovePanel(client);
    replay_.panel().Move(client);
}

// Order matters: first the preview, the replay, the login and the replay subscription are given
// up, which stops the frames, then the panels are destroyed, then the connection is cleared.
// Destroying a panel earlier could let a session thread deliver a frame to a panel that is gone.
void COlvPlayerV4Ctrl::OnDestroy() {
    const std::string address = connection_.Info().address;
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::OnDestroy() ip=%s 111 %p ", address.c_str(),
                         AsAddress(this));
    connection_.StopPreview();
    // The shared_ptr keeps the session alive through the call, even if another owner lets go of it
    // meanwhile.
    if (std::shared_ptr<CDeviceObj> session = connection_.FindSession()) {
        connection_.LeaveReplay(*session);
    }
    if (connection_.login_count() > 0) {
        connection_.Logout();
    }
    connection_.LeaveReplaySubscription();
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::OnDestroy() ip=%s 222 %p ", address.c_str(),
                         AsAddress(this));
    // No frame or end of reading reaches the panels any more: the control
    // left every session it subscribed to, and a reader inside one of its
    // consumer slots held the consumer lock that leaving took.
    live_.DestroyPanel();
    replay_.panel().Destroy();
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::OnDestroy() ip=%s 333 %p ", address.c_str(),
                         AsAddress(this));
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::OnDestroy() ip=%s 444 %p ", address.c_str(),
                         AsAddress(this));
    connection_.Clear();
    // Cleared last: from here on RunOnWindowThread drops its tasks, and the destructor does not
    // try to destroy the window again.
    window_ = ui::kNoWindow;
}

void COlvPlayerV4Ctrl::AboutBox() {
    const std::string text = std::string("OlvPlayerV4 ") + COlvPlayerV4App::kVersion +
                             "\nBuild Time: " + COlvPlayerV4App::GetBuildTime();
    ui::MessageBox(window_, text, "About OlvPlayerV4", ui::kMbOk | ui::kMbIconInformation);
}

// Properties: the connection parameters, and the process-wide settings that
// any control of the process reads and changes.

std::u16string COlvPlayerV4Ctrl::GetServerIP() const {
    return Wide(connection_.Info().address);
}

void COlvPlayerV4Ctrl::SetServerIP(std::u16string_view address) {
    connection_.SetAddress(NormaliseAddress(address));
}

int32_t COlvPlayerV4Ctrl::GetServerPort() const {
    return connection_.Info().port;
}

void COlvPlayerV4Ctrl::SetServerPort(int32_t port) {
    // Only the low 16 bits are kept: 8000 stays 8000, while 65616 becomes 80.
    connection_.SetPort(static_cast<uint16_t>(port));
}

std::u16string COlvPlayerV4Ctrl::GetAuth() const {
    return connection_.auth_text();
}

void COlvPlayerV4Ctrl::SetAuth(std::u16string_view auth) {
    // Decoded once, on setting. GetAuth answers from the text kept by the connection and does not
    // encode the user and password again.
    Credentials credentials = DecodeAuth(Utf8(auth));
    // The Base64 text and the password stay out of the log.
    COlvPlayerV4App::Log("SetAuth = ******  user=%s, pwd=******", credentials.user.c_str());
    // The user and password are moved out here, so the log line that reads the user has to come
    // first.
    connection_.SetAuth(auth, std::move(credentials.user), std::move(credentials.password));
}

int32_t COlvPlayerV4Ctrl::GetStreamMode() const {
    return Settings().Get().stream_mode;
}

void COlvPlayerV4Ctrl::SetStreamMode(int32_t mode) {
    // Change edits the settings in place through the callback, so only this field is touched and
    // the others keep their values.
    Settings().Change([mode](SysSettings& s) { s.stream_mode = mode; });
}

int32_t COlvPlayerV4Ctrl::GetPictureFormat() const {
    return Settings().Get().capture_format;
}

void COlvPlayerV4Ctrl::SetPictureFormat(int32_t format) {
    Settings().Change([format](SysSettings& s) { s.capture_format = format; });
}

std::u16string COlvPlayerV4Ctrl::GetSnapshotPath() const {
    return Wide(Settings().Get().capture_path);
}

void COlvPlayerV4Ctrl::SetSnapshotPath(std::u16string_view path) {
    SetFolder(path, "SetSnapshotPath", &SysSettings::capture_path);
}

std::u16string COlvPlayerV4Ctrl::GetRecPath() const {
    return Wide(Settings().Get().record_path);
}

void COlvPlayerV4Ctrl::SetRecPath(std::u16string_view path) {
    SetFolder(path, "SetRecPath", &SysSettings::record_path);
}

void COlvPlayerV4Ctrl::SetLanguage(int32_t language) {
    // Stored before the task is sent: with no window the task is dropped, and OnCreate later picks
    // the value up from here.
    language_ = language;
    RunOnWindowThread([this, language] {
        live_.WithPanel([language](CPanelPreview& panel) { panel.SetLanguage(language); });
        replay_.panel().SetLanguage(language);
    });
}

void COlvPlayerV4Ctrl::SetAuthId(std::u16string_view auth_id) {
    connection_.SetAuthId(NormaliseAddress(auth_id));
}

std::u16string COlvPlayerV4Ctrl::GetAuthId() const {
    return Wide(connection_.Info().auth_id);
}

// Connection and modes.

int32_t COlvPlayerV4Ctrl::Login() {
    // The key goes to both panels, whichever mode is current, so that a later change of mode finds
    // each of them ready. With no window the panels get nothing here; SetPlayType passes the
    // replay panel the key again. The return value is 0 in every case and does not tell the
    // outcome.
    const std::string key = connection_.Login();
    RunOnWindowThread([&] {
        live_.WithPanel([&key](CPanelPreview& panel) { panel.SetSessionKey(key); });
        replay_.panel().SetDeviceKey(key);
    });
    return 0;
}

// The one place the play type is looked at: it chooses the mode.
void COlvPlayerV4Ctrl::SetPlayType(int32_t play_type) {
    COlvPlayerV4App::Log("OlvPlayerV4Ctrl::SetPlayType =%d ", play_type);
    // Only 64 selects replay; any other value, 0 or 63 for instance, selects the live mode.
    const bool replay = play_type == kReplayPlayType;
    live_.SetWindowType(play_type);
    // Calls from other threads reach the new mode from this store on, before its panel is shown.
    // The cast is needed because the two branches have unrelated pointer types, and the
    // conditional operator finds no common one by itself.
    mode_ = replay ? static_cast<IPlayMode*>(&replay_) : &live_;
    const std::string key = connection_.SessionKey();
    // Both panels are switched in one task, so the window's thread handles no other sent call
    // between hiding one and showing the other.
    RunOnWindowThread([&] {
        live_.ShowPanel(!replay);
        replay_.ShowPanel(replay, key);
    });
    // Without a session only the mode and the panels change, and no replay is opened here.
    if (replay) {
        if (std::shared_ptr<CDeviceObj> session = connection_.FindSession()) {
            connection_.OpenReplay(*session);
        }
    }
}

int32_t COlvPlayerV4Ctrl::StartPreview(int32_t channel, int32_t stream) {
    // The shared_ptr holds the session for the whole call, and the mode receives the pointer
    // itself. EnableRecord passes only a reference, which is valid until that call returns.
    std::shared_ptr<CDeviceObj> session = connection_.FindSession();
    return session ? mode().StartPreview(session, channel, stream) : -1;
}

int32_t COlvPlayerV4Ctrl::EnableRecord(bool enable) {
    std::shared_ptr<CDeviceObj> session = connection_.FindSession();
    return session ? mode().EnableRecord(*session, enable) : -1;
}

int32_t COlvPlayerV4Ctrl::SetCalibrate(int32_t state) {
    COlvPlayerV4App::Log("SetCalibrate nState=%d", state);
    // No session is looked up here, unlike in EnableRecord; the call reaches the current mode even
    // when no device is connected.
    return mode().SetCalibrate(state);
}

int32_t COlvPlayerV4Ctrl::SetPanoLinkage(int32_t state) {
    COlvPlayerV4App::Log("SetPanoLinkage nState=%d", state);
    return mode().SetPanoLinkage(state);
}

int32_t COlvPlayerV4Ctrl::OsdAreaChange(int32_t channel) {
    // Addresses the live panel directly instead of mode(), so the channel change reaches it while
    // replay is current too.
    live_.WithPanel([channel](CPanelPreview& panel) { panel.OsdAreaChange(channel); });
    return 0;
}

// Upgrade and choosers.

int32_t COlvPlayerV4Ctrl::UpdateSys(std::u16string_view package) {
    const std::string path = Ansi(package);
    COlvPlayerV4App::Log("UpdateSys file=%s", path.c_str());
    std::shared_ptr<CDeviceObj> session = connection_.FindSession();
    return session ? session->StartUpdate(path, this) : -1;
}

int32_t COlvPlayerV4Ctrl::UpdateFile(std::u16string_view local_path,
                                     std::u16string_view install_path) {
    // The two paths are encoded differently: the local one as ANSI, the install path as UTF-8.
    // Swapping the conversions would garble names with characters beyond ASCII.
    const std::string local = Ansi(local_path);
    const std::string install = Utf8(install_path);
    COlvPlayerV4App::Log("UpdateFile local=%s, install=%s", local.c_str(), install.c_str());
    std::shared_ptr<CDeviceObj> session = connection_.FindSession();
    return session ? session->UpdateFile(local, install, this) : -1;
}

std::u16string COlvPlayerV4Ctrl::SelectFilePath(std::u16string_view filter) {
    return Wide(ui::ChooseOpenFile(window_, Utf8(filter),
                                   ui::kOfnHideReadOnly | ui::kOfnOverwritePrompt, ""));
}

std::u16string COlvPlayerV4Ctrl::SelectPath() {
    return Wide(ui::ChooseFolder(window_));
}

// CConsumer.

int COlvPlayerV4Ctrl::OnStreamData(int channel, int stream, const uint8_t* frame, int length, int,
                                   int extra) {
    // The session calls this slot and the ones below on its own threads. They do no work
    // themselves: sink_ gets the frame, without the arguments it does not use, here the channel
    // count.
    return sink_.OnStreamData(channel, stream, frame, length, extra);
}

int COlvPlayerV4Ctrl::OnReplayData(int kind, const uint8_t* frame, int length, int percentage) {
    return sink_.OnReplayData(kind, frame, length, percentage);
}

int COlvPlayerV4Ctrl::OnDownloadData(int, const uint8_t* frame, int length, int) {
    return sink_.OnDownloadData(frame, length);
}

int COlvPlayerV4Ctrl::OnReadEnd(int which) {
    sink_.OnReadEnd(which);
    return 0;
}

// IObjectSafety: safe for untrusted callers on the dispatch interface and
// for untrusted data on the persistence interfaces, where the control has them.
namespace {

// Gives the one option that belongs to an interface, or 0 for an interface that has none; both
// methods below treat 0 as a refusal.
uint32_t SafetyOf(const com::Guid& iid) {
    if (iid == com::Dispatch::kIid || iid == olv::kIidDOlvPlayerV4) {
        return com::kSafeForUntrustedCaller;
    }
    if (iid == com::kIidPersistPropertyBag || iid == com::kIidPersistStreamInit ||
        iid == com::kIidPersistStorage || iid == com::kIidPersistMemory) {
        return com::kSafeForUntrustedData;
    }
    return 0;
}

}  // namespace

com::HResult COlvPlayerV4Ctrl::XObjectSafety::GetInterfaceSafetyOptions(const com::Guid& iid,
                                                                        uint32_t* supported,
                                                                        uint32_t* enabled) {
    if (!supported || !enabled) {
        return com::kInvalidPointer;
    }
    *supported = com::kSafeForUntrustedCaller | com::kSafeForUntrustedData;
    *enabled = 0;
    // Having the interface is not enough. The dispatch id is found and has an option, so it gives
    // kOk. The id of Unknown is found, but SafetyOf gives 0, so the answer is kNoInterface. The
    // persistence ids have an option, but QueryInterface does not answer them, so they end here.
    if (!control_.QueryInterface(iid)) {
        return com::kNoInterface;
    }
    *enabled = SafetyOf(iid);
    return *enabled != 0 ? com::kOk : com::kNoInterface;
}

com::HResult COlvPlayerV4Ctrl::XObjectSafety::SetInterfaceSafetyOptions(const com::Guid& iid,
                                                                        uint32_t option_set_mask,
                                                                        uint32_t enabled_options) {
    // A request that changes nothing succeeds before the interface is even looked up, so it gives
    // kOk for unknown ids too.
    if (option_set_mask == 0 && enabled_options == 0) {
        return com::kOk;
    }
    if (!control_.QueryInterface(iid)) {
        return com::kFail;
    }
    const uint32_t safety = SafetyOf(iid);
    // Nothing is stored: the options are fixed, and a request succeeds only if it matches them
    // exactly. For the dispatch interface, mask and options must both be kSafeForUntrustedCaller.
    // Asking for both options at once, or masking that one with options 0 to switch it off, gives
    // kFail.
    return safety != 0 && option_set_mask == safety && enabled_options == safety ? com::kOk
                                                                                 : com::kFail;
}
