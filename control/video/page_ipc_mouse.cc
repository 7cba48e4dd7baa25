// Mouse input of a video window: dispatch by window type, digital zoom, 3D
// positioning, wheel focus, the PTZ arrow buttons and the cursor.
#include <algorithm>

#include "control/base/olv_player_app.h"
#include "control/resources/resources.h"
#include "control/session/session_registry.h"
#include "control/video/page_ipc_wnd.h"
#include "netsdk/olvnetsdk.h"
#include "platform/gdi/draw_context.h"
#include "platform/ui/constants.h"
#include "platform/ui/input.h"
#include "platform/ui/messaging.h"
#include "platform/ui/painting.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using platform::Point;
using platform::Rect;

namespace {

// An offset into the raw bytes of NetDeviceInfo, so the layout of that struct must stay as it is
// for PtzCapability to read the intended byte.
constexpr size_t kPtzCapabilityByte = 183;
// OnZoomDrag drops a band only when both sides are at most this many pixels: 49 by 49 does
// nothing, while 50 by 10 zooms.
constexpr int32_t kMinZoomSide = 49;
constexpr int32_t kWheelZoomStep = 8;
constexpr uint32_t kBurstMs = 1000;
constexpr uint32_t kBurstEndMs = 2000;
constexpr int32_t kMaxWheelSteps = 10;
constexpr int32_t kFocusStepData = 20;
constexpr uint8_t kFocusNear = 167;
constexpr uint8_t kFocusFar = 168;
constexpr int32_t kPtzStop = 14;
constexpr int32_t kPtzSpeed = 50;
constexpr int32_t kTenThousandths = 10000;

uint8_t PtzCapability(const CDeviceObj& session) {
    NetDeviceInfo info = session.DeviceInfo();
    return reinterpret_cast<const uint8_t*>(&info)[kPtzCapabilityByte];
}

// Bit 7 is masked out because it does not choose the drag mode: 0x80 alone gives false and 0x81
// gives true. OnLButtonUp tests that bit on its own.
bool Takes3D(uint8_t capability) {
    return (capability & 0x7F) != 0;
}

Rect Spanned(Point a, Point b) {
    return Rect{a.x, a.y, b.x, b.y}.Normalized();
}

bool EmptyOrZero(const Rect& r) {
    return r.IsEmpty() || r == Rect{};
}

}  // namespace

// Sorts mouse messages by mode before type: a navigator reacts to moves alone, a calibration
// window to nothing. Every path returns 0, so WindowProc does not hand these messages to the base
// dialog.
intptr_t CPageIpcWnd::OnMouseMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    Point p = ui::PointFromParam(lparam);
    if (navigator_mode_) {
        if (message == ui::kWmMouseMove) {
            NavigatorMouseMove(wparam, p);
        }
        return 0;
    }
    int32_t type = window_type_;
    if (type == PLAYER_WND_CALIBRATE) {
        return 0;
    }
    switch (message) {
        case ui::kWmLButtonDown:
            OnLButtonDown(p);
            return 0;
        case ui::kWmMouseMove:
            OnMouseMove(wparam, p);
            return 0;
        case ui::kWmLButtonUp:
            OnLButtonUp(p);
            return 0;
        case ui::kWmLButtonDblClk:
            OnLButtonDblClk(wparam, p);
            return 0;
        case ui::kWmMouseWheel:
            // The wheel delta is the signed high word of wparam, so it has to go through int16_t:
            // 0xFF88 becomes -120, not 65416.
            OnMouseWheel(int16_t(uint16_t(wparam >> 16)));
            return 0;
        case ui::kWmRButtonDown:
        case ui::kWmRButtonUp:
            if (type == PLAYER_WND_LIVE || type == PLAYER_WND_REPLAY) {
                if (overlay_mode_ != 1) {
                    ui::SendMessage(ui::GetParent(handle()), message, wparam, lparam);
                }
            } else if (type == PLAYER_WND_AI_POLYGON && message == ui::kWmRButtonUp) {
                OverlayRightRelease();
            }
            return 0;
    }
    return 0;
}

void CPageIpcWnd::OnLButtonDown(Point p) {
    ui::SetCapture(handle());
    int32_t type = window_type_;
    button_down_point_ = p;
    switch (type) {
        case PLAYER_WND_LIVE:
        case PLAYER_WND_MASK:
        case PLAYER_WND_MD:
        case PLAYER_WND_ROI:
        case PLAYER_WND_REPLAY:
            button_down_ = true;
            break;
        // For these types OverlayPress sets button_down_ itself, because an OSD press counts only
        // if it hits an item.
        case PLAYER_WND_AI_LINE:
        case PLAYER_WND_AI_POLYGON:
        case PLAYER_WND_OSD:
            OverlayPress(p);
            break;
    }
}

