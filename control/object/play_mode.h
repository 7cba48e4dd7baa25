// The control's play modes: the live view (LiveMode, every play type but
// 64) and the replay (ReplayMode, play type 64). The control holds both and
// hands each mode-dependent scripting call to the current one; the play
// type is looked at once, when it is set. A mode answers the calls that are
// not its own as the control always has: 0 or nothing, -2 where the play
// type forbids the call, -1 for calibration outside its window type.
//
// IControlHost is what the modes use of the control: its window, on whose
// thread the panels live, and its language.
//
// Threading: the scripting calls run on the caller's thread; OnMotionFrame
// on the session's network thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/ui/types.h"

class CDeviceObj;
class CPageIpcWnd;

class IControlHost {
public:
    virtual ~IControlHost() = default;
    // Runs the task on the window's thread (at once when already there);
    // nothing happens without a window.
    virtual void RunOnWindowThread(const std::function<void()>& task) = 0;
    virtual platform::ui::WindowHandle window() const = 0;
    virtual int32_t language() const = 0;
};

// The arguments of the record searches.
struct ReplaySearch {
    int32_t channel = 0;
    int32_t stream = 0;
    int32_t from_type = 0;
    int32_t record_type = 0;
    std::u16string_view begin;
    std::u16string_view end;
};

class IPlayMode {
public:
    IPlayMode() = default;
    virtual ~IPlayMode() = default;
    IPlayMode(const IPlayMode&) = delete;
    IPlayMode& operator=(const IPlayMode&) = delete;

    // Live view, on the session found under the control's key.
    virtual int32_t StartPreview(const std::shared_ptr<CDeviceObj>& /*session*/,
                                 int32_t /*channel*/, int32_t /*stream*/) {
        return 0;
    }
    virtual int32_t EnableAudio(bool /*enable*/) { return 0; }
    virtual int32_t EnableTalk(bool /*enable*/) { return -2; }
    virtual int32_t PTZControl(int32_t /*command*/, int32_t /*channel*/, int32_t /*data1*/,
                               int32_t /*data2*/) {
        return 0;
    }
    virtual void SetPtz3D(bool /*enable*/) {}
    virtual void SetPtzSpeed(int32_t /*speed*/) {}
    virtual int32_t EnableRecord(CDeviceObj& /*session*/, bool /*enable*/) { return -2; }
    virtual int32_t Snapshot() { return 0; }
    virtual int32_t SetCalibrate(int32_t /*state*/) { return -1; }
    virtual int32_t SetPanoLinkage(int32_t /*state*/) { return 0; }
    // Runs the task on the live view's main window (on the window's thread);
    // false when the mode has no live view.
    virtual bool WithLiveWindow(const std::function<void(CPageIpcWnd&)>& /*task*/) { return false; }
    // A motion metadata frame of the preview: 0 when taken, 3 when refused.
    virtual int OnMotionFrame(const uint8_t* /*frame*/, int /*length*/) { return 3; }

    // Replay.
    virtual int32_t SetRecPlayType(int32_t /*type*/) { return 0; }
    virtual int32_t SearchRecordFile(const ReplaySearch& /*search*/) { return 0; }
    virtual int32_t RemoteRecordPlay(const ReplaySearch& /*search*/) { return 0; }
    virtual int32_t LocalRecordPlay(std::u16string_view /*path*/) { return 0; }
};
