// The overlay, calibration, OSD, upgrade and chooser methods through the
// component layer against the device simulator: overlays set and read back
// in the live window and nothing in replay mode, the OSD configuration read
// for a channel and a dragged OSD item written to the device, calibration and
// panorama linkage answers, upgrades of a package and of one file with their
// progress events, failed starts, and the choosers as prompts.
#include <gtest/gtest.h>

#include "control/video/page_ipc_wnd.h"
#include "platform/ui/constants.h"
#include "platform/ui/input.h"
#include "platform/ui/messaging.h"
#include "platform/ui/prompts.h"
#include "platform/ui/windows.h"
#include "tests/control/object/component_fixture.h"

namespace control_test {
namespace {

namespace com = platform::com;
namespace ui = platform::ui;
using com::Variant;
using devicesim::Json;
using platform::Point;

Variant I4(int32_t value) {
    return Variant::FromI4(value);
}
// Widens byte by byte into UTF-16, which is right for ASCII text alone; a multi-byte UTF-8
// character would come out as several wrong ones.
Variant Text(const std::string& ascii) {
    return Variant::FromBstr(com::Bstr(std::u16string(ascii.begin(), ascii.end())));
}
// Turns a missing or non-string result into the marker "<null>", so a test can tell it from an
// empty string; the replay mode checks depend on that difference. The narrowing back to char again
// suits ASCII alone.
std::string Ascii(const Variant& v) {
    if (v.type() != com::VarType::kBstr || v.bstr().is_null()) {
        return "<null>";
    }
    std::u16string_view wide = v.bstr().view();
    return std::string(wide.begin(), wide.end());
}

std::string FromBase64(const std::string& text) {
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t group = 0;
    int bits = 0;
    for (char c : text) {
        const size_t v = kAlphabet.find(c);
        if (v == std::string::npos) {
            break;
        }
        group = group << 6 | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += char(group >> bits & 0xFF);
        }
    }
    return bytes;
}

// Two lowercase digits for each byte, so byte n stands at character 2 * n; the OSD test finds its
// fields in the stored record by this rule.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string hex;
    for (uint8_t b : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

class OverlayMethodsTest : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here before going on with a half-built fixture.
        if (HasFatalFailure()) {
            return;
        }
        // Answers each prompt with OK and whatever answer_path_ holds at that moment, so a test
        // can change the path between two calls. The prompt is recorded first, for checks on its
        // kind, owner and flags.
        ui::SetPromptResponder([this](const ui::Prompt& prompt, ui::PromptReply reply) {
            prompts_.push_back(prompt);
            reply.Answer({ui::kIdOk, answer_path_});
        });
    }
    void TearDown() override {
        // The responder captured this fixture, so it is taken out while the fixture still exists.
        ui::SetPromptResponder(nullptr);
        ComponentTest::TearDown();
    }
    // Stores a binary record as the simulator's answer to a command under a key. It has to be in
    // place before the control sends the request that reads it.
    void SetAnswer(uint16_t command, const std::string& key, const std::vector<uint8_t>& bytes) {
        Expect(sim().Call("set_answer",
                          Json::Object({{"command", command},
                                        {"key", key},
                                        {"payload", Json::Object({{"hex", Hex(bytes)}})}})));
    }
    // The four numbers of an area joined by colons, as in "10:20:30:40", or "<null>" when the
    // control answers no string.
    std::string AreaText(Control& c, int32_t type, int32_t index) {
        return Ascii(c.Call(olv::kDispGetAreaEx, {I4(type), I4(index)}));
    }
    // Waits for the upgrade's end event.
    bool UpgradeEnded(Control& c) {
        // Satisfied by the first end event, and events stay recorded. A test that upgrades again
        // with the same control has to wait for a higher count instead.
        return PumpUntil([&] { return c.events().Count(olv::kEventOnUpdateFinish) > 0; });
    }

    std::vector<ui::Prompt> prompts_;
    // Left empty, it makes a prompt end with OK and no path.
    std::string answer_path_;
};