void CPageIpcWnd::OnMouseMove(uintptr_t keys, Point p) {
    Rect client = SurfaceClient();
    // The percentages divide by the client size, so an empty surface must be skipped. At x 320 in
    // a client 640 wide the result is 50; during a capture the pointer may be outside, giving
    // values below 0 or above 100.
    if (!client.IsEmpty()) {
        std::lock_guard<std::mutex> hold(overlay_lock_);
        overlay_.mouse_percent = {int32_t(int64_t(p.x - client.left) * 100 / client.Width()),
                                  int32_t(int64_t(p.y - client.top) * 100 / client.Height())};
    }
    // Both tests are needed: button_down_ says that the press was accepted by this window, and the
    // key state says that the button is still held.
    bool button = button_down_ && (keys & ui::kMkLButton);
    int32_t type = window_type_;
    if (!button) {
        if (type == PLAYER_WND_OSD) {
            OverlayMove(false, p);
        }
        return;
    }
    dragged_ = true;
    if (type != PLAYER_WND_LIVE) {
        OverlayMove(true, p);
        return;
    }
    std::shared_ptr<CDeviceObj> session = Session();
    if (!session) {
        return;
    }
    if (Takes3D(PtzCapability(*session)) || mode_3d_) {
        On3DDrag(p, false);
    } else {
        OnZoomDrag(p, false);
    }
}

void CPageIpcWnd::OnLButtonUp(Point p) {
    Rect client = SurfaceClient();
    // With the mouse captured a release can fall outside the surface, so it is pulled to the
    // nearest pixel inside: 700 becomes 639 in a client 640 wide. The inner std::max keeps the
    // upper bound from dropping below the lower one when the client is empty, which std::clamp
    // requires.
    p.x = std::clamp(p.x, client.left, std::max(client.left, client.right - 1));
    p.y = std::clamp(p.y, client.top, std::max(client.top, client.bottom - 1));
    int32_t type = window_type_;
    if (type == PLAYER_WND_LIVE && button_down_) {
        dragged_ = false;
        if (std::shared_ptr<CDeviceObj> session = Session()) {
            uint8_t capability = PtzCapability(*session);
            if (capability & 0x80) {
                // the device takes nothing from a release
            } else if (Takes3D(capability) || mode_3d_) {
                On3DDrag(p, true);
            } else {
                OnZoomDrag(p, true);
            }
        }
    } else if (type != PLAYER_WND_LIVE && type != PLAYER_WND_REPLAY && button_down_) {
        // Must run before the flags are reset below, since dragged_ tells OverlayRelease a drag
        // from a click.
        OverlayRelease(p, dragged_);
    }
    double_clicked_ = false;
    StopRubberBandTimer();
    {
        // A drag too small to act on leaves no band behind for another window type.
        std::lock_guard<std::mutex> hold(overlay_lock_);
        overlay_.rubber_band = {};
    }
    dragged_ = false;
    button_down_ = false;
    ui::ReleaseCapture();
}

void CPageIpcWnd::OnLButtonDblClk(uintptr_t keys, Point p) {
    if (!SurfaceClient().Contains(p)) {
        return;
    }
    // Blocks OnZoomDrag until the next button release clears it.
    double_clicked_ = true;
    int32_t type = window_type_;
    if (type == PLAYER_WND_LIVE || type == PLAYER_WND_REPLAY) {
        ui::SendMessage(ui::GetParent(handle()), ui::kWmLButtonDblClk, keys, ui::PointParam(p));
    } else if (type == PLAYER_WND_MASK || type == PLAYER_WND_ROI) {
        OverlayDoubleClick(p);
    }
}

void CPageIpcWnd::StartRubberBandTimer() {
    if (!rubber_band_timer_running_) {
        ui::SetTimer(handle(), kRubberBandTimer, 1);
        rubber_band_timer_running_ = true;
    }
}

void CPageIpcWnd::StopRubberBandTimer() {
    ui::KillTimer(handle(), kRubberBandTimer);
    rubber_band_timer_running_ = false;
}

void CPageIpcWnd::DrawRubberBand() {
    Rect band;
    {
        std::lock_guard<std::mutex> hold(overlay_lock_);
        band = overlay_.rubber_band;
    }
    if (band.IsEmpty()) {
        return;
    }
    // Drawn again and again: every picture the renderer shows paints over it.
    ui::WindowContext context(surface_.handle(), ui::DrawArea::kClient);
    context.dc().Draw3dRect(band, gdi::Rgb(255, 0, 0), gdi::Rgb(255, 0, 0));
}

