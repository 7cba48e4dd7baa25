/*
 * Hosts live video: a main video window, a small navigator window inside it and a status bar
 * below. PreparePreview resets the counters and opens both players under the stored session key,
 * after which InputData checks each frame, counts video for the status line and feeds the visible
 * windows. Layout decides from window type, session and full screen state what is shown, and runs
 * again whenever one of its inputs is changed here. The channel and the counters are guarded by
 * statistics_lock_. The children must exist before the other methods are used, since most of them
 * use these pointers unchecked.
 */
#include "control/panels/panel_preview.h"

#include <cmath>
#include <cstdio>

#include "control/base/control_messages.h"
#include "control/base/olv_player_app.h"
#include "control/session/session_registry.h"
#include "netsdk/wire/frame_header.h"
#include "platform/base/clock.h"
#include "platform/base/debug_output.h"
#include "platform/ui/constants.h"
#include "platform/ui/controls.h"
#include "platform/ui/messaging.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;

namespace {

const char* CodecName(int codec) {
    switch (codec) {
        case device_frame::kH264:
            return "H.264";
        case device_frame::kMjpeg:
            return "MJPEG";
        case device_frame::kH265:
            return "H.265";
        default:
            return "Unknown";
    }
}

}  // namespace

ui::DialogTemplate LivePanelTemplate() {
    ui::DialogTemplate t;
    // The template has no items; the three children are separate dialogs made in OnInitDialog.
    t.style = ui::kWsChild;
    t.units = {0, 0, 412, 263};
    return t;
}

// Formats the status line from the totals of one interval, which must not be 0 ms long. The bit
// rate is rounded down and the frame rate up: 500100 bytes and 51 frames in 2000 ms are 2000.4 and
// 25.5, shown as 2000Kbps and 26fps.
std::string MediaLine(int codec, int width, int height, uint32_t bytes, int32_t frames,
                      uint32_t elapsed_ms) {
    const double seconds = double(elapsed_ms) / 1000.0;
    const double kbps = std::trunc(double(bytes) / seconds / 1000.0 * 8.0);
    const double fps = std::ceil(double(frames) / seconds);
    char line[128];
    std::snprintf(line, sizeof line, " %s %dx%d recv[%dKbps %dfps]", CodecName(codec), width,
                  height, int(kbps), int(fps));
    return line;
}

CPanelPreview::CPanelPreview(ui::WindowHandle control_window)
    : Dialog(LivePanelTemplate()), control_window_(control_window) {}

CPanelPreview::~CPanelPreview() {
    Destroy();
    // Also covers a panel whose destroy message never ran; after a normal destroy the pointers are
    // already null and this does nothing.
    DestroyChildren();
}

bool CPanelPreview::Create() {
    return CreateDialog(control_window_);
}

bool CPanelPreview::OnInitDialog() {
    // The null checks keep a child that already exists from being made twice.
    if (!tip_window_) {
        tip_window_ = std::make_unique<CPageTipWnd>();
        tip_window_->CreateDialog(handle());
    }
    if (!main_window_) {
        main_window_ = std::make_unique<CPageIpcWnd>(this);
        main_window_->CreateDialog(handle());
    }
    if (!navigator_) {
        navigator_ = std::make_unique<CPageIpcWnd>(nullptr);
        // The navigator needs the main window twice, as the window it is tied to and as the parent
        // surface, so the main window must be created first.
        navigator_->SetNavigatorMode(main_window_.get());
        navigator_->CreateDialog(main_window_->surface());
        // Keeps drawing on the surface from painting over the navigator inside it.
        ui::ModifyStyle(main_window_->surface(), 0, ui::kWsClipChildren, 0);
    }
    return true;
}

void CPanelPreview::OnOK() {
    // Enter does not end the panel.
}

int32_t CPanelPreview::PanelChannel() const {
    std::lock_guard<std::mutex> hold(statistics_lock_);
    // Channel 128 is reported as 0; other numbers are returned unchanged.
    return channel_ == 128 ? 0 : channel_;
}

void CPanelPreview::SetSessionKey(const std::string& key) {
    // Only stored: PreparePreview opens the players with it and Layout looks the session up by it,
    // so it has to be set before them.
    session_key_ = key;
}

