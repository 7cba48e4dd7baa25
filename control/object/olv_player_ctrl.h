// COlvPlayerV4Ctrl: the player control. A host creates it through the
// component layer, places its window (OleControl), drives it through its
// dispatch interface (properties and methods by DISPID, olv_player_ids.h) and
// receives its events through its connection point. It owns the live panel
// and the replay panel over its whole client area, keeps the connection parameters of one device,
// joins that device's process-wide session (CDeviceObj) as a consumer of its
// streams, and records the live stream locally.
//
// Threading: the thread that creates the control window owns the window, the
// panels and their children, and fires every event from the window's message
// handlers. Scripting calls may come from any thread at any time, without
// marshalling: the connection parameters and the control's state are guarded
// by the control's locks, which are never held while a window is called;
// whatever touches a panel runs on the window's thread (sent to it from other
// threads). The session calls the consumer slots on its network and reader
// threads.
// Release the control on its window's thread, after closing the window.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/base/cv_atomic.h"
#include "control/object/module_lifetime.h"
#include "control/object/replay_panel_slot.h"
#include "control/record/avi_recorder.h"
#include "control/record/mp4_recorder.h"
#include "control/record/va_writer.h"
#include "control/session/consumer.h"
#include "control/session/device_base_info.h"
#include "control/session/device_obj.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/event_source.h"
#include "platform/com/object_safety.h"
#include "platform/com/ole_control.h"
#include "platform/com/ole_verbs.h"
#include "platform/com/property_pages.h"
#include "platform/com/unknown.h"
#include "platform/ui/window.h"

class CPageIpcWnd;
class CPanelPreview;
class CPanelReplay;

