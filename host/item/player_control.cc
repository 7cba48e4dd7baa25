/*
 * Turns typed calls into dispatch calls on one control object and the returned Variants back into
 * plain values. Create gets the object from the installed factory or the default one, makes its
 * window and stores both; Advise then connects a sink, and Release undoes both with the cookie
 * Advise gave. The property and method members pack their arguments and go through small typed
 * helpers to Invoke, which works on its own reference to the object. lock_ guards the two stored
 * fields and is not held during calls into the control.
 */
#include "host/item/player_control.h"

#include <cstdio>

#include "control/object/olv_player_ids.h"
#include "host/item/control_library.h"
#include "platform/com/ole_control.h"
#include "platform/ui/windows.h"

namespace com = platform::com;
namespace ui = platform::ui;
using com::InvokeKind;
using com::Variant;

namespace {

// The mutex is allocated once and not destroyed, so it stays usable while other static objects are
// torn down at exit. The language runs its initialization once even when threads race to the first
// call.
std::mutex& FactoryLock() {
    static auto* lock = new std::mutex();
    return *lock;
}

ControlFactory& Factory() {
    static auto* factory = new ControlFactory();
    return *factory;
}

// The factory is copied under the lock and called after the lock is released, so one that runs
// long, or itself calls SetControlFactory, does not block on the mutex.
com::HResult MakeControl(std::shared_ptr<com::Unknown>* object) {
    ControlFactory factory;
    {
        std::lock_guard<std::mutex> hold(FactoryLock());
        factory = Factory();
    }
    // An empty factory, which is the state before SetControlFactory is called and after it is
    // given an empty function, selects CreateControl.
    return factory ? factory(object) : CreateControl(object);
}

Variant I4(int32_t value) {
    return Variant::FromI4(value);
}

Variant Switch(bool enable) {
    return Variant::FromI1(enable ? 1 : 0);
}

Variant Text(const std::u16string& text) {
    return Variant::FromBstr(com::Bstr(text));
}

}  // namespace

void SetControlFactory(ControlFactory factory) {
    std::lock_guard<std::mutex> hold(FactoryLock());
    Factory() = std::move(factory);
}

// Object and window stay in locals until each step has succeeded. On a failure the stored fields
// keep their former values and the local reference to the new object is dropped.
ui::WindowHandle COlvplayerv4ctrl1::Create(ui::WindowHandle parent, const platform::Rect& rect,
                                           uint32_t id) {
    std::shared_ptr<com::Unknown> object;
    const com::HResult made = MakeControl(&object);
    com::OleControl* ole = object ? com::Query<com::OleControl>(*object) : nullptr;
    ui::WindowHandle window = ui::kNoWindow;
    // The tests run left to right, so ole is checked before it is used. Dispatch is demanded here
    // because Invoke needs it; without it the window would stand while its members answered
    // nothing.
    if (!com::Succeeded(made) || !ole || !com::Query<com::Dispatch>(*object) ||
        ole->CreateControlWindow(parent, rect, id, &window) != com::kOk) {
        std::printf("lumoplayer: the player control cannot be created: %s\n",
                    ControlLibraryProblem(made).c_str());
        std::fflush(stdout);
        return ui::kNoWindow;
    }
    std::lock_guard<std::mutex> hold(lock_);
    object_ = std::move(object);
    window_ = window;
    return window;
}

// The answer 0 stands for no connection: no object, no connection point or a refused sink. Release
// takes 0 to mean that there is nothing to disconnect.
uint32_t COlvplayerv4ctrl1::Advise(std::shared_ptr<com::Dispatch> sink) {
    std::shared_ptr<com::Unknown> object = Object();
    com::ConnectionPoint* point = object ? com::Query<com::ConnectionPoint>(*object) : nullptr;
    uint32_t cookie = 0;
    return point && point->Advise(std::move(sink), &cookie) == com::kOk ? cookie : 0;
}

