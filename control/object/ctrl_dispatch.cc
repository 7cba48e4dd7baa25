#include "control/object/ctrl_dispatch.h"

#include "control/object/olv_player_ctrl.h"
#include "control/object/olv_player_ids.h"

namespace com = platform::com;
using com::Arguments;
using com::Variant;
using enum com::VarType;

namespace {

Variant I4(int32_t value) {
    return Variant::FromI4(value);
}

Variant Text(const std::u16string& text) {
    return Variant::FromBstr(com::Bstr(text));
}

std::u16string_view TextOf(const Variant& value) {
    return value.bstr().view();
}

// A member whose body is not there yet: found, its arguments checked, then refused.
com::DispatchTable::Method NotYetAvailable() {
    return [](const Arguments&) -> Variant { throw com::DispatchFailure(com::kNotImplemented); };
}

void AddProperties(COlvPlayerV4Ctrl& c, com::DispatchTable& t) {
    t.AddProperty(
        olv::kDispServerIP, "ServerIP", kBstr, [&c] { return Text(c.GetServerIP()); },
        [&c](const Variant& v) { c.SetServerIP(TextOf(v)); });
    t.AddProperty(
        olv::kDispServerPort, "ServerPort", kI4, [&c] { return I4(c.GetServerPort()); },
        [&c](const Variant& v) { c.SetServerPort(v.i4()); });
    t.AddProperty(
        olv::kDispAuth, "Auth", kBstr, [&c] { return Text(c.GetAuth()); },
        [&c](const Variant& v) { c.SetAuth(TextOf(v)); });
    t.AddProperty(
        olv::kDispStreamNo, "StreamNo", kI4, [&c] { return I4(c.GetStreamNo()); },
        [](const Variant&) {});
    t.AddProperty(
        olv::kDispStreamMode, "StreamMode", kI4, [&c] { return I4(c.GetStreamMode()); },
        [&c](const Variant& v) { c.SetStreamMode(v.i4()); });
    t.AddProperty(
        olv::kDispPictureFormat, "PictureFormat", kI4, [&c] { return I4(c.GetPictureFormat()); },
        [&c](const Variant& v) { c.SetPictureFormat(v.i4()); });
    t.AddProperty(
        olv::kDispSnapshotPath, "SnapshotPath", kBstr, [&c] { return Text(c.GetSnapshotPath()); },
        [&c](const Variant& v) { c.SetSnapshotPath(TextOf(v)); });
    t.AddProperty(
        olv::kDispRecPath, "RecPath", kBstr, [&c] { return Text(c.GetRecPath()); },
        [&c](const Variant& v) { c.SetRecPath(TextOf(v)); });
    t.AddProperty(
        olv::kDispTransProtocol, "TransProtocol", kI4, [] { return I4(1); }, [](const Variant&) {});
    t.AddProperty(
        olv::kDispLanguage, "Language", kI4, [&c] { return I4(c.GetLanguage()); },
        [&c](const Variant& v) { c.SetLanguage(v.i4()); });
}

void AddConnectionMethods(COlvPlayerV4Ctrl& c, com::DispatchTable& t) {
    t.AddMethod(olv::kDispAboutBox, "AboutBox", {}, kEmpty, [&c](const Arguments&) {
        c.AboutBox();
        return Variant();
    });
    t.AddMethod(olv::kDispLogin, "Login", {}, kI4,
                [&c](const Arguments&) { return I4(c.Login()); });
    t.AddMethod(olv::kDispStartPreview, "StartPreview", {kI4, kI4}, kI4,
                [&c](const Arguments& a) { return I4(c.StartPreview(a.i4(0), a.i4(1))); });
    t.AddMethod(olv::kDispStopPreview, "StopPreview", {}, kEmpty, [&c](const Arguments&) {
        c.StopPreview();
        return Variant();
    });
    t.AddMethod(olv::kDispEnableAudio, "EnableAudio", {kBool}, kI4,
                [&c](const Arguments& a) { return I4(c.EnableAudio(a.boolean(0))); });
    t.AddMethod(olv::kDispSwitchStream, "SwitchStream", {kI4, kI4}, kI4,
                [&c](const Arguments& a) { return I4(c.SwitchStream(a.i4(0), a.i4(1))); });
    t.AddMethod(olv::kDispEnableTalk, "EnableTalk", {kBool}, kI4,
                [&c](const Arguments& a) { return I4(c.EnableTalk(a.boolean(0))); });
    t.AddMethod(olv::kDispSetPlayType, "SetPlayType", {kI4}, kEmpty, [&c](const Arguments& a) {
        c.SetPlayType(a.i4(0));
        return Variant();
    });
    t.AddMethod(
        olv::kDispPTZControl, "PTZControl", {kI4, kI4, kI4, kI4, kI4, kI4}, kI4,
        [&c](const Arguments& a) { return I4(c.PTZControl(a.i4(0), a.i4(1), a.i4(2), a.i4(3))); });
    t.AddMethod(olv::kDispSetPtz3D, "SetPtz3D", {kBool}, kEmpty, [&c](const Arguments& a) {
        c.SetPtz3D(a.boolean(0));
        return Variant();
    });
    t.AddMethod(olv::kDispSetPtzSpeed, "SetPtzSpeed", {kI4}, kEmpty, [&c](const Arguments& a) {
        c.SetPtzSpeed(a.i4(0));
        return Variant();
    });
    t.AddMethod(olv::kDispLogout, "Logout", {}, kI4,
                [&c](const Arguments&) { return I4(c.Logout()); });
    t.AddMethod(olv::kDispSetAuthId, "SetAuthId", {kBstr}, kEmpty, [&c](const Arguments& a) {
        c.SetAuthId(a.bstr(0).view());
        return Variant();
    });
    t.AddMethod(olv::kDispGetAuthId, "GetAuthId", {}, kBstr,
                [&c](const Arguments&) { return Text(c.GetAuthId()); });
}

void AddRecordingMethods(COlvPlayerV4Ctrl& c, com::DispatchTable& t) {
    t.AddMethod(olv::kDispSnapshot, "Snapshot", {}, kI4,
                [&c](const Arguments&) { return I4(c.Snapshot()); });
    t.AddMethod(olv::kDispEnableRecord, "EnableRecord", {kBool}, kI4,
                [&c](const Arguments& a) { return I4(c.EnableRecord(a.boolean(0))); });
}

// The meter members do nothing.
void AddMeterMethods(com::DispatchTable& t) {
    t.AddMethod(olv::kDispRefreshMeter, "RefreshMeter", {kI4}, kI4,
                [](const Arguments&) { return I4(0); });
    t.AddMethod(olv::kDispSetMeterWeight, "SetMeterWeight", {kI4}, kEmpty,
                [](const Arguments&) { return Variant(); });
    t.AddMethod(olv::kDispClearMeter, "ClearMeter", {}, kEmpty,
                [](const Arguments&) { return Variant(); });
    t.AddMethod(olv::kDispSaveMeter, "SaveMeter", {}, kI4, [](const Arguments&) { return I4(0); });
}

void AddLaterMethods(com::DispatchTable& t) {
    const struct {
        com::DispId id;
        const char* name;
        std::initializer_list<com::VarType> params;
        com::VarType result;
    } members[] = {
        {olv::kDispSetMDRegion, "SetMDRegion", {kBstr}, kEmpty},
        {olv::kDispGetMDRegion, "GetMDRegion", {}, kBstr},
        {olv::kDispSetMDInfo, "SetMDInfo", {kI4, kI4}, kEmpty},
        {olv::kDispUpdateSys, "UpdateSys", {kBstr}, kI4},
        {olv::kDispSetArea, "SetArea", {kI4, kI4, kI4, kI4, kI4, kI4}, kEmpty},
        {olv::kDispGetArea,
         "GetArea",
         {kI4, kI4, kVariantRef, kVariantRef, kVariantRef, kVariantRef},
         kEmpty},
        {olv::kDispClearArea, "ClearArea", {kI4}, kEmpty},
        {olv::kDispGetAreaEx, "GetAreaEx", {kI4, kI4}, kBstr},
        {olv::kDispSelectFilePath, "SelectFilePath", {kBstr}, kBstr},
        {olv::kDispSetAIRule, "SetAIRule", {kBstr}, kEmpty},
        {olv::kDispGetAIRule, "GetAIRule", {}, kBstr},
        {olv::kDispSetCurrentRuleInfo, "SetCurrentRuleInfo", {kI4, kI4, kI4}, kEmpty},
        {olv::kDispUpdateFile, "UpdateFile", {kBstr, kBstr}, kI4},
        {olv::kDispSelectPath, "SelectPath", {}, kBstr},
        {olv::kDispSetRecPlayType, "SetRecPlayType", {kI4}, kI4},
        {olv::kDispSearchRecordFile, "SearchRecordFile", {kI4, kI4, kI4, kI4, kBstr, kBstr}, kI4},
        {olv::kDispRemoteRecordPlay, "RemoteRecordPlay", {kI4, kI4, kI4, kI4, kBstr, kBstr}, kI4},
        {olv::kDispLocalRecordPlay, "LocalRecordPlay", {kBstr}, kI4},
        {olv::kDispSetCalibrate, "SetCalibrate", {kI4}, kI4},
        {olv::kDispSetPanoLinkage, "SetPanoLinkage", {kI4}, kI4},
        {olv::kDispGetCalibrateValue, "GetCalibrateValue", {}, kBstr},
        {olv::kDispOsdAreaChange, "OsdAreaChange", {kI4}, kI4},
    };
    for (const auto& m : members) {
        t.AddMethod(m.id, m.name, m.params, m.result, NotYetAvailable());
    }
}

}  // namespace

void BuildDispatchTable(COlvPlayerV4Ctrl& control, com::DispatchTable& table) {
    AddProperties(control, table);
    AddConnectionMethods(control, table);
    AddRecordingMethods(control, table);
    AddMeterMethods(table);
    AddLaterMethods(table);
}
