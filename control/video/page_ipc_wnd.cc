/*
 * Runs the life of one video window: its controls, its message handling and the player port that
 * shows the stream. OpenPlayer makes the port and SetWndType then chooses the mode, in which the
 * player may call back into Draw for overlays; ClosePlayer frees the port and returns to no type.
 * Two locks divide the state: window_lock_ guards the port and the closed flag, overlay_lock_ the
 * overlay data and navigator frame that mouse handlers change and drawing reads. A codec change on
 * another thread restarts the player through a posted message; frames are dropped meanwhile.
 */
#include "control/video/page_ipc_wnd.h"

#include "control/base/control_messages.h"
#include "control/base/olv_player_app.h"
#include "control/resources/resources.h"
#include "control/session/session_registry.h"
#include "control/skin/png_resource.h"
#include "control/video/ai_rules.h"
#include "control/video/motion_grid.h"
#include "control/video/osd_items.h"
#include "platform/base/debug_output.h"
#include "platform/ui/constants.h"
#include "platform/ui/controls.h"
#include "platform/ui/messaging.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using platform::Point;
using platform::Rect;

namespace {

// Posted to the window itself: a codec change seen on a network thread
// restarts the player on the window's thread.
constexpr uint32_t kWmRestartPlayer = ui::kWmApp + 0x115;
constexpr int32_t kMaxDelayMs = 1000;
constexpr int32_t kOverlayMaxDelayMs = 500;
constexpr int32_t kButtonSize = 20;
constexpr int32_t kButtonMargin = 8;
constexpr int32_t kCrosshairPen = 8;
constexpr gdi::Color kNavigatorColour = gdi::Rgb(26, 144, 212);

void* WindowArgument(ui::WindowHandle window) {
    return reinterpret_cast<void*>(ui::ToParam(window));
}

ui::DialogItem Button(uint32_t id, const char* text, Rect units) {
    ui::DialogItem item;
    item.class_name = ui::kButtonClass;
    item.text = text;
    item.id = id;
    item.style = ui::kWsVisible | ui::kBsOwnerDraw;
    item.units = units;
    return item;
}

void Line(gdi::DrawContext& dc, Point from, Point to) {
    dc.MoveTo(from);
    dc.LineTo(to);
}

}  // namespace

// The rectangles are in dialog units and matter only until OnInitDialog calls Layout, which places
// the controls again in pixels.
ui::DialogTemplate VideoWindowTemplate() {
    ui::DialogTemplate t;
    t.style = ui::kWsChild;
    t.units = {0, 0, 521, 291};
    t.font_face = "MS Shell Dlg";
    t.point_size = 8;
    t.items.push_back(Button(kIdPtzLeft, "Left", {4, 140, 14, 150}));
    t.items.push_back(Button(kIdPtzRight, "Right", {507, 140, 517, 150}));
    t.items.push_back(Button(kIdPtzUp, "Up", {255, 4, 265, 14}));
    t.items.push_back(Button(kIdPtzDown, "Down", {255, 277, 265, 287}));
    ui::DialogItem play;
    play.class_name = ui::kStaticClass;
    play.text = "PlayWnd";
    play.id = kIdPlayWnd;
    play.style = ui::kWsVisible | ui::kSsCenter;
    play.units = {0, 0, 521, 291};
    t.items.push_back(play);
    return t;
}

CPageIpcWnd::CPageIpcWnd(CVideoPanel* parent_panel)
    : Dialog(VideoWindowTemplate()),
      parent_panel_(parent_panel),
      last_wheel_tick_(platform::TickCount32()) {}

// The port's callbacks hold this window as a raw pointer, so the port must be gone before the
// window is. After kWmDestroy this second call finds no port and frees nothing.
CPageIpcWnd::~CPageIpcWnd() {
    ClosePlayer();
}

// Has to come before OpenPlayer, which picks the draw callback and the stretch mode from this
// flag. main_window is not owned.
void CPageIpcWnd::SetNavigatorMode(CPageIpcWnd* main_window) {
    navigator_mode_ = true;
    main_window_ = main_window;
}

