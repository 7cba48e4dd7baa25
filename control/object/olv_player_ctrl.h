// COlvPlayerV4Ctrl: the player control. A host creates it through the
// component layer, places its window (OleControl), drives it through its
// dispatch interface (properties and methods by DISPID, olv_player_ids.h;
// the class factory binds the table, ctrl_dispatch.h) and receives its
// events through its connection point. The control is the component and
// its window; it keeps its device link (CtrlConnection), holds the live
// and the replay mode (LiveMode, ReplayMode, each with its panel over the
// whole client area) and hands every mode-dependent call to the current
// one, turns the session's messages into events (CtrlEvents), and takes the
// session's frames as a consumer (CtrlStreamSink).
//
// Threading: the thread that creates the control window owns the window, the
// panels and their children, and fires every event from the window's message
// handlers. Scripting calls may come from any thread at any time, without
// marshalling: the connection parameters and the control's state are guarded
// by locks, which are never held while a window is called; whatever touches
// a panel runs on the window's thread (sent to it from other threads). The
// session calls the consumer slots on its network and reader threads.
// Release the control on its window's thread, after closing the window.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/object/ctrl_connection.h"
#include "control/object/ctrl_events.h"
#include "control/object/ctrl_stream_sink.h"
#include "control/object/live_mode.h"
#include "control/object/live_overlays.h"
#include "control/object/module_lifetime.h"
#include "control/object/play_mode.h"
#include "control/object/replay_mode.h"
#include "control/session/consumer.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/event_source.h"
#include "platform/com/object_safety.h"
#include "platform/com/ole_control.h"
#include "platform/com/ole_verbs.h"
#include "platform/com/property_pages.h"
#include "platform/com/unknown.h"
#include "platform/ui/window.h"

class COlvPlayerV4Ctrl final : public platform::com::Unknown,
                               public platform::com::OleControl,
                               public platform::com::OleVerbs,
                               public platform::com::SpecifyPropertyPages,
                               public platform::ui::Window,
                               public CConsumer,
                               private IControlHost {
public:
    static constexpr int32_t kReplayPlayType = 64;
    using AreaRect = live_overlays::AreaRect;
    using ReplaySearch = ::ReplaySearch;

    COlvPlayerV4Ctrl();
    ~COlvPlayerV4Ctrl() override;

    // The table the scripting interface is dispatched through.
    platform::com::DispatchTable& dispatch_table() { return dispatch_; }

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
    int32_t GetStreamNo() const { return connection_.stream(); }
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
    int32_t Logout() { return connection_.Logout(); }
    void SetPlayType(int32_t play_type);
    int32_t StartPreview(int32_t channel, int32_t stream);
    void StopPreview() { connection_.StopPreview(); }
    int32_t SwitchStream(int32_t channel, int32_t stream) {
        return connection_.SwitchStream(channel, stream);
    }
    int32_t EnableAudio(bool enable) { return mode().EnableAudio(enable); }
    int32_t EnableTalk(bool enable) { return mode().EnableTalk(enable); }
    int32_t PTZControl(int32_t command, int32_t channel, int32_t data1, int32_t data2) {
        return mode().PTZControl(command, channel, data1, data2);
    }
    void SetPtz3D(bool enable) { mode().SetPtz3D(enable); }
    void SetPtzSpeed(int32_t speed) { mode().SetPtzSpeed(speed); }

    // Local recording and snapshots.
    int32_t EnableRecord(bool enable);
    int32_t Snapshot() { return mode().Snapshot(); }

    // Overlays (live_overlays.h), calibration, OSD channel, upgrade and choosers.
    void SetMDRegion(std::u16string_view region) { live_overlays::SetMDRegion(mode(), region); }
    std::optional<std::u16string> GetMDRegion() { return live_overlays::GetMDRegion(mode()); }
    void SetMDInfo(int32_t sensitivity, int32_t threshold) {
        live_overlays::SetMDInfo(mode(), sensitivity, threshold);
    }
    void SetArea(int32_t type, int32_t index, const AreaRect& area) {
        live_overlays::SetArea(mode(), type, index, area);
    }
    std::optional<AreaRect> GetArea(int32_t type, int32_t index) {
        return live_overlays::GetArea(mode(), type, index);
    }
    void ClearArea(int32_t type) { live_overlays::ClearArea(mode(), type); }
    std::optional<std::u16string> GetAreaEx(int32_t type, int32_t index) {
        return live_overlays::GetAreaEx(mode(), type, index);
    }
    void SetAIRule(std::u16string_view rule) { live_overlays::SetAIRule(mode(), rule); }
    std::u16string GetAIRule() { return live_overlays::GetAIRule(mode()); }
    void SetCurrentRuleInfo(int32_t index, int32_t data1, int32_t) {
        live_overlays::SetCurrentRuleInfo(mode(), index, data1);
    }
    int32_t SetCalibrate(int32_t state);
    int32_t SetPanoLinkage(int32_t state);
    int32_t OsdAreaChange(int32_t channel);
    int32_t UpdateSys(std::u16string_view package);
    int32_t UpdateFile(std::u16string_view local_path, std::u16string_view install_path);
    std::u16string SelectFilePath(std::u16string_view filter);
    std::u16string SelectPath();

    // Replay.
    int32_t SetRecPlayType(int32_t type) { return mode().SetRecPlayType(type); }
    int32_t SearchRecordFile(const ReplaySearch& search) { return mode().SearchRecordFile(search); }
    int32_t RemoteRecordPlay(const ReplaySearch& search) { return mode().RemoteRecordPlay(search); }
    int32_t LocalRecordPlay(std::u16string_view path) { return mode().LocalRecordPlay(path); }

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

    IPlayMode& mode() { return *mode_.load(); }

    // IControlHost.
    void RunOnWindowThread(const std::function<void()>& task) override;
    platform::ui::WindowHandle window() const override { return window_; }
    int32_t language() const override { return language_; }

    // Window messages.
    int OnCreate();
    void OnSize();
    void OnDestroy();

    // Built first and ended last: the control module runs while controls live.
    ModuleUse module_use_;

    platform::com::DispatchTable dispatch_;
    platform::com::EventSource events_;
    XObjectSafety object_safety_{*this};
    std::atomic<platform::ui::WindowHandle> window_{platform::ui::kNoWindow};
    std::atomic<int32_t> language_{2};

    CtrlConnection connection_{*this, this};
    LiveMode live_{*this, connection_, this};
    ReplayMode replay_{*this, connection_};
    std::atomic<IPlayMode*> mode_{&live_};
    CtrlEvents session_events_{events_, *this, connection_, live_, replay_};
    CtrlStreamSink sink_{connection_, live_, replay_.panel(), mode_};
};
