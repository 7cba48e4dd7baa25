// The scripting interface's table: every DISPID by name, called with the
// argument kinds it declares, with wrong kinds and with wrong counts; what a
// control without a device answers; the About box as a prompt.
#include <gtest/gtest.h>

#include <cctype>

#include "platform/ui/constants.h"
#include "platform/ui/prompts.h"
#include "tests/control/object/component_fixture.h"

namespace control_test {
namespace {

namespace com = platform::com;
namespace ui = platform::ui;
using com::HResult;
using com::InvokeKind;
using com::Variant;
using com::VarType;

// Checks the control's dispatch interface against one table with a row for each scripting member.
// Members() supplies the id, name, argument kinds and expected answer; GoodValue and WrongValue
// turn a kind into an argument; the tests then go through name lookup and Invoke. No test logs in
// to a device, so the expected answers are those of an unconnected control. The fixture answers
// each prompt at once, so members that ask the user something return without waiting.
Variant I4(int32_t value) {
    return Variant::FromI4(value);
}
Variant Text(const char16_t* text) {
    return Variant::FromBstr(com::Bstr(text));
}

// The rows fill these fields by position, so a new field belongs at the end or in all the rows. A
// property row stops after the flag, has its kind in params[0] and leaves the remaining fields
// unused.
struct Member {
    com::DispId id;
    const char* name;
    std::vector<VarType> params;  // a property: its kind
    bool property = false;
    // A method called with good arguments on a control without a device:
    // kOk with this result (any of the declared kind: any_text).
    HResult good = com::kOk;
    // The default, an empty variant, is also what a method without a result must leave in the
    // caller's variable.
    Variant answer = Variant();
    // Set for members whose text is not fixed by the table; then the answer just has to be a
    // string.
    bool any_text = false;
};

// Built once, on the first call, and shared by reference. The order of the rows is part of the
// expectations, because one control is taken through them from top to bottom: the SetAuthId row
// stores the text from GoodValue, "2025-03-04 05:06:07", and the GetAuthId row right after it
// expects that text back. The refused calls made in between must therefore not have changed it.
const std::vector<Member>& Members() {
    using enum VarType;
    const Variant none;
    static const std::vector<Member> members = {
        {olv::kDispServerIP, "ServerIP", {kBstr}, true},
        {olv::kDispServerPort, "ServerPort", {kI4}, true},
        {olv::kDispAuth, "Auth", {kBstr}, true},
        {olv::kDispStreamNo, "StreamNo", {kI4}, true},
        {olv::kDispStreamMode, "StreamMode", {kI4}, true},
        {olv::kDispPictureFormat, "PictureFormat", {kI4}, true},
        {olv::kDispSnapshotPath, "SnapshotPath", {kBstr}, true},
        {olv::kDispRecPath, "RecPath", {kBstr}, true},
        {olv::kDispTransProtocol, "TransProtocol", {kI4}, true},
        {olv::kDispLanguage, "Language", {kI4}, true},
        {olv::kDispAboutBox, "AboutBox", {}, false, com::kOk, none},
        {olv::kDispStartPreview, "StartPreview", {kI4, kI4}, false, com::kOk, I4(-1)},
        {olv::kDispStopPreview, "StopPreview", {}, false, com::kOk, none},
        {olv::kDispEnableAudio, "EnableAudio", {kBool}, false, com::kOk, I4(0)},
        {olv::kDispSnapshot, "Snapshot", {}, false, com::kOk, I4(-1)},
        {olv::kDispSwitchStream, "SwitchStream", {kI4, kI4}, false, com::kOk, I4(-1)},
        {olv::kDispEnableRecord, "EnableRecord", {kBool}, false, com::kOk, I4(-1)},
        {olv::kDispEnableTalk, "EnableTalk", {kBool}, false, com::kOk, I4(-2)},
        {olv::kDispSetMDRegion, "SetMDRegion", {kBstr}, false, com::kOk, none},
        {olv::kDispGetMDRegion, "GetMDRegion", {}, false, com::kOk, none, true},
        {olv::kDispSetMDInfo, "SetMDInfo", {kI4, kI4}, false, com::kOk, none},
        {olv::kDispSetPlayType, "SetPlayType", {kI4}, false, com::kOk, none},
        {olv::kDispPTZControl,
         "PTZControl",
         {kI4, kI4, kI4, kI4, kI4, kI4},
         false,
         com::kOk,
         I4(-1)},
        {olv::kDispUpdateSys, "UpdateSys", {kBstr}, false, com::kOk, I4(-1)},
        {olv::kDispSetArea, "SetArea", {kI4, kI4, kI4, kI4, kI4, kI4}, false, com::kOk, none},
        {olv::kDispGetArea,
         "GetArea",
         {kI4, kI4, kVariantRef, kVariantRef, kVariantRef, kVariantRef},
         false,
         com::kOk,
         none},
        {olv::kDispClearArea, "ClearArea", {kI4}, false, com::kOk, none},
        {olv::kDispGetAreaEx, "GetAreaEx", {kI4, kI4}, false, com::kOk, none, true},
        {olv::kDispSetPtz3D, "SetPtz3D", {kBool}, false, com::kOk, none},
        {olv::kDispSetPtzSpeed, "SetPtzSpeed", {kI4}, false, com::kOk, none},
        {olv::kDispLogout, "Logout", {}, false, com::kOk, I4(-1)},
        {olv::kDispRefreshMeter, "RefreshMeter", {kI4}, false, com::kOk, I4(0)},
        {olv::kDispSetMeterWeight, "SetMeterWeight", {kI4}, false, com::kOk, none},
        {olv::kDispClearMeter, "ClearMeter", {}, false, com::kOk, none},
        {olv::kDispSaveMeter, "SaveMeter", {}, false, com::kOk, I4(0)},
        {olv::kDispSelectFilePath, "SelectFilePath", {kBstr}, false, com::kOk, Text(u"")},
        {olv::kDispSetAIRule, "SetAIRule", {kBstr}, false, com::kOk, none},
        {olv::kDispGetAIRule, "GetAIRule", {}, false, com::kOk, Text(u"")},
        {olv::kDispSetCurrentRuleInfo,
         "SetCurrentRuleInfo",
         {kI4, kI4, kI4},
         false,
         com::kOk,
         none},
        {olv::kDispUpdateFile, "UpdateFile", {kBstr, kBstr}, false, com::kOk, I4(-1)},
        {olv::kDispSelectPath, "SelectPath", {}, false, com::kOk, Text(u"")},
        {olv::kDispSetRecPlayType, "SetRecPlayType", {kI4}, false, com::kOk, I4(0)},
        {olv::kDispSearchRecordFile,
         "SearchRecordFile",
         {kI4, kI4, kI4, kI4, kBstr, kBstr},
         false,
         com::kOk,
         I4(0)},
        {olv::kDispRemoteRecordPlay,
         "RemoteRecordPlay",
         {kI4, kI4, kI4, kI4, kBstr, kBstr},
         false,
         com::kOk,
         I4(0)},
        {olv::kDispLocalRecordPlay, "LocalRecordPlay", {kBstr}, false, com::kOk, I4(0)},
        {olv::kDispSetCalibrate, "SetCalibrate", {kI4}, false, com::kOk, I4(-1)},
        {olv::kDispSetPanoLinkage, "SetPanoLinkage", {kI4}, false, com::kOk, I4(0)},
        {olv::kDispGetCalibrateValue, "GetCalibrateValue", {}, false, com::kOk, Text(u"0:0")},
        {olv::kDispOsdAreaChange, "OsdAreaChange", {kI4}, false, com::kOk, I4(0)},
        {olv::kDispSetAuthId, "SetAuthId", {kBstr}, false, com::kOk, none},
        {olv::kDispGetAuthId, "GetAuthId", {}, false, com::kOk, Text(u"2025-03-04 05:06:07")},
        {olv::kDispLogin, "Login", {}, false, com::kOk, I4(0)},
    };
    return members;
}

// A value of the kind; its ref targets live in the test.
Variant GoodValue(VarType kind, Variant* target) {
    switch (kind) {
        case VarType::kI4:
            return I4(1);
        case VarType::kBool:
            return Variant::FromI1(1);  // the host's signed byte for a switch
        // One text serves paths, rules, times and ids alike, and the GetAuthId row expects exactly
        // this string, so the two must change together.
        case VarType::kBstr:
            return Text(u"2025-03-04 05:06:07");
        // The remaining kind in the table is kVariantRef, used for the output arguments of
        // GetArea. The target must outlive the call, since the argument refers to it.
        default:
            return Variant::Ref(target);
    }
}

// A value that does not convert to the kind.
Variant WrongValue(VarType kind) {
    // Text is refused for a number even when it reads as one, like "1", and a number is refused
    // for a text. Number kinds do convert among themselves: a kBool parameter accepts the signed
    // byte from GoodValue.
    return kind == VarType::kBstr ? I4(1) : Text(u"1");
}

class ScriptingTableTest : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so the failure has
        // to be looked up here before going on.
        if (HasFatalFailure()) {
            return;
        }
        // Keeps a copy of the prompt for the test and replies with OK straight away. The second
        // part of the reply is empty, in line with the empty text that the SelectFilePath and
        // SelectPath rows expect.
        ui::SetPromptResponder([this](const ui::Prompt& prompt, ui::PromptReply reply) {
            prompts_.push_back(prompt);
            reply.Answer({ui::kIdOk, {}});
        });
    }
    void TearDown() override {
        // The responder holds a pointer to this object, so it is removed before the fixture is
        // taken down.
        ui::SetPromptResponder(nullptr);
        ComponentTest::TearDown();
    }
    std::vector<ui::Prompt> prompts_;
};