// Looked up afresh on each call, so a key without a session gives null and callers have to test
// for it. The shared pointer keeps a found session alive while it is used.
std::shared_ptr<CDeviceObj> CPageIpcWnd::Session() const {
    return CSessionRegistry::Instance().FindSession(session_key_);
}

CPngButton& CPageIpcWnd::ptz_button(uint32_t id) {
    switch (id) {
        case kIdPtzLeft:
            return left_;
        case kIdPtzRight:
            return right_;
        case kIdPtzUp:
            return up_;
        default:
            return down_;
    }
}

bool CPageIpcWnd::OnInitDialog() {
    BindControl(kIdPlayWnd, surface_);
    ui::SetWindowText(surface_.handle(), "");
    const std::pair<uint32_t, uint32_t> arrows[] = {{kIdPtzLeft, kIdPngPtzLeft},
                                                    {kIdPtzRight, kIdPngPtzRight},
                                                    {kIdPtzUp, kIdPngPtzUp},
                                                    {kIdPtzDown, kIdPngPtzDown}};
    for (auto [id, image] : arrows) {
        CPngButton& button = ptz_button(id);
        BindControl(id, button);
        button.SetImage(image);
        // The button is about to become a child of the video surface, so it needs to be told which
        // window gets its presses.
        button.notify_window = handle();
        ui::SetParent(button.handle(), surface_.handle());
        ui::ShowWindow(button.handle(), ui::kSwHide);
    }
    RegisterCursorResource(kIdCursor3D, {kCursor3DHotspotX, kCursor3DHotspotY});
    Rect client = ui::GetClientRect(handle());
    Layout(client.Width(), client.Height());
    return true;
}

void CPageIpcWnd::OnOK() {
    // Enter does not end a video window.
}

void CPageIpcWnd::Layout(int32_t w, int32_t h) {
    // A size message can arrive before OnInitDialog has bound the surface.
    if (!ui::IsWindow(surface_.handle())) {
        return;
    }
    ui::MoveWindow(surface_.handle(), {0, 0, w, h}, true);
    auto place = [](CPngButton& b, int32_t x, int32_t y) {
        ui::MoveWindow(b.handle(), {x, y, x + kButtonSize, y + kButtonSize}, true);
    };
    place(left_, kButtonMargin, h / 2 - kButtonSize / 2);
    // In a window of 640 by 480 the right arrow lands at x 640 - 8 - 20 = 612 and y 240 - 10 =
    // 230.
    place(right_, w - kButtonMargin - kButtonSize, h / 2 - kButtonSize / 2);
    place(up_, w / 2 - kButtonSize / 2, kButtonMargin);
    place(down_, w / 2 - kButtonSize / 2, h - kButtonMargin - kButtonSize);
}

intptr_t CPageIpcWnd::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case ui::kWmDestroy:
            ClosePlayer();
            break;
        case ui::kWmSize: {
            Point size = ui::PointFromParam(lparam);
            Layout(size.x, size.y);
            break;
        }
        case ui::kWmCtlColorStatic:
        case ui::kWmCtlColorBtn:
        case ui::kWmCtlColorDlg: {
            uint32_t id = ui::GetDlgCtrlId(ui::HandleFromParam(uintptr_t(lparam)));
            auto* dc = reinterpret_cast<gdi::DrawContext*>(wparam);
            bool ours = id == kIdPtzLeft || id == kIdPlayWnd || id == kIdPtzRight ||
                        id == kIdPtzUp || id == kIdPtzDown;
            if (dc && ours && message != ui::kWmCtlColorDlg) {
                dc->SetBkMode(gdi::BackgroundMode::kTransparent);
                dc->SetTextColor(gdi::Rgb(255, 255, 255));
            }
            return reinterpret_cast<intptr_t>(&COlvPlayerV4App::Instance().BackgroundBrush());
        }
        case kWmRestartPlayer:
            RestartPlayer();
            return 0;
        case WM_PTZ_BUTTON_DOWN:
        case WM_PTZ_BUTTON_UP:
            OnPtzButton(uint32_t(wparam), message == WM_PTZ_BUTTON_DOWN);
            return 0;
        case ui::kWmSetCursor:
            return OnSetCursor(wparam, lparam);
        case ui::kWmTimer:
            if (wparam == kRubberBandTimer) {
                DrawRubberBand();
            }
            break;
        case ui::kWmMouseMove:
        case ui::kWmMouseWheel:
        case ui::kWmLButtonDown:
        case ui::kWmLButtonUp:
        case ui::kWmLButtonDblClk:
        case ui::kWmRButtonDown:
        case ui::kWmRButtonUp:
            return OnMouseMessage(message, wparam, lparam);
    }
    return Dialog::WindowProc(message, wparam, lparam);
}