TEST_F(OverlayMethodsTest, OverlaysAreSetAndReadInTheLiveWindowOnly) {
    std::unique_ptr<Control> c = NewControl();
    c->Call(olv::kDispSetPlayType, {I4(3)});
    std::string grid;
    // 22 * 18 = 396 cells of two characters each, 792 in all. With every third cell set, a grid
    // read back one cell off would not compare equal.
    for (int i = 0; i < 22 * 18; ++i) {
        grid += i % 3 == 0 ? "01" : "00";
    }
    c->Call(olv::kDispSetMDRegion, {Text(grid)});
    EXPECT_EQ(Ascii(c->Call(olv::kDispGetMDRegion)), grid);

    c->Call(olv::kDispSetPlayType, {I4(1)});
    c->Call(olv::kDispSetArea, {I4(0), I4(2), I4(10), I4(20), I4(30), I4(40)});
    // The getter has no return value to check here; it writes its four results through the
    // references into these variants.
    Variant refs[4];
    c->Call(olv::kDispGetArea, {I4(0), I4(2), Variant::Ref(&refs[0]), Variant::Ref(&refs[1]),
                                Variant::Ref(&refs[2]), Variant::Ref(&refs[3])});
    EXPECT_EQ(refs[0], I4(10));
    EXPECT_EQ(refs[1], I4(20));
    EXPECT_EQ(refs[2], I4(30));
    EXPECT_EQ(refs[3], I4(40));
    EXPECT_EQ(AreaText(*c, 0, 2), "10:20:30:40");
    c->Call(olv::kDispClearArea, {I4(0)});
    // A cleared area still reads as four numbers, all zero, which differs from the "<null>" that
    // replay mode gives below.
    EXPECT_EQ(AreaText(*c, 0, 2), "0:0:0:0");

    // Rules need the window's player: a preview.
    StreamFixture();
    c->Connect("127.0.0.1", sim_port());
    ASSERT_EQ(c->CallI4(olv::kDispLogin), 0);
    ASSERT_EQ(c->CallI4(olv::kDispStartPreview, {I4(0), I4(1)}), 0);
    c->Call(olv::kDispSetPlayType, {I4(6)});
    const std::string xml =
        "<root><line id='0' double_direct='1' forbidden_direct='0'><start_point x='10' "
        "y='20'/><end_point x='60' y='70'/></line></root>";
    // Rules travel as Base64 of their XML in both directions, hence the encoding here and the
    // decoding of the answer.
    c->Call(olv::kDispSetAIRule, {Text(Base64(xml))});
    const std::string rules = FromBase64(Ascii(c->Call(olv::kDispGetAIRule)));
    EXPECT_NE(rules.find("<start_point x='10' y='20'/><end_point x='60' y='70'/>"),
              std::string::npos)
        << rules;
    // A rule text beyond 1024 characters clears the rules.
    c->Call(olv::kDispSetAIRule, {Text(std::string(1028, 'A'))});
    // 1028 is the first multiple of four above 1024, so the run of 'A' is still well-formed Base64
    // and its length is what gets it refused. The earlier line must be gone, leaving the bare root
    // element.
    EXPECT_EQ(FromBase64(Ascii(c->Call(olv::kDispGetAIRule))), "<root></root>");

    // Replay mode: nothing is set, readers answer nothing, variants stay.
    c->Call(olv::kDispSetPlayType, {I4(64)});
    c->Call(olv::kDispSetArea, {I4(0), I4(2), I4(1), I4(1), I4(1), I4(1)});
    EXPECT_EQ(Ascii(c->Call(olv::kDispGetMDRegion)), "<null>");
    EXPECT_EQ(AreaText(*c, 0, 2), "<null>");
    // Unlike the two readers above, this one answers an empty string and not a missing one, so the
    // marker is not expected.
    EXPECT_EQ(Ascii(c->Call(olv::kDispGetAIRule)), "");
    // Each variant starts with its own letter, and as a string where the getter would store
    // numbers, so a write to one that is checked would show.
    Variant untouched[4] = {Text("a"), Text("b"), Text("c"), Text("d")};
    c->Call(olv::kDispGetArea,
            {I4(0), I4(2), Variant::Ref(&untouched[0]), Variant::Ref(&untouched[1]),
             Variant::Ref(&untouched[2]), Variant::Ref(&untouched[3])});
    EXPECT_EQ(Ascii(untouched[0]), "a");
    EXPECT_EQ(Ascii(untouched[3]), "d");
}

TEST_F(OverlayMethodsTest, CalibrationAndPanoramaLinkageAnswers) {
    std::unique_ptr<Control> c = NewControl();
    c->Connect("127.0.0.1", sim_port());
    // One row sets a play type, with a login first where session is true, and holds the results
    // expected of the two setters. Play type 2, for instance, calibrates with 0 before the login
    // and with -2 after it.
    struct Case {
        int32_t play_type;
        bool session;
        int32_t calibrate;
        int32_t linkage;
    } cases[] = {
        {0, false, -1, 0}, {2, false, 0, 0}, {64, false, -1, 0},
        {0, true, -1, -2}, {2, true, -2, 0}, {3, true, -1, 0},
    };
    // The order of the rows matters: nothing logs out between them, so the rows without a session
    // have to come before the first one that logs in.
    for (const Case& k : cases) {
        if (k.session) {
            ASSERT_EQ(c->CallI4(olv::kDispLogin), 0);
        }
        c->Call(olv::kDispSetPlayType, {I4(k.play_type)});
        EXPECT_EQ(c->CallI4(olv::kDispSetCalibrate, {I4(1)}), k.calibrate) << k.play_type;
        EXPECT_EQ(c->CallI4(olv::kDispSetPanoLinkage, {I4(1)}), k.linkage) << k.play_type;
        // The calibration value reads "0:0" in every row, whether the setter before it succeeded
        // or not.
        EXPECT_EQ(Ascii(c->Call(olv::kDispGetCalibrateValue)), "0:0");
    }
}

