// The live panel's context menu, its commands, and full screen with the Esc
// keyboard hook.
#include <mutex>

#include "control/base/control_messages.h"
#include "control/base/olv_player_app.h"
#include "control/panels/panel_preview.h"
#include "control/session/session_registry.h"
#include "platform/base/clock.h"
#include "platform/ui/constants.h"
#include "platform/ui/input.h"
#include "platform/ui/messaging.h"
#include "platform/ui/painting.h"
#include "platform/ui/prompts.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;

namespace {

constexpr uint32_t kStretchSettleMs = 100;
constexpr int32_t kDecodeSoftware = 0;
constexpr int32_t kDecodeGpu = 2;

// The one keyboard hook of the process and the panel that Esc brings back.
struct FullScreenHook {
    std::mutex lock;
    // Zero means that no hook is installed; EnterFullScreen and RemoveEscapeHook test it under the
    // lock, which also guards receiver.
    int id = 0;
    ui::WindowHandle receiver = ui::kNoWindow;
};

FullScreenHook& Hook() {
    static FullScreenHook* hook = new FullScreenHook;  // no work at process exit
    return *hook;
}

// Copies the hook's state and lets the lock go before SendMessage, which does not return until the
// receiver has handled the message. RemoveEscapeHook takes the same non-recursive lock, so a
// receiver that leaves full screen there would deadlock if it were still held.
intptr_t EscapeHook(int32_t code, uintptr_t key, intptr_t flags) {
    int id = 0;
    ui::WindowHandle receiver = ui::kNoWindow;
    {
        std::lock_guard<std::mutex> hold(Hook().lock);
        id = Hook().id;
        receiver = Hook().receiver;
    }
    // By the rules of Windows hooks a negative code is passed on untouched. With kHcNoRemove the
    // key has merely been peeked at and stays in the queue, so it must not count yet.
    if (code >= 0 && code != ui::kHcNoRemove && key == ui::kVkEscape) {
        ui::SendMessage(receiver, WM_EXIT_FULLSCREEN, ui::kVkEscape, flags);
    }
    return ui::CallNextKeyboardHook(id, code, key, flags);
}

uint32_t EnabledIf(bool enabled) {
    return enabled ? ui::kMfString : ui::kMfGrayed;
}

}  // namespace

// Works from one copy of the settings, so that paired items agree: the choice in force is grayed
// and the other can be picked. With stretch_mode 1, Original is enabled and Adaptive grayed.
void CPanelPreview::ShowContextMenu() {
    const SysSettings settings = COlvPlayerV4App::Instance().Settings().Get();
    const auto text = [this](const char* english) { return GetLanguageText(language_, english); };
    ui::PopupMenu menu;
    menu.AppendItem(EnabledIf(ui::IsWindowVisible(navigator_->handle())), kCmdRestorePanorama,
                    text("Restore panorama"));
    menu.AppendItem(EnabledIf(settings.stretch_mode == 1), kCmdOriginal, text("Original"));
    menu.AppendItem(EnabledIf(settings.stretch_mode != 1), kCmdAdaptive, text("Adaptive"));
    menu.AppendItem(EnabledIf(settings.decode_mode == kDecodeGpu), kCmdCpuDecoding,
                    text("CpuDecoding"));
    menu.AppendItem(EnabledIf(settings.decode_mode != kDecodeGpu), kCmdGpuDecoding,
                    text("GpuDecoding"));
    menu.AppendSeparator();
    menu.AppendItem(ui::kMfString, kCmdFullScreen,
                    text(full_screen_ ? "Exit Full Screen" : "Full Screen"));
    menu.AppendItem(ui::kMfString, kCmdMinimize, text("Minimize"));
    menu.AppendSeparator();
    menu.AppendItem(ui::kMfGrayed, kCmdVersion, COlvPlayerV4App::kVersion);
    menu.Track(ui::kTpmLeftButton, ui::GetCursorPos(), handle());
}

