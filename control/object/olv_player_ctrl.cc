#include "control/object/olv_player_ctrl.h"

#include "control/base/control_messages.h"
#include "control/base/message_parcel.h"
#include "control/base/olv_player_app.h"
#include "control/object/ctrl_dispatch.h"
#include "control/object/olv_player_ids.h"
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

void* AsAddress(const void* object) {
    return const_cast<void*>(object);
}

}  // namespace

COlvPlayerV4Ctrl::COlvPlayerV4Ctrl() {
    BuildDispatchTable(*this, dispatch_);
}

COlvPlayerV4Ctrl::~COlvPlayerV4Ctrl() {
    const ui::WindowHandle window = window_;
    if (window != ui::kNoWindow && ui::GetWindowThreadId(window) == platform::CurrentThreadId()) {
        ui::DestroyWindow(window);  // OnDestroy
    } else {
        // Another thread owns the window: leave the sessions at least, so
        // that they call this object no more.
        StopPreview();
        Logout();
        LeaveReplaySubscription();
    }
    StopRecorders();
}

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
    if (window_ != ui::kNoWindow) {
        return com::kUnexpected;
    }
    if (!ui::IsClassRegistered(kWindowClass)) {
        ui::RegisterWindowClass({kWindowClass, 0, ui::DefWindowProc, ui::kIdcArrow});
    }
    ui::CreateParams params;
    params.class_name = kWindowClass;
    params.style = ui::kWsChild | ui::kWsVisible | ui::kWsClipChildren;
    params.rect = rect;
    params.parent = parent;
    params.id = id;
    if (!Create(params)) {
        return com::kFail;
    }
    *window = window_;
    return com::kOk;
}

void COlvPlayerV4Ctrl::RunOnWindowThread(const std::function<void()>& task) {
    const ui::WindowHandle window = window_;
    if (window == ui::kNoWindow) {
        return;
    }
    if (ui::GetWindowThreadId(window) == platform::CurrentThreadId()) {
        task();
        return;
    }
    ui::SendMessage(window, kWmRunTask, 0, reinterpret_cast<intptr_t>(&task));
}

void COlvPlayerV4Ctrl::WithLivePanel(const std::function<void(CPanelPreview&)>& task) {
    RunOnWindowThread([&] {
        if (live_panel_) {
            task(*live_panel_);
        }
    });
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
                                 ConnectionInfo().address.c_str(), AsAddress(this));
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
            OnSessionEvent(wparam, lparam);
            return 0;
        case WM_OSD_CHANGED:
            if (std::optional<std::string> text = TakeParcel<std::string>(lparam)) {
                FireEvent(olv::kEventOnOsdParamChange,
                          {com::Variant::FromBstr(com::Bstr::PackBytes(*text))});
            }
            return 0;
        case WM_WINDOW_MINIMIZE:
            FireEvent(olv::kEventOnWindowMinimize, {com::Variant::FromI4(0)});
            return 0;
        case kWmRunTask:
            (*reinterpret_cast<const std::function<void()>*>(lparam))();
            return 0;
    }
    return Default();
}

int COlvPlayerV4Ctrl::OnCreate() {
    window_ = handle();
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::OnCreate %p", AsAddress(this));
    if (!live_panel_) {
        auto panel = std::make_unique<CPanelPreview>(handle());
        panel->SetLanguage(language_);
        if (panel->Create()) {
            ui::ShowWindow(panel->handle(), ui::kSwShow);
            if (play_type_ != -1) {
                panel->SetPlayWndType(play_type_);
            }
            live_panel_ = std::move(panel);
            live_panel_view_ = live_panel_.get();
        }
    }
    replay_panel_.Create(handle(), language_);
    return 0;
}

void COlvPlayerV4Ctrl::OnSize() {
    const platform::Rect client = ui::GetClientRect(handle());
    if (live_panel_ && !live_panel_->full_screen()) {
        ui::MoveWindow(live_panel_->handle(), client, true);
    }
    replay_panel_.Move(client);
}

void COlvPlayerV4Ctrl::OnDestroy() {
    const std::string address = ConnectionInfo().address;
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::OnDestroy() ip=%s 111 %p ", address.c_str(),
                         AsAddress(this));
    StopPreview();
    if (std::shared_ptr<CDeviceObj> session = FindSession()) {
        session->LeaveReplay(this);
    }
    if (login_count_.Value() > 0) {
        Logout();
    }
    LeaveReplaySubscription();
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::OnDestroy() ip=%s 222 %p ", address.c_str(),
                         AsAddress(this));
    // No frame or end of reading reaches the panels any more: the control
    // left every session it subscribed to, and a reader inside one of its
    // consumer slots held the consumer lock that leaving took.
    live_panel_view_ = nullptr;
    live_panel_.reset();
    replay_panel_.Destroy();
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::OnDestroy() ip=%s 333 %p ", address.c_str(),
                         AsAddress(this));
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::OnDestroy() ip=%s 444 %p ", address.c_str(),
                         AsAddress(this));
    {
        std::lock_guard<std::mutex> hold(data_lock_);
        info_ = CDeviceBaseInfo{};
    }
    channel_ = -1;
    stream_ = -1;
    window_ = ui::kNoWindow;
}

void COlvPlayerV4Ctrl::AboutBox() {
    const std::string text = std::string("OlvPlayerV4 ") + COlvPlayerV4App::kVersion +
                             "\nBuild Time: " + COlvPlayerV4App::GetBuildTime();
    ui::MessageBox(window_, text, "About OlvPlayerV4", ui::kMbOk | ui::kMbIconInformation);
}

// IObjectSafety: safe for untrusted callers on the dispatch interface and
// for untrusted data on the persistence interfaces, where the control has them.
namespace {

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
    if (!control_.QueryInterface(iid)) {
        return com::kNoInterface;
    }
    *enabled = SafetyOf(iid);
    return *enabled != 0 ? com::kOk : com::kNoInterface;
}

com::HResult COlvPlayerV4Ctrl::XObjectSafety::SetInterfaceSafetyOptions(const com::Guid& iid,
                                                                        uint32_t option_set_mask,
                                                                        uint32_t enabled_options) {
    if (option_set_mask == 0 && enabled_options == 0) {
        return com::kOk;
    }
    if (!control_.QueryInterface(iid)) {
        return com::kFail;
    }
    const uint32_t safety = SafetyOf(iid);
    return safety != 0 && option_set_mask == safety && enabled_options == safety ? com::kOk
                                                                                 : com::kFail;
}