TEST_F(OverlayMethodsTest, TheOsdOfAChannelIsReadAndADraggedItemWrittenBack) {
    std::vector<uint8_t> record(412, 0);
    record[0] = 1;  // the date-time at 10 %, 10 %
    // Byte 8 is the x and byte 10 the y, both in percent; the same offsets are read again after
    // the drag.
    record[8] = 10;
    record[10] = 10;
    SetAnswer(404, "5/1", record);
    StreamFixture();
    std::unique_ptr<Control> c = LoggedInControl();
    c->Call(olv::kDispSetPlayType, {I4(9)});
    ASSERT_EQ(c->CallI4(olv::kDispStartPreview, {I4(1), I4(1)}), 0);
    EXPECT_EQ(c->CallI4(olv::kDispOsdAreaChange, {I4(1)}), 0);
    // The configuration of the channel's OSD is read.
    std::vector<Json> read = FromClient(404);
    ASSERT_FALSE(read.empty());
    // The item covers the top left of the picture; dragged by the mouse.
    const ui::WindowHandle video = ui::GetParent(c->Child(kIdPlayWnd));
    ASSERT_NE(video, ui::kNoWindow);
    auto screen = [&](Point p) { return ui::ClientToScreen(video, p); };
    ui::InjectMouseMove(screen({40, 35}));
    // The press has to land on the item for the drag to start. Two moves with the button held
    // carry it 120 to the right and 80 down, and the release comes where the last move ended.
    ui::InjectMouseButton(screen({40, 35}), platform::display::MouseButton::kLeft, true);
    ui::InjectMouseMove(screen({100, 75}));
    ui::InjectMouseMove(screen({160, 115}));
    ui::InjectMouseButton(screen({160, 115}), platform::display::MouseButton::kLeft, false);
    ui::PumpPendingMessages();
    std::vector<Json> written = FromClient(405);
    // One drag makes one write, although the mouse moved twice while the button was down.
    ASSERT_EQ(written.size(), 1u);
    // Asks for the answer to the read command, 404, and not for the 405 message, so the check
    // covers what the device would now tell a client.
    const Json stored =
        Expect(sim().Call("answer", Json::Object({{"command", 404}, {"key", "5/1"}})));
    const std::string hex = stored["hex"].AsString();
    // Guards the substr and stoi calls below, which need the full record. With two digits to a
    // byte, byte 8 starts at character 16 and byte 10 at character 20; before the drag both read
    // "0a", which is 10.
    ASSERT_EQ(hex.size(), 2 * record.size());
    const int x = std::stoi(hex.substr(16, 2), nullptr, 16);
    const int y = std::stoi(hex.substr(20, 2), nullptr, 16);
    // The bounds ask that the item moved right and down from 10 % and stayed within the picture,
    // without fixing the exact percentages.
    EXPECT_GT(x, 10);
    EXPECT_LE(x, 100);
    EXPECT_GT(y, 10);
    EXPECT_LE(y, 100);
    // Every control of the session hears of the new OSD.
    EXPECT_TRUE(PumpUntil([&] { return c->events().Count(olv::kEventOnOsdParamChange) > 0; }));
    ExpectNoViolations();
}

