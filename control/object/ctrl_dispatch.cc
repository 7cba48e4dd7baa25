/*
 * Fills the scripting table with lambdas that unpack a call's arguments, run a member of the
 * control and wrap its answer in a Variant. BuildDispatchTable hands the same control and table to
 * one Add function per group of members. The lambdas hold the control by reference, so the control
 * must outlive the table. They read arguments by position and promise a result kind, so a kind
 * list, the indexes in its lambda and the returned Variant have to change together. A few members
 * never reach the control and answer a fixed value or nothing.
 */
#include "control/object/ctrl_dispatch.h"

#include "control/object/olv_player_ctrl.h"
#include "control/object/olv_player_ids.h"

namespace com = platform::com;
using com::Arguments;
using com::Variant;
using enum com::VarType;

namespace {

// For members whose declared result is kI4; the number passes through unchanged, negative codes
// included.
Variant I4(int32_t value) {
    return Variant::FromI4(value);
}

// For results that always exist; where the control may have no answer, OptionalText keeps that
// case apart.
Variant Text(const std::u16string& text) {
    return Variant::FromBstr(com::Bstr(text));
}

// The view does not own its characters, so a setter that keeps the text has to copy it.
std::u16string_view TextOf(const Variant& value) {
    return value.bstr().view();
}

// A text result; a null BSTR for nothing.
Variant OptionalText(const std::optional<std::u16string>& text) {
    return text ? Text(*text) : Variant::FromBstr(com::Bstr());
}

// One kind serves both directions of a property: the getter must answer it and the setter reads
// it, v.i4() for kI4 and TextOf for kBstr.
void AddProperties(COlvPlayerV4Ctrl& c, com::DispatchTable& t) {
    t.AddProperty(
        olv::kDispServerIP, "ServerIP", kBstr, [&c] { return Text(c.GetServerIP()); },
        [&c](const Variant& v) { c.SetServerIP(TextOf(v)); });
    // The number is handed on as a full 32-bit value with no range check here, although
    // CtrlConnection::SetPort takes only a uint16_t.
    t.AddProperty(
        olv::kDispServerPort, "ServerPort", kI4, [&c] { return I4(c.GetServerPort()); },
        [&c](const Variant& v) { c.SetServerPort(v.i4()); });
    t.AddProperty(
        olv::kDispAuth, "Auth", kBstr, [&c] { return Text(c.GetAuth()); },
        [&c](const Variant& v) { c.SetAuth(TextOf(v)); });
    // Writing StreamNo has no effect: the setter drops the value, and a later read still asks the
    // control.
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
    // A constant: after a script writes 5, a read still answers 1. Neither lambda needs the
    // control, so nothing is captured.
    t.AddProperty(
        olv::kDispTransProtocol, "TransProtocol", kI4, [] { return I4(1); }, [](const Variant&) {});
    t.AddProperty(
        olv::kDispLanguage, "Language", kI4, [&c] { return I4(c.GetLanguage()); },
        [&c](const Variant& v) { c.SetLanguage(v.i4()); });
}

// An empty kind list declares a method without arguments. Methods declared kEmpty return a default
// Variant, the others pass on the control's own code or text.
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
    // Six numbers are declared, so callers pass six, but only the first four go to the control;
    // the last two are ignored.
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
    // The control gets a view of the argument, not a string of its own, as with the other kBstr
    // arguments here.
    t.AddMethod(olv::kDispSetAuthId, "SetAuthId", {kBstr}, kEmpty, [&c](const Arguments& a) {
        c.SetAuthId(a.bstr(0).view());
        return Variant();
    });
    t.AddMethod(olv::kDispGetAuthId, "GetAuthId", {}, kBstr,
                [&c](const Arguments&) { return Text(c.GetAuthId()); });
}

// Both members answer the control's code as it is; no result is translated at this level.
void AddRecordingMethods(COlvPlayerV4Ctrl& c, com::DispatchTable& t) {
    t.AddMethod(olv::kDispSnapshot, "Snapshot", {}, kI4,
                [&c](const Arguments&) { return I4(c.Snapshot()); });
    t.AddMethod(olv::kDispEnableRecord, "EnableRecord", {kBool}, kI4,
                [&c](const Arguments& a) { return I4(c.EnableRecord(a.boolean(0))); });
}