// Emptying the fields first makes later calls find no object, while a call already in Invoke goes
// on with its own reference. A second Release finds null and does nothing.
void COlvplayerv4ctrl1::Release(uint32_t cookie) {
    std::shared_ptr<com::Unknown> object;
    {
        std::lock_guard<std::mutex> hold(lock_);
        object = std::move(object_);
        window_ = ui::kNoWindow;
    }
    // Unadvise runs without lock_, which is not recursive: code reached from it on this thread
    // that reads window() would otherwise deadlock.
    if (object && cookie) {
        if (auto* point = com::Query<com::ConnectionPoint>(*object)) {
            point->Unadvise(cookie);
        }
    }
}

ui::WindowHandle COlvplayerv4ctrl1::window() const {
    std::lock_guard<std::mutex> hold(lock_);
    return window_;
}

bool COlvplayerv4ctrl1::HasWindow() const {
    // Asks the window layer about the stored handle, since window_ changes only in Create and
    // Release and may outlast the window itself.
    return ui::IsWindow(window());
}

std::shared_ptr<com::Unknown> COlvplayerv4ctrl1::Object() const {
    std::lock_guard<std::mutex> hold(lock_);
    return object_;
}

// An engaged result means that the dispatch call returned kOk, even when the Variant holds no
// value, as for a method that returns none. nullopt covers a released object as well as a failed
// call, but only the failed call prints a line.
std::optional<Variant> COlvplayerv4ctrl1::Invoke(com::DispId id, InvokeKind kind,
                                                 std::vector<Variant> args) {
    std::shared_ptr<com::Unknown> object = Object();
    com::Dispatch* dispatch = object ? com::Query<com::Dispatch>(*object) : nullptr;
    if (!dispatch) {
        return std::nullopt;
    }
    Variant result;
    const com::HResult answer = dispatch->Invoke(id, kind, args, &result);
    // Stricter than the Succeeded test in Create: a success code other than kOk counts as a
    // failure here.
    if (answer != com::kOk) {
        std::printf("lumoplayer: control member %d failed (%#x)\n", id, unsigned(answer));
        return std::nullopt;
    }
    return result;
}

// The Variant must already be kI4. Another type is not converted and gives nullopt, the same
// answer as a failed call.
std::optional<int32_t> COlvplayerv4ctrl1::CallI4(com::DispId id, std::vector<Variant> args) {
    std::optional<Variant> result = Invoke(id, InvokeKind::kMethod, std::move(args));
    if (!result || result->type() != com::VarType::kI4) {
        return std::nullopt;
    }
    return result->i4();
}

// Whatever the member returns is dropped, so true says that the call went through, not that the
// control did what was asked.
bool COlvplayerv4ctrl1::CallVoid(com::DispId id, std::vector<Variant> args) {
    return Invoke(id, InvokeKind::kMethod, std::move(args)).has_value();
}

// A null string reads as an empty text.
std::optional<std::u16string> COlvplayerv4ctrl1::CallText(com::DispId id,
                                                          std::vector<Variant> args) {
    std::optional<Variant> result = Invoke(id, InvokeKind::kMethod, std::move(args));
    if (!result || result->type() != com::VarType::kBstr) {
        return std::nullopt;
    }
    return std::u16string(result->bstr().view());
}

// Differs from CallI4 in the invoke kind, by which a dispatch interface tells a property read from
// a method call.
std::optional<int32_t> COlvplayerv4ctrl1::GetI4(com::DispId id) {
    std::optional<Variant> result = Invoke(id, InvokeKind::kPropertyGet, {});
    if (!result || result->type() != com::VarType::kI4) {
        return std::nullopt;
    }
    return result->i4();
}

std::optional<std::u16string> COlvplayerv4ctrl1::GetText(com::DispId id) {
    std::optional<Variant> result = Invoke(id, InvokeKind::kPropertyGet, {});
    if (!result || result->type() != com::VarType::kBstr) {
        return std::nullopt;
    }
    return std::u16string(result->bstr().view());
}

