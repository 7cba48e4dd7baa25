// CPageIpcWnd: one video window of the player control. A child dialog that
// owns one player port of the player library, lets the library draw the
// decoded pictures into its surface control, receives the library's decode
// and draw callbacks, and turns mouse input into digital zoom, PTZ commands,
// 3D positioning and overlay editing. A navigator (a small overview of the
// whole picture) is a CPageIpcWnd too, in navigator mode.
//
// Threading: the window's thread runs every message handler, OpenPlayer,
// ClosePlayer, SetWndType and the overlay operations. Network receive threads
// call InputData and CheckVideoCodec (a codec change restarts the player on
// the window's thread) and UpdateMotion. The player library's decoder threads
// run DecodeCallback and DrawCallback. The window lock serialises the port's
// opening, closing and frame input; the overlay lock guards everything the
// draw callback reads, and nothing else is taken or called while it is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/skin/png_button.h"
#include "control/video/overlay_area.h"
#include "control/video/overlay_types.h"
#include "platform/gdi/draw_context.h"
#include "platform/ui/dialog.h"
#include "netsdk/olvnetsdk.h"
#include "player/api/olvplayerdll.h"

class CDeviceObj;
class CPageIpcWnd;

// What a video window asks of the panel that made it.
class CVideoPanel {
public:
    virtual ~CVideoPanel() = default;
    // The panel's navigator; null when it has none.
    virtual CPageIpcWnd* Navigator() = 0;
    // The channel of the panel's current preview (128 counts as 0 for overlays).
    virtual int32_t PanelChannel() const = 0;
};

// Control ids of dialog template 216.
inline constexpr uint32_t kIdPtzLeft = 220;
inline constexpr uint32_t kIdPlayWnd = 223;
inline constexpr uint32_t kIdPtzRight = 225;
inline constexpr uint32_t kIdPtzUp = 226;
inline constexpr uint32_t kIdPtzDown = 227;
inline constexpr uintptr_t kRubberBandTimer = 4098;
inline constexpr int32_t kNavigatorWidth = 220;
inline constexpr int32_t kNavigatorHeight = 196;

// The video window's dialog template (216).
platform::ui::DialogTemplate VideoWindowTemplate();

class CPageIpcWnd : public platform::ui::Dialog {
public:
    // parent_panel null: no panel (a navigator).
    explicit CPageIpcWnd(CVideoPanel* parent_panel);
    ~CPageIpcWnd() override;

    // Navigator mode, with the main video window whose zoom it steers.
    void SetNavigatorMode(CPageIpcWnd* main_window);

    void OpenPlayer(const std::string& session_key, int32_t stretch);
    void ClosePlayer();
    void SetWndType(int32_t type, int32_t channel);
    int32_t InputData(int32_t channel, int32_t stream, const uint8_t* frame, int32_t length);
    void CheckVideoCodec(int32_t codec);
    void SetNavigatorRect(bool active, const platform::Rect& zoom, int32_t width, int32_t height);

    static void DecodeCallback(PlayerPort* port, uint8_t* const* planes, const int* strides,
                               const PlayerDecodeFrameInfo* info, void* user);
    static void DrawCallback(PlayerPort* port, void* surface, void* user);

    // Overlays, through the control's scripting methods.
    void SetMDRegion(const char* text);
    std::string GetMDRegion();
    // A metadata frame (header and payload) while the play type is 3; false
    // when it is too short to hold the motion values.
    bool UpdateMotion(const uint8_t* frame, int32_t length, int32_t* total, int32_t* active);
    void SetMDInfo(int32_t sensitivity, int32_t threshold);
    void SetArea(int32_t type, int32_t index, int16_t left, int16_t top, int16_t width,
                 int16_t height);
    void GetArea(int32_t type, int32_t index, int16_t* left, int16_t* top, int16_t* width,
                 int16_t* height);
    void ClearArea(uint8_t type);
    void SetAIRule(const char* text);
    std::string GetAIRule();
    void SetCurrentRuleInfo(int32_t data, int32_t index);
    int32_t LoadOsdItems();
    AreaBox TransformArea(const AreaBox& box, AreaDirection direction);