// The lock covers only the read; the pointer itself is good until ClosePlayer frees the port.
PlayerPort* CPageIpcWnd::port() const {
    std::lock_guard<std::mutex> hold(window_lock_);
    return port_;
}

bool CPageIpcWnd::closed() const {
    std::lock_guard<std::mutex> hold(window_lock_);
    return closed_;
}

void CPageIpcWnd::OpenPlayer(const std::string& session_key, int32_t stretch) {
    {
        std::lock_guard<std::mutex> hold(window_lock_);
        // An open port is kept along with its old session key; to change either, ClosePlayer has
        // to come first.
        if (port_) {
            return;
        }
        stretch_flag_ = uint8_t(stretch);
        session_key_ = session_key;
        PlayerPort* port = nullptr;
        OLV_Player_GetPort(&port);
        OLV_Player_OpenStream(port, nullptr, 0);
        OLV_Player_UseHardwareCodec(port, COlvPlayerV4App::Instance().Settings().Get().decode_mode);
        OLV_Player_SetAutoResizeFlag(port, 1);
        OLV_Player_SetUseTimeStamp(port, 1);
        OLV_Player_SetMaxDelayTime(port, kMaxDelayMs);
        OLV_Player_Play(port, WindowArgument(surface_.handle()));
        OLV_Player_SetStreamOpenMode(port, 1);
        OLV_Player_StopSound(port);
        OLV_Player_SetDecCallBackEx(port, DecodeCallback, this);
        if (navigator_mode_) {
            OLV_Player_RegisterDrawFun(port, DrawCallback, this);
            OLV_Player_SetStretchMode(port, 1);
        } else {
            OLV_Player_RegisterDrawFun(port, nullptr, nullptr);
            OLV_Player_SetStretchMode(port, stretch);
        }
        // Stored only after the setup is complete. The lock ends here because LoadOsdItems asks
        // the device and must not hold up InputData.
        port_ = port;
    }
    LoadOsdItems();
    std::lock_guard<std::mutex> hold(window_lock_);
    closed_ = false;
}

void CPageIpcWnd::ClosePlayer() {
    // Reset before the port goes, so mouse and draw code match no window type from here on.
    // RestartPlayer therefore saves the type first.
    window_type_ = -1;
    std::lock_guard<std::mutex> hold(window_lock_);
    closed_ = true;
    if (port_) {
        OLV_Player_Stop(port_);
        OLV_Player_CloseStream(port_);
        OLV_Player_FreePort(port_);
        port_ = nullptr;
    }
}

// Needs an open port; without one the call changes nothing, not even the type.
void CPageIpcWnd::SetWndType(int32_t type, int32_t channel) {
    PlayerPort* port = this->port();
    if (!port) {
        return;
    }
    for (uint32_t id : {kIdPtzLeft, kIdPtzRight, kIdPtzUp, kIdPtzDown}) {
        ui::ShowWindow(ptz_button(id).handle(), ui::kSwHide);
    }
    window_type_ = type;
    channel_ = channel;
    // Live and replay windows keep no draw callback, which is why DrawRubberBand has to paint over
    // the picture from a timer.
    OLV_Player_RegisterDrawFun(port, nullptr, nullptr);
    if (type == PLAYER_WND_LIVE) {
        return;
    }
    if (type == PLAYER_WND_REPLAY) {
        OLV_Player_SetVolume(port, 100);
        OLV_Player_PlaySound(port);
        return;
    }
    OLV_Player_SetPlayMode(port, 1);
    OLV_Player_SetMaxDelayTime(port, kOverlayMaxDelayMs);
    OLV_Player_RegisterDrawFun(port, DrawCallback, this);
    std::shared_ptr<CDeviceObj> session = Session();
    // The arrows appear only in a mask window on the last channel: with 5 channels, that is
    // channel 4.
    if (session && type == PLAYER_WND_MASK && channel == session->ChannelCount() - 1) {
        for (uint32_t id : {kIdPtzLeft, kIdPtzRight, kIdPtzUp, kIdPtzDown}) {
            ui::ShowWindow(ptz_button(id).handle(), ui::kSwShow);
        }
    }
}