class COlvPlayerV4Ctrl final : public platform::com::Unknown,
                               public platform::com::OleControl,
                               public platform::com::OleVerbs,
                               public platform::com::SpecifyPropertyPages,
                               public platform::ui::Window,
                               public CConsumer {
public:
    static constexpr int32_t kReplayPlayType = 64;

    COlvPlayerV4Ctrl();
    ~COlvPlayerV4Ctrl() override;

    // Unknown.
    void* QueryInterface(const platform::com::Guid& iid) override;

    // OleControl.
    platform::com::HResult CreateControlWindow(platform::ui::WindowHandle parent,
                                               const platform::Rect& rect, uint32_t id,
                                               platform::ui::WindowHandle* window) override;
    platform::ui::WindowHandle ControlWindow() const override { return window_; }

    // OleVerbs: Properties shows the property page in a modal frame on the
    // window's thread.
    platform::com::HResult DoVerb(int32_t verb) override;
    // SpecifyPropertyPages: the "General" page.
    std::vector<platform::com::Guid> GetPages() override;

    // Properties.
    std::u16string GetServerIP() const;
    void SetServerIP(std::u16string_view address);
    int32_t GetServerPort() const;
    void SetServerPort(int32_t port);
    std::u16string GetAuth() const;
    void SetAuth(std::u16string_view auth);
    int32_t GetStreamNo() const { return stream_; }
    int32_t GetStreamMode() const;
    void SetStreamMode(int32_t mode);
    int32_t GetPictureFormat() const;
    void SetPictureFormat(int32_t format);
    std::u16string GetSnapshotPath() const;
    void SetSnapshotPath(std::u16string_view path);
    std::u16string GetRecPath() const;
    void SetRecPath(std::u16string_view path);
    int32_t GetLanguage() const { return language_; }
    void SetLanguage(int32_t language);

    // Connection, live view and PTZ.
    void AboutBox();
    void SetAuthId(std::u16string_view auth_id);
    std::u16string GetAuthId() const;
    int32_t Login();
    int32_t Logout();
    void SetPlayType(int32_t play_type);
    int32_t StartPreview(int32_t channel, int32_t stream);
    void StopPreview();
    int32_t SwitchStream(int32_t channel, int32_t stream);
    int32_t EnableAudio(bool enable);
    int32_t EnableTalk(bool enable);
    int32_t PTZControl(int32_t command, int32_t channel, int32_t data1, int32_t data2);
    void SetPtz3D(bool enable);
    void SetPtzSpeed(int32_t speed);

    // Local recording and snapshots.
    int32_t EnableRecord(bool enable);
    int32_t Snapshot();

    // Overlays, calibration, OSD channel, upgrade and choosers. The overlay
    // members do nothing in replay mode; their readers then answer nothing
    // (nullopt: a null text, the caller's variants untouched).
    struct AreaRect {
        int32_t left = 0;
        int32_t top = 0;
        int32_t width = 0;
        int32_t height = 0;
    };
    void SetMDRegion(std::u16string_view region);
    std::optional<std::u16string> GetMDRegion();
    void SetMDInfo(int32_t sensitivity, int32_t threshold);
    void SetArea(int32_t type, int32_t index, const AreaRect& area);
    std::optional<AreaRect> GetArea(int32_t type, int32_t index);
    void ClearArea(int32_t type);
    std::optional<std::u16string> GetAreaEx(int32_t type, int32_t index);
    void SetAIRule(std::u16string_view rule);
    std::u16string GetAIRule();
    void SetCurrentRuleInfo(int32_t index, int32_t data1, int32_t data2);
    int32_t SetCalibrate(int32_t state);
    int32_t SetPanoLinkage(int32_t state);
    int32_t OsdAreaChange(int32_t channel);
    int32_t UpdateSys(std::u16string_view package);
    int32_t UpdateFile(std::u16string_view local_path, std::u16string_view install_path);
    std::u16string SelectFilePath(std::u16string_view filter);
    std::u16string SelectPath();

    // Replay.
    struct ReplaySearch {
        int32_t channel = 0;
        int32_t stream = 0;
        int32_t from_type = 0;
        int32_t record_type = 0;
        std::u16string_view begin;
        std::u16string_view end;
    };
    int32_t SetRecPlayType(int32_t type);
    int32_t SearchRecordFile(const ReplaySearch& search);
    int32_t RemoteRecordPlay(const ReplaySearch& search);
    int32_t LocalRecordPlay(std::u16string_view path);

    // CConsumer.
    platform::ui::WindowHandle ConsumerWindow() const override { return window_; }
    int OnStreamData(int channel, int stream, const uint8_t* frame, int length, int channel_count,
                     int extra) override;
    int OnReplayData(int kind, const uint8_t* frame, int length, int percentage) override;
    int OnDownloadData(int kind, const uint8_t* frame, int length, int percentage) override;
    int OnReadEnd(int which) override;

    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

private:
    class XObjectSafety final : public platform::com::ObjectSafety {
    public:
        explicit XObjectSafety(COlvPlayerV4Ctrl& control) : control_(control) {}
        platform::com::HResult GetInterfaceSafetyOptions(const platform::com::Guid& iid,
                                                         uint32_t* supported,
                                                         uint32_t* enabled) override;
        platform::com::HResult SetInterfaceSafetyOptions(const platform::com::Guid& iid,
                                                         uint32_t option_set_mask,
                                                         uint32_t enabled_options) override;

    private:
        COlvPlayerV4Ctrl& control_;
    };

    // The live stream this control shows, on the session it was started on.
    struct Preview {
        std::shared_ptr<CDeviceObj> session;
        int32_t channel = -1;
        int32_t stream = -1;
        bool counted = false;  // the session's slot counts this control
    };

    // Window messages (olv_player_ctrl.cc, ctrl_events.cc).
    int OnCreate();
    void OnSize();
    void OnDestroy();
    void OnSessionEvent(uintptr_t code, intptr_t value);
    void OnUpgradeEvent(const NetUpgradeEvent& record);
    void ShowStatusText(bool login, intptr_t status);
    void FireEvent(platform::com::DispId id, std::initializer_list<platform::com::Variant> args);

    // Runs the task on the window's thread (directly when already there);
    // nothing happens without a window.
    void RunOnWindowThread(const std::function<void()>& task);
    void WithLivePanel(const std::function<void(CPanelPreview&)>& task);
    // The live panel's main window, outside replay mode (false in replay mode).
    bool WithLiveWindow(const std::function<void(CPageIpcWnd&)>& task);
    // The replay panel on the window's thread; false when there is none.
    bool WithReplayPanel(const std::function<void(CPanelReplay&)>& task);

    // Sessions (ctrl_connection.cc).
    CDeviceBaseInfo ConnectionInfo() const;
    std::string SessionKey() const;
    std::shared_ptr<CDeviceObj> FindSession() const;
    // Under the join lock: leaves the joined session as Logout does.
    void LeaveJoinedSession();
    // Counts (channel, stream) on the session, then lets go of the previous preview.
    int32_t ChangePreview(const std::shared_ptr<CDeviceObj>& session, int32_t channel,
                          int32_t stream);
    void LeavePreviewOn(const CDeviceObj* session);
    // The searches subscribe the control to the session they search (also
    // one it did not log in to); it stays subscribed until another session
    // is searched, Logout leaves that session, or the window goes.
    void SubscribeForReplay(const std::shared_ptr<CDeviceObj>& session);
    void LeaveReplaySubscription();
    void LeaveReplaySubscriptionLocked();  // under the join lock

    // Recording (ctrl_stream_sink.cc).
    void RecordFrame(const uint8_t* frame, int length, int extra);
    void StopRecorders();
    // Starts the recorder of the configured format; answers the file name.
    std::string StartRecording(CDeviceObj& session);

    // Built first and ended last: the control module runs while controls live.
    ModuleUse module_use_;

    platform::com::DispatchTable dispatch_;
    platform::com::EventSource events_;
    XObjectSafety object_safety_{*this};
    std::atomic<platform::ui::WindowHandle> window_{platform::ui::kNoWindow};

    mutable std::mutex data_lock_;
    CDeviceBaseInfo info_;      // data_lock_: address, port, user, password, AuthId
    std::u16string auth_text_;  // data_lock_
    std::atomic<int32_t> language_{2};
    std::atomic<int32_t> play_type_{-1};
    std::atomic<bool> audio_on_{false};
    std::atomic<bool> recording_{false};

    std::mutex preview_lock_;           // after the join lock
    Preview preview_;                   // preview_lock_
    std::atomic<int32_t> channel_{-1};  // the current preview, read by the stream sink
    std::atomic<int32_t> stream_{-1};

    std::shared_ptr<CDeviceObj> joined_;          // join lock: the session Login joined
    std::string joined_key_;                      // join lock
    std::shared_ptr<CDeviceObj> replay_session_;  // join lock: subscribed by a search
    CVAtomic login_count_;

    // Live panel: owned on the window thread; the stream sink reads the pointer.
    std::unique_ptr<CPanelPreview> live_panel_;
    std::atomic<CPanelPreview*> live_panel_view_{nullptr};
    ReplayPanelSlot replay_panel_;

    std::mutex record_lock_;  // EnableRecord's sequences
    CAviRecorder avi_recorder_;
    CVAWriter dat_writer_;
    CMp4Recorder mp4_recorder_;
};