void CPanelPreview::Layout() {
    if (!main_window_ || !navigator_ || !tip_window_) {
        return;  // a size before the children are made
    }
    // Both windows are hidden first, so each early return below leaves them hidden, as happens
    // without a window type or a session.
    ui::ShowWindow(main_window_->handle(), ui::kSwHide);
    ui::ShowWindow(tip_window_->handle(), ui::kSwHide);
    const int32_t type = window_type_;
    if (type == -1 || !CSessionRegistry::Instance().FindSession(session_key_)) {
        return;
    }
    const platform::Rect client = ui::GetClientRect(handle());
    const bool with_bar = type == PLAYER_WND_LIVE && !full_screen_;
    // Full screen and the other window types give the bar no height, and the video takes the whole
    // client area.
    const int32_t bar = with_bar ? kStatusBarHeight : 0;
    ui::MoveWindow(tip_window_->handle(),
                   {client.left, client.bottom - bar, client.right, client.bottom}, true);
    if (with_bar) {
        ui::ShowWindow(tip_window_->handle(), ui::kSwShow);
    }
    const platform::Rect video{client.left, client.top, client.right, client.bottom - bar};
    // No room is left for video: the navigator shrinks to nothing and the main window stays
    // hidden.
    if (video.IsEmpty()) {
        ui::MoveWindow(navigator_->handle(), {0, 0, 0, 0}, true);
        return;
    }
    ui::MoveWindow(main_window_->handle(), video, true);
    ui::ShowWindow(main_window_->handle(), ui::kSwShow);
    // Puts the navigator in the bottom right corner. The coordinates are relative to the video
    // area because its parent is the surface in the main window.
    const int32_t x = video.Width() - kNavigatorWidth;
    const int32_t y = video.Height() - kNavigatorHeight;
    ui::MoveWindow(navigator_->handle(), {x, y, x + kNavigatorWidth, y + kNavigatorHeight}, false);
}

void CPanelPreview::SetPlayWndType(int32_t type) {
    if (type == window_type_) {
        return;
    }
    main_window_->SetWndType(type, 0);
    // Must be stored before Layout, which reads it to decide about the status bar.
    window_type_ = type;
    COlvPlayerV4App::Log("CPanelPreview::SetPlayWndType m_nPlayWndType=%d, m_nPanoWndMode=%d", type,
                         int(pano_mode_));
    Layout();
}

void CPanelPreview::PreparePreview(int32_t channel, int32_t stream) {
    {
        // The counters and their start tick are reset under one lock, so a frame counted at the
        // same time cannot mix old totals with the new start.
        std::lock_guard<std::mutex> hold(statistics_lock_);
        channel_ = channel;
        stream_ = stream;
        frame_count_ = 0;
        byte_count_ = 0;
        statistics_tick_ = platform::TickCount32();
    }
    main_window_->OpenPlayer(session_key_, 1);
    navigator_->OpenPlayer(session_key_, 1);
    // Applies the window type again, this time with the real channel; SetPlayWndType passes 0.
    main_window_->SetWndType(window_type_, channel);
    Layout();
}

void CPanelPreview::FeedStatistics(const DeviceFrameHeader& header) {
    std::string line;
    {
        std::lock_guard<std::mutex> hold(statistics_lock_);
        byte_count_ += header.payload_length;
        ++frame_count_;
        const uint32_t now = platform::TickCount32();
        // Unsigned subtraction stays right when the tick counter wraps: from 4294967000 to 704
        // gives 1000.
        const uint32_t elapsed = now - statistics_tick_;
        if (elapsed < kMediaLineIntervalMs) {
            return;
        }
        line = MediaLine(header.codec, header.format.width, header.size.height, byte_count_,
                         frame_count_, elapsed);
        // Each line covers just its own interval, so the rates follow the current stream and not
        // an average since the start.
        frame_count_ = 0;
        byte_count_ = 0;
        statistics_tick_ = now;
    }
    // Runs after the lock is released. While the bar is hidden the finished line is dropped, but
    // the counters have already started over.
    if (ui::IsWindowVisible(tip_window_->handle())) {
        tip_window_->SetMediaText(line);
    }
}

int32_t CPanelPreview::InputData(int32_t channel, int32_t stream, const uint8_t* frame,
                                 int32_t length, int32_t, int32_t) {
    // Anything shorter than a full header cannot be decoded and is dropped; the result is 0 here
    // too, so the caller cannot tell.
    if (!frame || length < int32_t(device_frame::kHeaderSize)) {
        return 0;
    }
    const DeviceFrameHeader header = device_frame::Decode(frame);
    const bool video = !device_frame::IsAudio(header);
    // Audio frames are left out of the bit rate and the frame rate but still go to the windows
    // below.
    if (video) {
        FeedStatistics(header);
    }
    for (CPageIpcWnd* window : {main_window_.get(), navigator_.get()}) {
        // A hidden navigator gets no data, which saves decoding a picture nobody sees.
        if (window == navigator_.get() && !ui::IsWindowVisible(window->handle())) {
            continue;
        }
        if (video) {
            // Comes before the data, so the window knows the codec of the frame it is about to
            // receive.
            window->CheckVideoCodec(header.codec);
        }
        window->InputData(channel, stream, frame, length);
    }
    return 0;
}