int32_t CPageIpcWnd::InputData(int32_t channel, int32_t stream, const uint8_t* frame,
                               int32_t length) {
    std::lock_guard<std::mutex> hold(window_lock_);
    // OpenPlayer sets port_ before it clears closed_, so both are tested and frames are already
    // accepted while the OSD items load. Holding the lock through the call below keeps ClosePlayer
    // from freeing the port meanwhile.
    if ((closed_ && !port_) || restart_pending_) {
        return -1;  // frames of a player being restarted are dropped
    }
    return OLV_Player_InputDataEx(port_, channel, stream, frame, length);
}

void CPageIpcWnd::CheckVideoCodec(int32_t codec) {
    int32_t last = last_video_codec_;
    // -1 means that no codec has been seen yet, so the first one is only noted. A later change
    // from 1 to 2 restarts the player, while a stored 0 never leads to a restart.
    if (last == -1) {
        last_video_codec_ = codec;
        return;
    }
    if (last <= 0 || last == codec) {
        return;
    }
    platform::DebugOutput("video type change restart player!\n");
    last_video_codec_ = codec;
    if (ui::GetWindowThreadId(handle()) == platform::CurrentThreadId()) {
        RestartPlayer();
        return;
    }
    // On a network thread, with the session's consumer lock held: window
    // calls from here could wait for a window thread that waits for this lock.
    restart_pending_ = true;
    // If the message cannot be posted, no restart will clear the flag, and InputData would go on
    // dropping every frame.
    if (!ui::PostMessage(handle(), kWmRestartPlayer, 0, 0)) {
        restart_pending_ = false;
    }
}

void CPageIpcWnd::RestartPlayer() {
    // Saved first because ClosePlayer sets window_type_ to -1. After a posted restart, the flag
    // cleared at the end keeps frames away until the new port has its type.
    int32_t type = window_type_;
    channel_ = 0;
    ClosePlayer();
    OpenPlayer(session_key_, stretch_flag_);
    SetWndType(type, 0);
    restart_pending_ = false;
}

void CPageIpcWnd::DecodeCallback(PlayerPort* port, uint8_t* const*, const int*,
                                 const PlayerDecodeFrameInfo* info, void* user) {
    auto* self = static_cast<CPageIpcWnd*>(user);
    if (!self) {
        return;
    }
    ui::WindowHandle parent = ui::GetParent(self->handle());
    // Both messages are posted, so the player's callback does not wait for the parent to handle
    // them. Without frame info the time is sent as 0.
    ui::PostMessage(parent, WM_PLAY_TIME, info ? uintptr_t(uint32_t(info->time)) : 0, 0);
    if (OLV_Player_IsBufferEmpty(port) > 0) {
        ui::PostMessage(parent, WM_BUFFER_EMPTY, 0, 0);
    }
}

void CPageIpcWnd::DrawCallback(PlayerPort* port, void* surface, void* user) {
    auto* self = static_cast<CPageIpcWnd*>(user);
    auto* dc = static_cast<gdi::DrawContext*>(surface);
    if (self && dc) {
        self->Draw(port, *dc);
    }
}

Rect CPageIpcWnd::SurfaceClient() const {
    return ui::GetClientRect(surface_.handle());
}