bool COlvplayerv4ctrl1::Put(com::DispId id, Variant value) {
    return Invoke(id, InvokeKind::kPropertyPut, {std::move(value)}).has_value();
}

bool COlvplayerv4ctrl1::SetServerIP(const std::u16string& address) {
    return Put(olv::kDispServerIP, Text(address));
}

bool COlvplayerv4ctrl1::SetServerPort(int32_t port) {
    return Put(olv::kDispServerPort, I4(port));
}

bool COlvplayerv4ctrl1::SetAuth(const std::u16string& auth) {
    return Put(olv::kDispAuth, Text(auth));
}

bool COlvplayerv4ctrl1::SetStreamMode(int32_t mode) {
    return Put(olv::kDispStreamMode, I4(mode));
}

std::optional<int32_t> COlvplayerv4ctrl1::GetPictureFormat() {
    return GetI4(olv::kDispPictureFormat);
}

bool COlvplayerv4ctrl1::SetPictureFormat(int32_t format) {
    return Put(olv::kDispPictureFormat, I4(format));
}

std::optional<std::u16string> COlvplayerv4ctrl1::GetSnapshotPath() {
    return GetText(olv::kDispSnapshotPath);
}

bool COlvplayerv4ctrl1::SetSnapshotPath(const std::u16string& path) {
    return Put(olv::kDispSnapshotPath, Text(path));
}

std::optional<std::u16string> COlvplayerv4ctrl1::GetRecPath() {
    return GetText(olv::kDispRecPath);
}

bool COlvplayerv4ctrl1::SetRecPath(const std::u16string& path) {
    return Put(olv::kDispRecPath, Text(path));
}

bool COlvplayerv4ctrl1::SetLanguage(int32_t language) {
    return Put(olv::kDispLanguage, I4(language));
}

// An engaged number is the control's own answer, passed on uninterpreted; nullopt says that the
// call gave no number.
std::optional<int32_t> COlvplayerv4ctrl1::Login() {
    return CallI4(olv::kDispLogin);
}

std::optional<int32_t> COlvplayerv4ctrl1::StartPreview(int32_t channel, int32_t stream) {
    return CallI4(olv::kDispStartPreview, {I4(channel), I4(stream)});
}

bool COlvplayerv4ctrl1::StopPreview() {
    return CallVoid(olv::kDispStopPreview);
}

std::optional<int32_t> COlvplayerv4ctrl1::EnableAudio(bool enable) {
    return CallI4(olv::kDispEnableAudio, {Switch(enable)});
}

std::optional<int32_t> COlvplayerv4ctrl1::Snapshot() {
    return CallI4(olv::kDispSnapshot);
}

std::optional<int32_t> COlvplayerv4ctrl1::SwitchStream(int32_t channel, int32_t stream) {
    return CallI4(olv::kDispSwitchStream, {I4(channel), I4(stream)});
}

std::optional<int32_t> COlvplayerv4ctrl1::EnableRecord(bool enable) {
    return CallI4(olv::kDispEnableRecord, {Switch(enable)});
}

std::optional<int32_t> COlvplayerv4ctrl1::EnableTalk(bool enable) {
    return CallI4(olv::kDispEnableTalk, {Switch(enable)});
}

bool COlvplayerv4ctrl1::SetMDRegion(const std::u16string& region) {
    return CallVoid(olv::kDispSetMDRegion, {Text(region)});
}

std::optional<std::u16string> COlvplayerv4ctrl1::GetMDRegion() {
    return CallText(olv::kDispGetMDRegion);
}

bool COlvplayerv4ctrl1::SetMDInfo(int32_t sensitivity, int32_t threshold) {
    return CallVoid(olv::kDispSetMDInfo, {I4(sensitivity), I4(threshold)});
}

bool COlvplayerv4ctrl1::SetPlayType(int32_t type) {
    return CallVoid(olv::kDispSetPlayType, {I4(type)});
}