void CPageIpcWnd::OnZoomDrag(Point p, bool release) {
    PlayerPort* port = this->port();
    if (!port || navigator_mode_ || double_clicked_) {
        return;
    }
    Rect r = Spanned(button_down_point_, p);
    if (EmptyOrZero(r) || (r.Width() <= kMinZoomSide && r.Height() <= kMinZoomSide)) {
        StopRubberBandTimer();
        return;
    }
    if (!release) {
        {
            std::lock_guard<std::mutex> hold(overlay_lock_);
            overlay_.rubber_band = r;
        }
        StartRubberBandTimer();
        return;
    }
    OLV_Player_ZoomInVideoEx(port, r.left, r.top, r.Width(), r.Height());
    CPageIpcWnd* navigator = parent_panel_ ? parent_panel_->Navigator() : nullptr;
    if (!zoom_active_ && navigator) {
        ui::ShowWindow(navigator->handle(), ui::kSwShow);
    }
    int l = 0, t = 0, rr = 0, b = 0, w = 0, h = 0;
    // The zoomed part is read back from the player, because the navigator needs it in picture
    // pixels and not in the window pixels of the drag.
    OLV_Player_GetZoomPicRect(port, &l, &t, &rr, &b);
    OLV_Player_GetPictureSize(port, &w, &h);
    zoom_rect_ = {l, t, rr, b};
    zoom_active_ = true;
    if (navigator) {
        navigator->SetNavigatorRect(true, zoom_rect_, w, h);
    }
    ui::UpdateWindow(handle());
}

// Turns a drag into a request relative to the surface, in ten-thousandths. A release without a
// usable rectangle still sends one, with zero width and height and the release point as its
// centre, so a plain click works too.
void CPageIpcWnd::On3DDrag(Point p, bool release) {
    Rect r = Spanned(button_down_point_, p);
    if (EmptyOrZero(r)) {
        StopRubberBandTimer();
    }
    if (!release) {
        if (!EmptyOrZero(r)) {
            {
                std::lock_guard<std::mutex> hold(overlay_lock_);
                overlay_.rubber_band = r;
            }
            StartRubberBandTimer();
        }
        return;
    }
    Rect client = SurfaceClient();
    int32_t cw = client.Width();
    int32_t ch = client.Height();
    if (cw <= 0 || ch <= 0) {
        return;
    }
    NetPtz3DRequest request{};
    Point centre = p;
    if (!EmptyOrZero(r)) {
        request.width = uint16_t(r.Width() * kTenThousandths / cw);
        request.height = uint16_t(r.Height() * kTenThousandths / ch);
        centre = {r.left + r.Width() / 2, r.top + r.Height() / 2};
    }
    // Offsets are measured from the middle of the surface: with a client 800 wide, a centre at x
    // 600 gives (600 - 400) * 10000 / 800 = 2500, and one at x 0 gives -5000.
    request.x = (centre.x - cw / 2) * kTenThousandths / cw;
    request.y = (centre.y - ch / 2) * kTenThousandths / ch;
    // The normalized rectangle has lost the drag's direction, so the raw points are compared:
    // ending left of the start asks for zooming out.
    request.zoom_out = button_down_point_.x > p.x ? 1 : 0;
    if (std::shared_ptr<CDeviceObj> session = Session()) {
        Send3DRequest(*session, request);
    }
}

void CPageIpcWnd::Send3DRequest(CDeviceObj& session, const NetPtz3DRequest& request) {
    if (OLVNET_HANDLE login = session.LoginHandle()) {
        OLVNET_Ball3DCtrl(login, &request, 0);
    }
}

// Chooses one of three effects: focus on a device with the capability, a 3D request when only
// mode_3d_ is set, and otherwise digital zoom if one is active. The digital case needs no session,
// as it works on the player alone.
void CPageIpcWnd::OnMouseWheel(int32_t delta) {
    if (window_type_ != PLAYER_WND_LIVE) {
        return;
    }
    std::shared_ptr<CDeviceObj> session = Session();
    bool capable = session && Takes3D(PtzCapability(*session));
    if (!capable && !mode_3d_) {
        if (zoom_active_ && port()) {
            WheelZoom(delta);
        }
        return;
    }
    if (!session) {
        return;
    }
    if (capable) {
        WheelFocus(*session, delta);
        return;
    }
    NetPtz3DRequest request{};
    // x and y stay 0, the middle of the surface. A ptz_speed_ of 30 gives a box of 10000 - 3000 =
    // 7000 in both directions, so a higher speed means a smaller box.
    request.width = request.height = uint16_t(kTenThousandths - ptz_speed_ * 100);
    request.zoom_out = delta < 0 ? 1 : 0;
    Send3DRequest(*session, request);
}