TEST_F(OverlayMethodsTest, UpgradesSendTheirImagesWithProgressEvents) {
    // The simulator stores each received image as a file in this folder and names the file in the
    // "sink" field of the logged message.
    ServeUpgrades(sim(), home().root() + "/sink");
    std::unique_ptr<Control> c = NewControl();
    c->Connect("127.0.0.1", sim_port());
    const std::string image = home().root() + "/image.dev";
    // Four bytes "ABUF" and 5000 of filler; the package built for a single file further down has
    // to begin with the same four.
    WriteFile(image, "ABUF" + std::string(5000, 'x'));
    EXPECT_EQ(c->CallI4(olv::kDispUpdateSys, {Text(image)}), -1);  // no session
    ASSERT_EQ(c->CallI4(olv::kDispLogin), 0);

    EXPECT_EQ(c->CallI4(olv::kDispUpdateSys, {Text(image)}), 0);
    ASSERT_TRUE(UpgradeEnded(*c));
    std::vector<Json> received = FromClient(704);
    EXPECT_EQ(ReadFile(received[0]["sink"].AsString()), ReadFile(image));
    std::vector<int32_t> percents;
    for (const FiredEvent& e : c->events().Of(olv::kEventOnUpdatePercent)) {
        percents.push_back(e.args[0].i4());
    }
    // The whole list is compared, so a repeated, missing or out-of-order percentage fails the
    // test.
    EXPECT_EQ(percents, (std::vector<int32_t>{30, 60, 100}));
    EXPECT_GT(c->events().Count(olv::kEventOnUpdateSend), 0u);
    std::vector<FiredEvent> finish = c->events().Of(olv::kEventOnUpdateFinish);
    ASSERT_EQ(finish.size(), 1u);
    // The first argument tells whether the upgrade succeeded; the failed start at the end of this
    // test gives false in the same place.
    EXPECT_EQ(finish[0].args[0], Variant::FromBool(true));
    EXPECT_EQ(finish[0].args[1], Variant::FromBool(true));  // the device reboots

    // One file as a package of its own.
    const std::string file = home().root() + "/net.ini";
    WriteFile(file, "[net]\ndhcp=1\n");
    EXPECT_EQ(c->CallI4(olv::kDispUpdateFile, {Text(file), Text("/etc/net.ini")}), 0);
    // Waits for the count to reach 2, since UpgradeEnded would return at once on the event of the
    // first upgrade.
    ASSERT_TRUE(PumpUntil([&] { return c->events().Count(olv::kEventOnUpdateFinish) == 2; }));
    received = FromClient(704, 2);
    const std::string package = ReadFile(received[1]["sink"].AsString());
    // The content of the file is not sent bare: the package has the "ABUF" start, the target path
    // on the device and the text of the file inside it.
    EXPECT_EQ(package.substr(0, 4), "ABUF");
    EXPECT_NE(package.find("/etc/net.ini"), std::string::npos);
    EXPECT_NE(package.find("[net]\ndhcp=1\n"), std::string::npos);

    // The upgrade port cannot be read: -2, and the end is told as a failure.
    Expect(sim().Call("set_handler",
                      Json::Object({{"command", 404}, {"result", 0x80008f0c}, {"times", 1}})));
    // The failing handler serves one request, and the call needs that one. The result -2 sets this
    // case apart from the -1 of a call without a session.
    EXPECT_EQ(c->CallI4(olv::kDispUpdateSys, {Text(image)}), -2);
    // A start that fails still ends with an event of its own, the third of this control, hence
    // index 2 below.
    ASSERT_TRUE(PumpUntil([&] { return c->events().Count(olv::kEventOnUpdateFinish) == 3; }));
    finish = c->events().Of(olv::kEventOnUpdateFinish);
    EXPECT_EQ(finish[2].args[0], Variant::FromBool(false));
    EXPECT_EQ(finish[2].args[1], Variant::FromBool(false));
}

TEST_F(OverlayMethodsTest, ChoosersAskOwnedByTheControl) {
    std::unique_ptr<Control> c = NewControl();
    // The space in the name shows that the path comes back whole and without quotes.
    answer_path_ = "/tmp/chosen file.dat";
    EXPECT_EQ(Ascii(c->Call(olv::kDispSelectFilePath, {Text("Records|*.dat|All|*.*")})),
              answer_path_);
    answer_path_ = "/tmp/folder";
    EXPECT_EQ(Ascii(c->Call(olv::kDispSelectPath)), answer_path_);
    ASSERT_EQ(prompts_.size(), 2u);
    EXPECT_EQ(prompts_[0].kind, ui::PromptKind::kOpenFile);
    EXPECT_EQ(prompts_[0].owner, c->window());
    EXPECT_EQ(prompts_[0].filter, "Records|*.dat|All|*.*");
    // The flags are compared as a whole, so an additional one would fail the test too.
    EXPECT_EQ(prompts_[0].file_flags, ui::kOfnHideReadOnly | ui::kOfnOverwritePrompt);
    EXPECT_EQ(prompts_[1].kind, ui::PromptKind::kFolder);
    EXPECT_EQ(prompts_[1].owner, c->window());
    answer_path_.clear();
    // OK with an empty path gives an empty string and not a missing one.
    EXPECT_EQ(Ascii(c->Call(olv::kDispSelectPath)), "");
}

}  // namespace
}  // namespace control_test