// Acts on the main window's port only; the navigator plays the same stream and is left out.
void CPanelPreview::EnableSound(bool on) {
    PlayerPort* port = main_window_->port();
    if (!port) {
        return;
    }
    if (on) {
        OLV_Player_SetVolume(port, 100);
        OLV_Player_PlaySound(port);
    } else {
        OLV_Player_StopSound(port);
    }
}

void CPanelPreview::SetCalibrate(int32_t state) {
    PlayerPort* port = main_window_->port();
    // States other than 0 and 1 are ignored, and so is any call before a player is open.
    if (!port || (state != 0 && state != 1)) {
        return;
    }
    main_window_->SetOverlayMode(state);
    if (state == 1) {
        // The player keeps a plain pointer to the main window for its callback; state 0 removes
        // both again.
        OLV_Player_RegisterDrawFun(port, &CPageIpcWnd::DrawCallback, main_window_.get());
    } else {
        OLV_Player_RegisterDrawFun(port, nullptr, nullptr);
    }
}

int32_t CPanelPreview::CapturePicture(const std::string& path) {
    // Stays -1 when no player is open, so that case is reported as a failure too.
    int32_t result = -1;
    if (PlayerPort* port = main_window_->port()) {
        const int format = COlvPlayerV4App::Instance().Settings().Get().capture_format;
        result = OLV_Player_CapturePicture(port, uint8_t(format), path.c_str());
    }
    // Only failure is shown here; a result of 0 puts no message on the bar.
    if (result != 0) {
        ShowSnapshotOutcome(false);
    }
    return result;
}

void CPanelPreview::ShowSnapshotOutcome(bool written) {
    const std::string message =
        GetLanguageText(language_, written ? "Snapshot Success!" : "Snapshot Failed!");
    // The empty link after a failure makes ShowOperation show plain text with nothing to click.
    const std::string link = written ? GetLanguageText(language_, "Open") : std::string();
    tip_window_->ShowOperation(message, link, CPageTipWnd::kSnapshotFolder);
}

int32_t CPanelPreview::OsdAreaChange(int32_t channel) {
    std::shared_ptr<CDeviceObj> session = CSessionRegistry::Instance().FindSession(session_key_);
    if (!session) {
        return -1;
    }
    // The session gets the channel before the main window reloads its items, so that the reload
    // can go by the new one.
    session->SetOsdChannel(channel);
    main_window_->LoadOsdItems();
    return 0;
}

void CPanelPreview::DestroyChildren() {
    // The navigator lives inside the main window: it goes first.
    navigator_.reset();
    main_window_.reset();
    tip_window_.reset();
}

bool CPanelPreview::PreTranslateMessage(const ui::Message& message) {
    if (message.message == ui::kWmKeyDown) {
        platform::DebugOutput("CPanelPreview PreTranslateMessage\n");
        if (message.wparam == ui::kVkReturn || message.wparam == ui::kVkEscape) {
            // Swallows Enter and Escape before the dialog handling can treat them as OK or Cancel.
            return true;
        }
    }
    return Dialog::PreTranslateMessage(message);
}

intptr_t CPanelPreview::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case ui::kWmSize:
            Layout();
            break;
        case ui::kWmDestroy: {
            // The base class handles the message first and its result is kept, because the
            // children are deleted before returning.
            const intptr_t result = Dialog::WindowProc(message, wparam, lparam);
            if (full_screen_) {
                RemoveEscapeHook();
            }
            DestroyChildren();
            return result;
        }
        case ui::kWmCtlColorStatic:
        case ui::kWmCtlColorBtn:
        case ui::kWmCtlColorDlg:
            return reinterpret_cast<intptr_t>(&COlvPlayerV4App::Instance().BackgroundBrush());
        case ui::kWmLButtonDblClk:
            if (window_type_ != PLAYER_WND_LIVE) {
                // Outside live mode the double click ends here and does not reach the base class.
                return 0;
            }
            ToggleFullScreen();
            break;
        case ui::kWmRButtonDown:
            if (window_type_ == PLAYER_WND_LIVE &&
                CSessionRegistry::Instance().FindSession(session_key_)) {
                ShowContextMenu();
                break;
            }
            return 0;
        case ui::kWmCommand:
            // The range test relies on the menu's command ids being consecutive from
            // kCmdFullScreen to kCmdMinimize.
            if ((wparam & 0xFFFF) >= kCmdFullScreen && (wparam & 0xFFFF) <= kCmdMinimize) {
                OnCommand(uint32_t(wparam & 0xFFFF));
                return 0;
            }
            break;
        case WM_EXIT_FULLSCREEN:
            // The request may come when full screen has already ended; it is then ignored but
            // still answered with 1.
            if (full_screen_) {
                LeaveFullScreen();
            }
            return 1;
    }
    return Dialog::WindowProc(message, wparam, lparam);
}