void CPageIpcWnd::WheelFocus(CDeviceObj& session, int32_t delta) {
    // Notches that follow each other within a second make bigger steps; the
    // burst ends after two seconds without one. In between the count stays.
    uint32_t now = platform::TickCount32();
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x64 it
    // gives 356.
    uint32_t since = now - last_wheel_tick_;
    if (since < kBurstMs) {
        ++wheel_step_count_;
    } else if (since > kBurstEndMs) {
        wheel_step_count_ = 1;
        // The tick is stored only here, so both limits count from the notch that opened the burst.
        // A burst opened at 0 ms counts 1, notches at 300 and 600 ms make it 2 and 3, and one at
        // 1500 ms keeps 3.
        last_wheel_tick_ = now;
    }
    wheel_step_count_ = std::min(wheel_step_count_, kMaxWheelSteps);
    COlvPlayerV4App::Log("OLVPTZ_FOCUS_ABS_SUB m_nPtzStepCount=%d", wheel_step_count_);
    NetPtzCommand command{};
    command.marker = 0xFF;
    command.command = delta >= 0 ? kFocusNear : kFocusFar;
    command.data2 = uint8_t(wheel_step_count_ * kFocusStepData);
    if (OLVNET_HANDLE login = session.LoginHandle()) {
        OLVNET_PTZControl(login, &command);
    }
}

// Grows or shrinks the shown rectangle by a fixed step on each side and keeps it inside the
// picture. A positive delta widens it, so it zooms out; a negative one zooms in.
void CPageIpcWnd::WheelZoom(int32_t delta) {
    PlayerPort* port = this->port();
    int32_t c = delta > 0 ? kWheelZoomStep : -kWheelZoomStep;
    int w = 0, h = 0, l = 0, t = 0, r = 0, b = 0;
    OLV_Player_GetPictureSize(port, &w, &h);
    OLV_Player_GetZoomPicRect(port, &l, &t, &r, &b);
    if (w <= 0 || h <= 0) {
        return;
    }
    l = std::max(0, l - c);
    // The vertical step follows the picture's proportions. For 1920 by 1080 and a step of 8 it is
    // 4, so (100, 50, 1060, 590) becomes (92, 46, 1068, 594).
    int32_t e = h * c / w;
    t = std::max(0, t - e);
    r += c;
    r = r > w ? w : (r < l ? l : r);
    b += e;
    b = b > h ? h : (b < t ? t : b);
    CPageIpcWnd* navigator = parent_panel_ ? parent_panel_->Navigator() : nullptr;
    if (l != r && t != b) {
        OLV_Player_RefreshZoomRect(port, l, t, r, b);
        zoom_rect_ = {l, t, r, b};
        if (navigator) {
            navigator->SetNavigatorRect(zoom_active_, zoom_rect_, w, h);
        }
    }
    // Back at the full picture the zoom ends, and OnMouseWheel stops calling this until a new drag
    // sets zoom_active_ again.
    if (Rect{l, t, r, b} == Rect{0, 0, w, h}) {
        zoom_active_ = false;
        if (navigator) {
            navigator->SetNavigatorRect(false, {}, 0, 0);
            ui::ShowWindow(navigator->handle(), ui::kSwHide);
        }
    }
}

void CPageIpcWnd::OnPtzButton(uint32_t id, bool down) {
    std::shared_ptr<CDeviceObj> session = Session();
    if (!session) {
        return;
    }
    // A release sends the same stop whichever arrow it comes from, so id matters only for a press.
    if (!down) {
        session->PTZControl(kPtzStop, 0, 0, 0);
        return;
    }
    switch (id) {
        case kIdPtzUp:
            session->PTZControl(0, 0, 0, kPtzSpeed);
            break;
        case kIdPtzDown:
            session->PTZControl(1, 0, 0, kPtzSpeed);
            break;
        case kIdPtzLeft:
            session->PTZControl(2, 0, kPtzSpeed, 0);
            break;
        case kIdPtzRight:
            session->PTZControl(3, 0, kPtzSpeed, 0);
            break;
    }
}

intptr_t CPageIpcWnd::OnSetCursor(uintptr_t wparam, intptr_t lparam) {
    if (window_type_ == PLAYER_WND_CALIBRATE && !navigator_mode_) {
        return 1;
    }
    if (navigator_mode_) {
        return NavigatorSetCursor(lparam);
    }
    // The low word of lparam is the hit test code; outside the client area the base dialog picks
    // the cursor even in 3D mode.
    bool in_client = int16_t(lparam & 0xFFFF) == ui::kHtClient;
    if (in_client && mode_3d_) {
        ui::SetCursor(kIdCursor3D);
        return 0;
    }
    return Dialog::WindowProc(ui::kWmSetCursor, wparam, lparam);
}