    // Set by the control's methods and the panel.
    void Set3DMode(bool on) { mode_3d_ = on; }
    void SetPtzSpeed(int32_t speed) { ptz_speed_ = speed; }
    void SetOverlayMode(int32_t mode) { overlay_mode_ = mode; }
    bool zoom_active() const { return zoom_active_; }
    void set_zoom_active(bool active) { zoom_active_ = active; }

    PlayerPort* port() const;
    int32_t window_type() const { return window_type_; }
    bool closed() const;
    uint8_t stretch_flag() const { return stretch_flag_; }
    const std::string& session_key() const { return session_key_; }
    platform::ui::WindowHandle surface() const { return surface_.handle(); }
    CPngButton& ptz_button(uint32_t id);
    // A copy of the overlays, for tests and the scripting methods' readers.
    OverlayData OverlaySnapshot() const;
    platform::Rect navigator_frame() const;
    bool navigator_active() const;

    bool OnInitDialog() override;
    void OnOK() override;
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

private:
    class Surface : public platform::ui::Window {};

    std::shared_ptr<CDeviceObj> Session() const;
    void Layout(int32_t width, int32_t height);
    void RestartPlayer();
    void Draw(PlayerPort* port, platform::gdi::DrawContext& dc);
    void DrawNavigator(platform::gdi::DrawContext& dc);
    platform::Rect SurfaceClient() const;

    // Mouse input (page_ipc_mouse.cc).
    intptr_t OnMouseMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);
    void OnLButtonDown(platform::Point p);
    void OnMouseMove(uintptr_t keys, platform::Point p);
    void OnLButtonUp(platform::Point p);
    void OnLButtonDblClk(uintptr_t keys, platform::Point p);
    void OnMouseWheel(int32_t delta);
    void OnZoomDrag(platform::Point p, bool release);
    void On3DDrag(platform::Point p, bool release);
    void WheelZoom(int32_t delta);
    void WheelFocus(CDeviceObj& session, int32_t delta);
    void Send3DRequest(CDeviceObj& session, const NetPtz3DRequest& request);
    void StopRubberBandTimer();
    void StartRubberBandTimer();
    void DrawRubberBand();
    intptr_t OnSetCursor(uintptr_t wparam, intptr_t lparam);
    void OnPtzButton(uint32_t id, bool down);

    // Overlay editing (page_ipc_overlay.cc).
    void OverlayPress(platform::Point p);
    void OverlayMove(bool button, platform::Point p);
    void OverlayRelease(platform::Point p, bool dragged);
    void OverlayDoubleClick(platform::Point p);
    void OverlayRightRelease();
    void WriteOsdPositions();

    // Navigator (page_ipc_navigator.cc).
    void NavigatorMouseMove(uintptr_t keys, platform::Point p);
    intptr_t NavigatorSetCursor(intptr_t lparam);

    CVideoPanel* parent_panel_;
    uint8_t stretch_flag_ = 0;
    std::string session_key_;
    PlayerPort* port_ = nullptr;  // window lock
    bool closed_ = false;         // window lock
    std::atomic<int32_t> last_video_codec_{-1};
    std::atomic<int32_t> window_type_{-1};
    std::atomic<bool> restart_pending_{false};
    Surface surface_;
    CPngButton left_;
    CPngButton up_;
    CPngButton right_;
    CPngButton down_;
    bool mode_3d_ = false;
    int32_t ptz_speed_ = 50;
    uint32_t last_wheel_tick_;
    int32_t wheel_step_count_ = 1;
    platform::Point button_down_point_;
    bool button_down_ = false;
    bool dragged_ = false;
    bool double_clicked_ = false;
    std::atomic<int32_t> overlay_mode_{0};
    int32_t channel_ = 0;
    mutable std::mutex window_lock_;
    std::atomic<bool> zoom_active_{false};
    bool navigator_mode_ = false;
    platform::Rect zoom_rect_;
    int32_t picture_width_ = 0;
    int32_t picture_height_ = 0;
    platform::Point last_drag_point_;
    bool rubber_band_timer_running_ = false;
    CPageIpcWnd* main_window_ = nullptr;

    mutable std::mutex overlay_lock_;
    OverlayData overlay_;              // overlay_lock_
    platform::Rect navigator_frame_;   // overlay_lock_
    bool navigator_active_ = false;    // overlay_lock_
    int32_t navigator_picture_w_ = 0;  // overlay_lock_
    int32_t navigator_picture_h_ = 0;  // overlay_lock_
};
