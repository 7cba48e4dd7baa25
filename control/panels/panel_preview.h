// CPanelPreview: the live-view half of the player control. A child dialog
// over the control that holds the main video window, the zoom navigator in
// its lower right corner and the tip window (status bar) along its bottom.
// It feeds the live frames of its preview to its video windows, keeps the
// media statistics of the status bar, and offers a context menu (zoom,
// stretch, decoding, full screen, minimise), full screen with Esc, snapshots,
// sound and the OSD channel.
//
// Threading: the window's thread runs every operation except InputData,
// which the network receive thread of the preview calls (it touches only the
// statistics, the tip window's media text and the video windows' input, each
// under its own lock). The full-screen keyboard hook and its target are
// process-wide and used on the window thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "control/panels/page_tip_wnd.h"
#include "control/video/page_ipc_wnd.h"
#include "platform/ui/dialog.h"

// Context-menu commands.
inline constexpr uint32_t kCmdFullScreen = 40000;
inline constexpr uint32_t kCmdRestorePanorama = 40001;
inline constexpr uint32_t kCmdOriginal = 40002;
inline constexpr uint32_t kCmdAdaptive = 40003;
inline constexpr uint32_t kCmdPanoMode0 = 40004;
inline constexpr uint32_t kCmdPanoMode2 = 40006;
inline constexpr uint32_t kCmdCpuDecoding = 40007;
inline constexpr uint32_t kCmdGpuDecoding = 40008;
inline constexpr uint32_t kCmdMinimize = 40009;
inline constexpr uint32_t kCmdVersion = 40010;
inline constexpr int32_t kStatusBarHeight = 20;
inline constexpr uint32_t kMediaLineIntervalMs = 3000;

platform::ui::DialogTemplate LivePanelTemplate();

// The status bar's media line of a video frame header, as the statistics
// give it: " H.264 1920x1080 recv[2400Kbps 30fps]". elapsed_ms is at least 1.
std::string MediaLine(int codec, int width, int height, uint32_t bytes, int32_t frames,
                      uint32_t elapsed_ms);

class CPanelPreview : public platform::ui::Dialog, public CVideoPanel {
public:
    explicit CPanelPreview(platform::ui::WindowHandle control_window);
    ~CPanelPreview() override;

    // The window from template 221 as a child of the control window.
    bool Create();

    void SetLanguage(int32_t language) { language_ = language; }
    void SetPlayWndType(int32_t type);
    void SetSessionKey(const std::string& key);
    void SetPanoMode(int32_t mode) { pano_mode_ = mode; }
    void PreparePreview(int32_t channel, int32_t stream);
    // A frame of the preview (header and payload); extra is not used. 0.
    int32_t InputData(int32_t channel, int32_t stream, const uint8_t* frame, int32_t length,
                      int32_t channel_count, int32_t extra);
    void EnableSound(bool on);
    void SetCalibrate(int32_t state);
    // Writes the main window's picture (JPEG or BMP as the settings say) to
    // path; a failure is shown in the tip window. 0, or the player library's
    // code (-1 without a picture source).
    int32_t CapturePicture(const std::string& path);
    // Shows in the tip window whether a snapshot's file was written.
    void ShowSnapshotOutcome(bool written);
    int32_t OsdAreaChange(int32_t channel);
    // Enters or leaves full screen.
    void ToggleFullScreen();

    CPageIpcWnd* main_window() { return main_window_.get(); }
    CPageTipWnd* tip_window() { return tip_window_.get(); }
    int32_t window_type() const { return window_type_; }
    int32_t pano_mode() const { return pano_mode_; }
    bool full_screen() const { return full_screen_; }

    // CVideoPanel.
    CPageIpcWnd* Navigator() override { return navigator_.get(); }
    int32_t PanelChannel() const override;

    bool OnInitDialog() override;
    void OnOK() override;
    bool PreTranslateMessage(const platform::ui::Message& message) override;
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

private:
    void Layout();
    void FeedStatistics(const DeviceFrameHeader& header);
    void ShowContextMenu();
    void OnCommand(uint32_t command);
    void SetStretch(int32_t mode);
    void SetDecodeMode(int32_t mode);
    void Minimize();
    void EnterFullScreen();
    void LeaveFullScreen();
    // Ends full screen's keyboard hook (full screen off).
    void RemoveEscapeHook();
    void DestroyChildren();

    const platform::ui::WindowHandle control_window_;
    std::unique_ptr<CPageTipWnd> tip_window_;
    std::unique_ptr<CPageIpcWnd> main_window_;
    std::unique_ptr<CPageIpcWnd> navigator_;
    std::atomic<int32_t> window_type_{-1};
    std::atomic<int32_t> pano_mode_{1};
    bool full_screen_ = false;
    std::atomic<int32_t> language_{2};
    std::string session_key_;

    mutable std::mutex statistics_lock_;
    int32_t channel_ = 0;           // statistics_lock_
    int32_t stream_ = 1;            // statistics_lock_
    int32_t frame_count_ = 0;       // statistics_lock_
    uint32_t byte_count_ = 0;       // statistics_lock_
    uint32_t statistics_tick_ = 0;  // statistics_lock_
};