TEST_F(ScriptingTableTest, EveryMemberIsFoundByItsNameInAnyCase) {
    std::unique_ptr<Control> control = NewControl();
    auto* dispatch = com::Query<com::Dispatch>(control->object());
    ASSERT_NE(dispatch, nullptr);
    for (const Member& m : Members()) {
        std::string upper = m.name;
        for (char& c : upper) {
            // toupper is undefined for negative values, which a plain char can hold, hence the
            // cast.
            c = char(std::toupper(static_cast<unsigned char>(c)));
        }
        for (const std::string& name : {std::string(m.name), upper}) {
            // Reset for each name, so that an id left from the previous lookup cannot pass for a
            // result.
            com::DispId id = 0;
            EXPECT_EQ(dispatch->GetIdOfName(name, &id), com::kOk) << name;
            EXPECT_EQ(id, m.id) << name;
        }
    }
    com::DispId id = 0;
    // OnAlarm is an event that the control fires, not a member a script can call, so the lookup
    // must not know it.
    EXPECT_EQ(dispatch->GetIdOfName("OnAlarm", &id), com::kUnknownName);
    EXPECT_EQ(dispatch->GetIdOfName("", &id), com::kUnknownName);
    // Ten properties and 42 methods make 52 rows: 51 numbered members plus the About box. A new
    // member needs a row and a change to this sum.
    EXPECT_EQ(Members().size(), 10u + 42u);  // DISPIDs 1 to 51 and the About box
}

