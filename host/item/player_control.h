// The host's side of one player control (COlvplayerv4ctrl1): the control is
// created by ProgID through the component layer, its window made inside an
// item, and every member reached through its dispatch interface by DISPID.
//
// Threading: Create and Release run on the thread that owns the item's
// window; members may be called from any thread (the control runs them on
// the caller's thread), also while Release runs: a call that started keeps
// the object alive until it returns. A member whose call fails in the
// dispatch layer (not available, wrong arguments) answers nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/event_source.h"
#include "platform/com/unknown.h"
#include "platform/display/geometry.h"
#include "platform/ui/types.h"

// Makes the control object; the default creates it by the control's ProgID
// from the program's own control library (control_library.h). Tests put a
// recording stand-in between the host and the real control.
using ControlFactory =
    std::function<platform::com::HResult(std::shared_ptr<platform::com::Unknown>*)>;
void SetControlFactory(ControlFactory factory);

class COlvplayerv4ctrl1 {
public:
    COlvplayerv4ctrl1() = default;
    COlvplayerv4ctrl1(const COlvplayerv4ctrl1&) = delete;
    COlvplayerv4ctrl1& operator=(const COlvplayerv4ctrl1&) = delete;

    // The control object and its window at rect of parent; kNoWindow when
    // either cannot be made.
    platform::ui::WindowHandle Create(platform::ui::WindowHandle parent, const platform::Rect& rect,
                                      uint32_t id);
    // Connects an event sink; 0 when it cannot.
    uint32_t Advise(std::shared_ptr<platform::com::Dispatch> sink);
    // Disconnects the sink and lets go of the object.
    void Release(uint32_t cookie);

    platform::ui::WindowHandle window() const;
    bool HasWindow() const;

    // Properties.
    bool SetServerIP(const std::u16string& address);
    bool SetServerPort(int32_t port);
    bool SetAuth(const std::u16string& auth);
    bool SetStreamMode(int32_t mode);
    std::optional<int32_t> GetPictureFormat();
    bool SetPictureFormat(int32_t format);
    std::optional<std::u16string> GetSnapshotPath();
    bool SetSnapshotPath(const std::u16string& path);
    std::optional<std::u16string> GetRecPath();
    bool SetRecPath(const std::u16string& path);
    bool SetLanguage(int32_t language);

    // Methods. Switches go as signed bytes, 0 or 1.
    std::optional<int32_t> Login();
    std::optional<int32_t> StartPreview(int32_t channel, int32_t stream);
    bool StopPreview();
    std::optional<int32_t> EnableAudio(bool enable);
    std::optional<int32_t> Snapshot();
    std::optional<int32_t> SwitchStream(int32_t channel, int32_t stream);
    std::optional<int32_t> EnableRecord(bool enable);
    std::optional<int32_t> EnableTalk(bool enable);
    bool SetMDRegion(const std::u16string& region);
    std::optional<std::u16string> GetMDRegion();
    bool SetMDInfo(int32_t sensitivity, int32_t threshold);
    bool SetPlayType(int32_t type);
    std::optional<int32_t> PTZControl(int32_t command, int32_t channel, int32_t data1,
                                      int32_t data2, int32_t data3, int32_t data4);
    std::optional<int32_t> UpdateSys(const std::u16string& file);
    bool SetArea(int32_t type, int32_t index, int32_t left, int32_t top, int32_t width,
                 int32_t height);
    // Left, top, width and height.
    std::optional<std::vector<int32_t>> GetArea(int32_t type, int32_t index);
    bool ClearArea(int32_t type);
    bool SetPtz3D(bool enable);
    std::optional<int32_t> Logout();
    std::optional<std::u16string> SelectFilePath(const std::u16string& filter);
    bool SetAIRule(const std::u16string& rule);
    std::optional<std::u16string> GetAIRule();
    std::optional<int32_t> UpdateFile(const std::u16string& local_path,
                                      const std::u16string& install_path);
    std::optional<std::u16string> SelectPath();
    std::optional<int32_t> RemoteRecordPlay(int32_t channel, int32_t stream, int32_t from_type,
                                            int32_t record_type, const std::u16string& begin,
                                            const std::u16string& end);
    std::optional<int32_t> OsdAreaChange(int32_t channel);
    bool SetAuthId(const std::u16string& auth_id);

private:
    using Variant = platform::com::Variant;

    // The object, kept alive for the length of a call.
    std::shared_ptr<platform::com::Unknown> Object() const;
    std::optional<Variant> Invoke(platform::com::DispId id, platform::com::InvokeKind kind,
                                  std::vector<Variant> args);
    std::optional<int32_t> CallI4(platform::com::DispId id, std::vector<Variant> args = {});
    bool CallVoid(platform::com::DispId id, std::vector<Variant> args = {});
    std::optional<std::u16string> CallText(platform::com::DispId id,
                                           std::vector<Variant> args = {});
    std::optional<int32_t> GetI4(platform::com::DispId id);
    std::optional<std::u16string> GetText(platform::com::DispId id);
    bool Put(platform::com::DispId id, Variant value);

    mutable std::mutex lock_;
    std::shared_ptr<platform::com::Unknown> object_;               // lock_
    platform::ui::WindowHandle window_ = platform::ui::kNoWindow;  // lock_
};
