// CPageReplayCtrl: the replay control bar: Play, Pause, Stop, Slow and Fast
// image buttons, a status text for downloads and an "Open" link to the record
// folder once a download is done. Its buttons drive the replay panel's
// playback and the player's speed; its state decides which buttons work.
//
// UI thread only. SetStatusTextFromAnyThread may come from a reader thread:
// it posts the text to the bar.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "control/skin/button_ex.h"
#include "control/skin/power_static.h"
#include "platform/gdi/objects.h"
#include "platform/ui/dialog.h"

class IReplayPanel;

inline constexpr uint32_t kIdStatusText = 519;
inline constexpr uint32_t kIdSecondText = 520;
inline constexpr uint32_t kIdReplayOpen = 4097;
inline constexpr uint32_t kIdReplayPlay = 4098;
inline constexpr uint32_t kIdReplayPause = 4099;
inline constexpr uint32_t kIdReplayStop = 4100;
inline constexpr uint32_t kIdReplaySlow = 4101;
inline constexpr uint32_t kIdReplayFast = 4102;
inline constexpr uint32_t kIdReplayLink = 4103;
inline constexpr uintptr_t kDownloadDoneTimer = 1;
inline constexpr uint32_t kDownloadDoneMs = 10000;

platform::ui::DialogTemplate ReplayCtrlTemplate();

class CPageReplayCtrl : public platform::ui::Dialog {
public:
    enum State : int32_t { kDestroyed = -1, kIdle = 0, kPlaying = 1, kPaused = 2, kStopped = 3 };
    static constexpr platform::gdi::Color kBackground = platform::gdi::Rgb(100, 103, 112);

    explicit CPageReplayCtrl(IReplayPanel* panel);
    ~CPageReplayCtrl() override;

    void UpdateButtons();
    void SetStatusText(const std::string& text);
    // From any thread: the text reaches the bar through its queue.
    void PostStatusText(const char* text);
    void ShowDownloadDone(const std::string& text);
    void ResetTimes();
    // The Open button (never shown) follows the panel's source type.
    void EnableOpen(bool enable);

    int32_t state = kIdle;
    int32_t language = 2;

    // The buttons' actions, also for tests.
    void OnPlay();
    void OnPause();
    void OnStop();
    void OnSlow();
    void OnFast();

    std::string StatusText() const;
    CButtonEx& button(uint32_t id);
    CPowerStatic& link() { return link_; }

    bool OnInitDialog() override;
    void OnOK() override {}
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

private:
    void CreateButton(CButtonEx& button, uint32_t id, uint32_t image, const std::string& tip);
    void Layout(int32_t width, int32_t height);
    void SetSpeedTips();
    void OnTimer(uintptr_t id);
    void OnLinkClicked();

    IReplayPanel* panel_;
    platform::gdi::Brush background_ = platform::gdi::Brush::Solid(kBackground);
    platform::ui::Window status_;
    platform::ui::Window second_;
    CButtonEx open_;
    CButtonEx play_;
    CButtonEx pause_;
    CButtonEx stop_;
    CButtonEx fast_;
    CButtonEx slow_;
    CPowerStatic link_;
    std::atomic<bool> status_posted_{false};
    std::mutex posted_lock_;
    std::string posted_text_;  // posted_lock_
};