// The meter members do nothing.
void AddMeterMethods(com::DispatchTable& t) {
    // The four meter members stay in the table so that a script naming them still finds them.
    // Those declared kI4 answer 0 and the others nothing, which is why this group takes no
    // control.
    t.AddMethod(olv::kDispRefreshMeter, "RefreshMeter", {kI4}, kI4,
                [](const Arguments&) { return I4(0); });
    t.AddMethod(olv::kDispSetMeterWeight, "SetMeterWeight", {kI4}, kEmpty,
                [](const Arguments&) { return Variant(); });
    t.AddMethod(olv::kDispClearMeter, "ClearMeter", {}, kEmpty,
                [](const Arguments&) { return Variant(); });
    t.AddMethod(olv::kDispSaveMeter, "SaveMeter", {}, kI4, [](const Arguments&) { return I4(0); });
}

void AddOverlayMethods(COlvPlayerV4Ctrl& c, com::DispatchTable& t) {
    t.AddMethod(olv::kDispSetMDRegion, "SetMDRegion", {kBstr}, kEmpty, [&c](const Arguments& a) {
        c.SetMDRegion(a.bstr(0).view());
        return Variant();
    });
    // GetMDRegion has no value in replay mode, and OptionalText turns that into a null BSTR
    // instead of a text.
    t.AddMethod(olv::kDispGetMDRegion, "GetMDRegion", {}, kBstr,
                [&c](const Arguments&) { return OptionalText(c.GetMDRegion()); });
    t.AddMethod(olv::kDispSetMDInfo, "SetMDInfo", {kI4, kI4}, kEmpty, [&c](const Arguments& a) {
        c.SetMDInfo(a.i4(0), a.i4(1));
        return Variant();
    });
    t.AddMethod(olv::kDispSetArea, "SetArea", {kI4, kI4, kI4, kI4, kI4, kI4}, kEmpty,
                [&c](const Arguments& a) {
                    // The last four numbers form the rectangle in the order left, top, width,
                    // height. SetArea(1, 0, 10, 20, 300, 200) sets type 1, index 0, at left 10 and
                    // top 20, 300 wide and 200 high.
                    c.SetArea(a.i4(0), a.i4(1), {a.i4(2), a.i4(3), a.i4(4), a.i4(5)});
                    return Variant();
                });
    // The answer travels through the four by-reference arguments, so the method itself is declared
    // kEmpty. They follow type and index and therefore sit at positions 2 to 5.
    t.AddMethod(olv::kDispGetArea, "GetArea",
                {kI4, kI4, kVariantRef, kVariantRef, kVariantRef, kVariantRef}, kEmpty,
                [&c](const Arguments& a) {
                    // Without an area, as in replay mode, the references are not written and the
                    // caller's variables keep their old values.
                    if (const auto area = c.GetArea(a.i4(0), a.i4(1))) {
                        a.ref(2) = I4(area->left);
                        a.ref(3) = I4(area->top);
                        a.ref(4) = I4(area->width);
                        a.ref(5) = I4(area->height);
                    }
                    return Variant();
                });
    t.AddMethod(olv::kDispClearArea, "ClearArea", {kI4}, kEmpty, [&c](const Arguments& a) {
        c.ClearArea(a.i4(0));
        return Variant();
    });
    // Gives the numbers of GetArea as one text, for callers that cannot pass by reference; in
    // replay mode the result is a null BSTR.
    t.AddMethod(olv::kDispGetAreaEx, "GetAreaEx", {kI4, kI4}, kBstr,
                [&c](const Arguments& a) { return OptionalText(c.GetAreaEx(a.i4(0), a.i4(1))); });
    t.AddMethod(olv::kDispSetAIRule, "SetAIRule", {kBstr}, kEmpty, [&c](const Arguments& a) {
        c.SetAIRule(a.bstr(0).view());
        return Variant();
    });
    // Uses Text, not OptionalText: the control answers an empty text in replay mode, so a script
    // cannot tell that from a window without rules.
    t.AddMethod(olv::kDispGetAIRule, "GetAIRule", {}, kBstr,
                [&c](const Arguments&) { return Text(c.GetAIRule()); });
    // All three numbers are forwarded, but the control's method leaves its third parameter unused.
    t.AddMethod(olv::kDispSetCurrentRuleInfo, "SetCurrentRuleInfo", {kI4, kI4, kI4}, kEmpty,
                [&c](const Arguments& a) {
                    c.SetCurrentRuleInfo(a.i4(0), a.i4(1), a.i4(2));
                    return Variant();
                });
    t.AddMethod(olv::kDispSetCalibrate, "SetCalibrate", {kI4}, kI4,
                [&c](const Arguments& a) { return I4(c.SetCalibrate(a.i4(0))); });
    t.AddMethod(olv::kDispSetPanoLinkage, "SetPanoLinkage", {kI4}, kI4,
                [&c](const Arguments& a) { return I4(c.SetPanoLinkage(a.i4(0))); });
    // A fixed text that does not depend on SetCalibrate or on the control's state.
    t.AddMethod(olv::kDispGetCalibrateValue, "GetCalibrateValue", {}, kBstr,
                [](const Arguments&) { return Text(u"0:0"); });
    t.AddMethod(olv::kDispOsdAreaChange, "OsdAreaChange", {kI4}, kI4,
                [&c](const Arguments& a) { return I4(c.OsdAreaChange(a.i4(0))); });
}