TEST_F(ScriptingTableTest, MembersTakeTheirDeclaredKindsAndRefuseOthers) {
    std::unique_ptr<Control> control = NewControl();
    // GetArea has four output arguments, at positions 2 to 5. Taken modulo 4 they use targets 2,
    // 3, 0 and 1, so no two share a variable.
    Variant targets[4];
    for (const Member& m : Members()) {
        SCOPED_TRACE(m.name);
        if (m.property) {
            Variant value;
            EXPECT_EQ(control->Invoke(m.id, InvokeKind::kPropertyGet, {}, &value), com::kOk);
            EXPECT_EQ(value.type(), m.params[0]);
            // Writing back the value just read leaves the control as it was for the rows that
            // follow.
            EXPECT_EQ(control->Invoke(m.id, InvokeKind::kPropertyPut, {value}), com::kOk);
            EXPECT_EQ(control->Invoke(m.id, InvokeKind::kPropertyPut, {WrongValue(m.params[0])}),
                      com::kTypeMismatch);
            // Calling a property as a method is refused as an unknown member, before arguments
            // come into it. The reverse, reading a method as a property, is checked at the end of
            // the loop.
            EXPECT_EQ(control->Invoke(m.id, InvokeKind::kMethod, {}), com::kMemberNotFound);
            continue;
        }
        std::vector<Variant> good;
        for (size_t i = 0; i < m.params.size(); ++i) {
            good.push_back(GoodValue(m.params[i], &targets[i % 4]));
        }
        if (m.id != olv::kDispLogin) {  // Login really logs in: see the connection tests
            // No row expects 12345, so an answer that Invoke left untouched would show up as a
            // mismatch, including for methods without a result, which must clear it.
            Variant answer = I4(12345);
            EXPECT_EQ(control->Invoke(m.id, InvokeKind::kMethod, good, &answer), m.good);
            if (m.any_text) {
                EXPECT_EQ(answer.type(), VarType::kBstr);
            } else if (m.good == com::kOk) {
                EXPECT_EQ(answer, m.answer);
            }
        }
        // Too many arguments are refused even when all the declared ones are good. Login takes
        // part in this check as well, since a refused call does not log in.
        std::vector<Variant> extra = good;
        extra.push_back(I4(0));
        EXPECT_EQ(control->Invoke(m.id, InvokeKind::kMethod, extra), com::kBadParamCount);
        for (size_t i = 0; i < good.size(); ++i) {  // a wrong kind in every position
            // A fresh copy for each position keeps the other arguments good, so the refusal can
            // come from this one alone.
            std::vector<Variant> wrong = good;
            wrong[i] = WrongValue(m.params[i]);
            EXPECT_EQ(control->Invoke(m.id, InvokeKind::kMethod, wrong), com::kTypeMismatch)
                << "argument " << i;
        }
        // This shortens the good list itself, so it has to follow the checks that copy from it. A
        // method without parameters cannot be given too few and is skipped.
        if (!good.empty()) {
            good.pop_back();
            EXPECT_EQ(control->Invoke(m.id, InvokeKind::kMethod, good), com::kBadParamCount);
        }
        EXPECT_EQ(control->Invoke(m.id, InvokeKind::kPropertyGet, {}), com::kMemberNotFound);
    }
    EXPECT_EQ(control->Invoke(7777, InvokeKind::kMethod, {}), com::kMemberNotFound);
}

TEST_F(ScriptingTableTest, AboutBoxAsksWithTheVersionOwnedByTheControl) {
    std::unique_ptr<Control> control = NewControl();
    control->Call(olv::kDispAboutBox);
    // The responder has already run when the call returns, so the prompt can be examined without
    // pumping messages.
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].kind, ui::PromptKind::kMessageBox);
    // Ownership by the control's window ties the box to the page that opened it.
    EXPECT_EQ(prompts_[0].owner, control->window());
    EXPECT_EQ(prompts_[0].caption, "About OlvPlayerV4");
    EXPECT_NE(prompts_[0].text.find("v2.5.2.4"), std::string::npos);
    // The style also carries bits for the icon and the like. The mask keeps the bits that choose
    // the buttons, so other style bits do not affect the comparison.
    EXPECT_EQ(prompts_[0].style & ui::kMbTypeMask, ui::kMbOk);
}

}  // namespace
}  // namespace control_test
