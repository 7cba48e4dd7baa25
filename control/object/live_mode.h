// LiveMode: the control's live view, its mode for every play type but the
// replay's. It owns the live panel (made with the control window and shown
// unless the replay mode is on), the window type the play type chose, the
// sound flag and the local recording, and answers the live-view members of
// the scripting interface. The panel stays fed while the replay mode is on.
//
// A snapshot is captured into memory on the window's thread and written to
// its file by a thread of the live view's own, which may wait on the
// snapshot folder's file system while no caller does; the control window is
// then posted kWmSnapshotWritten, and the status bar says how it went.
//
// Threading: the panel is made, used and destroyed on the control window's
// thread; other threads reach it through WithPanel. The scripting members
// run on the caller's thread; FeedFrame and OnMotionFrame on the session's
// network thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "control/base/file_work.h"
#include "control/object/live_recording.h"
#include "control/object/play_mode.h"
#include "platform/display/geometry.h"
#include "platform/ui/constants.h"

class CPanelPreview;
class CtrlConnection;

class LiveMode final : public IPlayMode {
public:
    // Posted to the control window: a snapshot's file was written (wParam 1)
    // or not (0).
    static constexpr uint32_t kWmSnapshotWritten = platform::ui::kWmApp + 0x109;
    // Snapshots that wait for the file system while one is written; a
    // snapshot past them fails.
    static constexpr size_t kMaxWaitingSnapshots = 4;
    // How long the end of the live view waits for the snapshots' writer.
    static constexpr uint32_t kSnapshotsEndWaitMs = 1000;

    // control: the control's address, for the log.
    LiveMode(IControlHost& host, CtrlConnection& connection, const void* control);
    ~LiveMode() override;

    // The play type (the window type of the live panel); -1 until one is set.
    void SetWindowType(int32_t type) { type_ = type; }

    // Window thread.
    void CreatePanel();
    void DestroyPanel();
    void MovePanel(const platform::Rect& client);
    // Shown: with the window type; hidden while the replay mode is on.
    void ShowPanel(bool show);
    // The status bar's left text.
    void ShowMediaText(const std::string& text);
    // The status bar's right text after a snapshot's file was written or not.
    void ShowSnapshotOutcome(bool written);
    // Runs the task on the live panel, on the window's thread; nothing
    // without a panel.
    void WithPanel(const std::function<void(CPanelPreview&)>& task);

    // A media frame of the preview (network thread): to the live panel, and
    // to the recording while it records.
    void FeedFrame(int channel, int stream, const uint8_t* frame, int length, int extra);

    // IPlayMode.
    int32_t StartPreview(const std::shared_ptr<CDeviceObj>& session, int32_t channel,
                         int32_t stream) override;
    int32_t EnableAudio(bool enable) override;
    int32_t EnableTalk(bool enable) override;
    int32_t PTZControl(int32_t command, int32_t channel, int32_t data1, int32_t data2) override;
    void SetPtz3D(bool enable) override;
    void SetPtzSpeed(int32_t speed) override;
    int32_t EnableRecord(CDeviceObj& session, bool enable) override;
    int32_t Snapshot() override;
    int32_t SetCalibrate(int32_t state) override;
    int32_t SetPanoLinkage(int32_t state) override;
    bool WithLiveWindow(const std::function<void(CPageIpcWnd&)>& task) override;
    int OnMotionFrame(const uint8_t* frame, int length) override;

private:
    IControlHost& host_;
    CtrlConnection& connection_;
    const void* control_;
    std::atomic<int32_t> type_{-1};
    std::atomic<bool> audio_on_{false};
    // Owned on the window thread; the stream sink reads the pointer.
    std::unique_ptr<CPanelPreview> panel_;
    std::atomic<CPanelPreview*> panel_view_{nullptr};
    LiveRecording recording_;
    FileWork snapshots_{"Snapshots", kMaxWaitingSnapshots};
};