void AddUpgradeAndFileMethods(COlvPlayerV4Ctrl& c, com::DispatchTable& t) {
    // Answers -1 when no session is found for the control, otherwise what the session's
    // StartUpdate returns.
    t.AddMethod(olv::kDispUpdateSys, "UpdateSys", {kBstr}, kI4,
                [&c](const Arguments& a) { return I4(c.UpdateSys(a.bstr(0).view())); });
    t.AddMethod(olv::kDispUpdateFile, "UpdateFile", {kBstr, kBstr}, kI4, [&c](const Arguments& a) {
        return I4(c.UpdateFile(a.bstr(0).view(), a.bstr(1).view()));
    });
    t.AddMethod(olv::kDispSelectFilePath, "SelectFilePath", {kBstr}, kBstr,
                [&c](const Arguments& a) { return Text(c.SelectFilePath(a.bstr(0).view())); });
    t.AddMethod(olv::kDispSelectPath, "SelectPath", {}, kBstr,
                [&c](const Arguments&) { return Text(c.SelectPath()); });
}

// SearchRecordFile and RemoteRecordPlay share this unpacking, so both kind lists must stay four
// kI4 followed by two kBstr. The braces fill ReplaySearch by position, which ties this line to the
// order of its fields.
COlvPlayerV4Ctrl::ReplaySearch SearchOf(const Arguments& a) {
    return {a.i4(0), a.i4(1), a.i4(2), a.i4(3), a.bstr(4).view(), a.bstr(5).view()};
}

void AddReplayMethods(COlvPlayerV4Ctrl& c, com::DispatchTable& t) {
    t.AddMethod(olv::kDispSetRecPlayType, "SetRecPlayType", {kI4}, kI4,
                [&c](const Arguments& a) { return I4(c.SetRecPlayType(a.i4(0))); });
    t.AddMethod(olv::kDispSearchRecordFile, "SearchRecordFile", {kI4, kI4, kI4, kI4, kBstr, kBstr},
                kI4, [&c](const Arguments& a) { return I4(c.SearchRecordFile(SearchOf(a))); });
    t.AddMethod(olv::kDispRemoteRecordPlay, "RemoteRecordPlay", {kI4, kI4, kI4, kI4, kBstr, kBstr},
                kI4, [&c](const Arguments& a) { return I4(c.RemoteRecordPlay(SearchOf(a))); });
    // Takes a single text instead of the six search arguments, so it does not go through SearchOf.
    t.AddMethod(olv::kDispLocalRecordPlay, "LocalRecordPlay", {kBstr}, kI4,
                [&c](const Arguments& a) { return I4(c.LocalRecordPlay(a.bstr(0).view())); });
}

}  // namespace

// Adds to the table as it is handed in; nothing is cleared first. A new group of members has to be
// called from here to become visible to scripts.
void BuildDispatchTable(COlvPlayerV4Ctrl& control, com::DispatchTable& table) {
    AddProperties(control, table);
    AddConnectionMethods(control, table);
    AddRecordingMethods(control, table);
    AddMeterMethods(table);
    AddOverlayMethods(control, table);
    AddUpgradeAndFileMethods(control, table);
    AddReplayMethods(control, table);
}