void CPanelPreview::OnCommand(uint32_t command) {
    switch (command) {
        case kCmdFullScreen:
            ToggleFullScreen();
            break;
        case kCmdRestorePanorama:
            ui::ShowWindow(navigator_->handle(), ui::kSwHide);
            main_window_->set_zoom_active(false);
            if (PlayerPort* port = main_window_->port()) {
                OLV_Player_RestoreVideo(port);
            }
            break;
        case kCmdOriginal:
            SetStretch(0);
            break;
        case kCmdAdaptive:
            SetStretch(1);
            break;
        case kCmdCpuDecoding:
            SetDecodeMode(kDecodeSoftware);
            break;
        case kCmdGpuDecoding:
            SetDecodeMode(kDecodeGpu);
            break;
        case kCmdMinimize:
            Minimize();
            break;
        // The mode is the command's distance from kCmdPanoMode0: 40006 - 40004 gives mode 2. A new
        // command needs its own case, or it would be taken for a panorama mode here.
        default:  // the panorama modes
            pano_mode_ = int32_t(command - kCmdPanoMode0);
            Layout();
            break;
    }
}

void CPanelPreview::SetStretch(int32_t mode) {
    COlvPlayerV4App::Instance().Settings().Change(
        [mode](SysSettings& s) { s.stretch_mode = mode; });
    PlayerPort* port = main_window_->port();
    if (!port) {
        return;
    }
    OLV_Player_SetStretchMode(port, mode);
    platform::SleepMs(kStretchSettleMs);
    ui::InvalidateRect(main_window_->handle(), nullptr, true);
    ui::UpdateWindow(main_window_->handle());
}

void CPanelPreview::SetDecodeMode(int32_t mode) {
    COlvPlayerV4App& app = COlvPlayerV4App::Instance();
    app.Settings().Change([mode](SysSettings& s) { s.decode_mode = mode; });
    app.SaveSettings();
    // The player is closed and opened again for the new mode. The window type is read before the
    // close and given back after the open, together with the channel.
    const int32_t type = main_window_->window_type();
    main_window_->ClosePlayer();
    main_window_->OpenPlayer(main_window_->session_key(), main_window_->stretch_flag());
    int32_t channel = 0;
    int32_t stream = 0;
    {
        // InputData works on the statistics from the receive thread, so channel and stream are
        // copied under the lock, which is released before the calls into the window and the
        // session.
        std::lock_guard<std::mutex> hold(statistics_lock_);
        channel = channel_;
        stream = stream_;
    }
    main_window_->SetWndType(type, channel);
    // A freshly opened decoder cannot use frames that depend on earlier ones, so the device is
    // asked for a key frame at once; without a session no request goes out.
    if (auto session = CSessionRegistry::Instance().FindSession(session_key_)) {
        OLVNET_ForceKeyFrame(session->LoginHandle(), channel, stream);
    }
}

void CPanelPreview::Minimize() {
    // Full screen ends first even if no session is found; the minimising itself is left to the
    // session's consumers, to which the message is posted.
    if (full_screen_) {
        LeaveFullScreen();
    }
    auto session = CSessionRegistry::Instance().FindSession(session_key_);
    if (main_window_ && session) {
        session->PostToConsumers(WM_WINDOW_MINIMIZE, 0, 0);
    }
}

void CPanelPreview::ToggleFullScreen() {
    if (full_screen_) {
        LeaveFullScreen();
    } else {
        EnterFullScreen();
    }
}

void CPanelPreview::EnterFullScreen() {
    {
        std::lock_guard<std::mutex> hold(Hook().lock);
        if (Hook().id == 0) {
            Hook().receiver = handle();
            Hook().id = ui::SetKeyboardHook(&EscapeHook);
        }
    }
    full_screen_ = true;
    // A maximised child would fill just its parent's client area. Without a parent and with the
    // popup style the window is top-level and can cover the screen.
    ui::SetParent(handle(), ui::kNoWindow);
    ui::ModifyStyle(handle(), ui::kWsChild, ui::kWsPopup, 0);
    ui::ShowWindow(handle(), ui::kSwShowMaximized);
}

void CPanelPreview::RemoveEscapeHook() {
    full_screen_ = false;
    std::lock_guard<std::mutex> hold(Hook().lock);
    if (Hook().id != 0) {
        ui::RemoveKeyboardHook(Hook().id);
        Hook().id = 0;
        Hook().receiver = ui::kNoWindow;
    }
}

void CPanelPreview::LeaveFullScreen() {
    RemoveEscapeHook();
    ui::SetParent(handle(), control_window_);
    ui::ModifyStyle(handle(), ui::kWsPopup, ui::kWsChild, 0);
    ui::ShowWindow(handle(), ui::kSwShowNormal);
}