void CPageIpcWnd::Draw(PlayerPort* port, gdi::DrawContext& dc) {
    if (navigator_mode_) {
        if (port) {
            DrawNavigator(dc);
        }
        return;
    }
    int32_t type = window_type_;
    Rect client = SurfaceClient();
    if (type == PLAYER_WND_CALIBRATE || client.IsEmpty()) {
        return;
    }
    int w = 0;
    int h = 0;
    if (OLV_Player_GetPictureSize(port, &w, &h) != 0 || w <= 0 || h <= 0) {
        return;
    }
    // Overlays are drawn in picture pixels, and this holds how many of them fall on one surface
    // pixel: 1920 over 640 gives 3. The check for an empty client above keeps the divisors from
    // being 0.
    PictureScale s{w, h, w / client.Width(), h / client.Height()};
    if (overlay_mode_ == 1) {
        dc.SelectPen({gdi::PenStyle::kSolid, kCrosshairPen, gdi::Rgb(255, 0, 0)});
        // Each arm spans an eighth of the picture to either side: at 1920 by 1080, x runs from 720
        // to 1200 and y from 405 to 675. Nothing else is drawn in this mode.
        Line(dc, {w / 2 - w / 8, h / 2}, {w / 2 + w / 8, h / 2});
        Line(dc, {w / 2, h / 2 - h / 8}, {w / 2, h / 2 + h / 8});
        return;
    }
    // Held while drawing, since mouse handlers and scripting calls change the same data.
    std::lock_guard<std::mutex> hold(overlay_lock_);
    const OverlayData& o = overlay_;
    switch (type) {
        case PLAYER_WND_MASK:
        case PLAYER_WND_ROI:
            DrawArea(dc, type == PLAYER_WND_MASK ? o.mask_area : o.roi_area, s);
            if (!o.rubber_band.IsEmpty()) {  // only while dragging
                DrawArea(dc, o.rubber_band, s);
            }
            break;
        case PLAYER_WND_MD:
            DrawMotionGrid(dc, o.grid, s);
            break;
        case PLAYER_WND_AI_LINE:
            if (o.current_rule >= 0 && o.current_rule < kRuleSlots) {
                DrawLine(dc, o.lines[o.current_rule], s);
            }
            break;
        case PLAYER_WND_AI_POLYGON:
            if (o.current_rule >= 0 && o.current_rule < kRuleSlots) {
                DrawPolygon(dc, o.polygons[o.current_rule], o.mouse_percent, s);
            }
            break;
        case PLAYER_WND_OSD:
            DrawOsdItems(dc, o.osd_items, s);
            break;
    }
}

OverlayData CPageIpcWnd::OverlaySnapshot() const {
    std::lock_guard<std::mutex> hold(overlay_lock_);
    return overlay_;
}

void CPageIpcWnd::DrawNavigator(gdi::DrawContext& dc) {
    std::lock_guard<std::mutex> hold(overlay_lock_);
    if (!navigator_active_) {
        return;
    }
    int32_t w = navigator_picture_w_;
    int32_t h = navigator_picture_h_;
    // The frame in navigator pixels, scaled to the picture the callback draws on.
    auto x = [w](int32_t v) { return int32_t(int64_t(w) * v / kNavigatorWidth); };
    // A frame edge at half the navigator's height comes out at 540 in a picture 1080 high. int64_t
    // keeps the product from overflowing.
    auto y = [h](int32_t v) { return int32_t(int64_t(h) * v / kNavigatorHeight); };
    const Rect& f = navigator_frame_;
    // Drawn at picture size and shown shrunk, a thin line could vanish, so its width grows with
    // the ratio; the added 1 keeps it from being 0 in a small picture. Horizontal lines take the
    // vertical ratio, vertical lines the horizontal one.
    dc.SelectPen({gdi::PenStyle::kSolid, h / kNavigatorHeight + 1, kNavigatorColour});
    Line(dc, {x(f.left), y(f.top)}, {x(f.right), y(f.top)});
    Line(dc, {x(f.left), y(f.bottom)}, {x(f.right), y(f.bottom)});
    dc.SelectPen({gdi::PenStyle::kSolid, w / kNavigatorWidth + 1, kNavigatorColour});
    Line(dc, {x(f.left), y(f.top)}, {x(f.left), y(f.bottom)});
    Line(dc, {x(f.right), y(f.top)}, {x(f.right), y(f.bottom)});
}