// The command comes before the channel here, whereas StartPreview and SwitchStream put the channel
// first. All six values are int32_t, so a swap would compile unnoticed.
std::optional<int32_t> COlvplayerv4ctrl1::PTZControl(int32_t command, int32_t channel,
                                                     int32_t data1, int32_t data2, int32_t data3,
                                                     int32_t data4) {
    return CallI4(olv::kDispPTZControl,
                  {I4(command), I4(channel), I4(data1), I4(data2), I4(data3), I4(data4)});
}

std::optional<int32_t> COlvplayerv4ctrl1::UpdateSys(const std::u16string& file) {
    return CallI4(olv::kDispUpdateSys, {Text(file)});
}

bool COlvplayerv4ctrl1::SetArea(int32_t type, int32_t index, int32_t left, int32_t top,
                                int32_t width, int32_t height) {
    return CallVoid(olv::kDispSetArea,
                    {I4(type), I4(index), I4(left), I4(top), I4(width), I4(height)});
}

std::optional<std::vector<int32_t>> COlvplayerv4ctrl1::GetArea(int32_t type, int32_t index) {
    // The control writes its four numbers through references to these Variants, so the array has
    // to live until CallVoid returns.
    Variant values[4];
    if (!CallVoid(olv::kDispGetArea,
                  {I4(type), I4(index), Variant::Ref(&values[0]), Variant::Ref(&values[1]),
                   Variant::Ref(&values[2]), Variant::Ref(&values[3])})) {
        return std::nullopt;
    }
    std::vector<int32_t> area;
    for (const Variant& value : values) {
        Variant number;
        // A value that cannot be converted to kI4 counts as 0 and keeps its place, so the vector
        // has four entries whenever the call succeeds: 10, an unconvertible value, 300 and 200
        // give 10, 0, 300, 200.
        area.push_back(value.ChangeType(com::VarType::kI4, &number) == com::kOk ? number.i4() : 0);
    }
    return area;
}

bool COlvplayerv4ctrl1::ClearArea(int32_t type) {
    return CallVoid(olv::kDispClearArea, {I4(type)});
}

bool COlvplayerv4ctrl1::SetPtz3D(bool enable) {
    return CallVoid(olv::kDispSetPtz3D, {Switch(enable)});
}

std::optional<int32_t> COlvplayerv4ctrl1::Logout() {
    return CallI4(olv::kDispLogout);
}

std::optional<std::u16string> COlvplayerv4ctrl1::SelectFilePath(const std::u16string& filter) {
    return CallText(olv::kDispSelectFilePath, {Text(filter)});
}

bool COlvplayerv4ctrl1::SetAIRule(const std::u16string& rule) {
    return CallVoid(olv::kDispSetAIRule, {Text(rule)});
}

std::optional<std::u16string> COlvplayerv4ctrl1::GetAIRule() {
    return CallText(olv::kDispGetAIRule);
}

std::optional<int32_t> COlvplayerv4ctrl1::UpdateFile(const std::u16string& local_path,
                                                     const std::u16string& install_path) {
    return CallI4(olv::kDispUpdateFile, {Text(local_path), Text(install_path)});
}

std::optional<std::u16string> COlvplayerv4ctrl1::SelectPath() {
    return CallText(olv::kDispSelectPath);
}

std::optional<int32_t> COlvplayerv4ctrl1::RemoteRecordPlay(int32_t channel, int32_t stream,
                                                           int32_t from_type, int32_t record_type,
                                                           const std::u16string& begin,
                                                           const std::u16string& end) {
    return CallI4(olv::kDispRemoteRecordPlay, {I4(channel), I4(stream), I4(from_type),
                                               I4(record_type), Text(begin), Text(end)});
}

std::optional<int32_t> COlvplayerv4ctrl1::OsdAreaChange(int32_t channel) {
    return CallI4(olv::kDispOsdAreaChange, {I4(channel)});
}

// Goes as a method call, unlike SetAuth, which writes a property, so the two need different
// helpers.
bool COlvplayerv4ctrl1::SetAuthId(const std::u16string& auth_id) {
    return CallVoid(olv::kDispSetAuthId, {Text(auth_id)});
}
