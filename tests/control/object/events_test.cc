// What the control window makes of the session's messages: the scripting
// events with their arguments, the status texts, the OSD text packed into a
// BSTR, and motion statistics from metadata frames (only from whole ones).
#include <gtest/gtest.h>

#include <cmath>

#include "control/base/control_messages.h"
#include "control/base/message_parcel.h"
#include "control/panels/page_tip_wnd.h"
#include "control/video/page_ipc_wnd.h"
#include "platform/base/clock.h"
#include "platform/com/ole_date.h"
#include "platform/ui/messaging.h"
#include "platform/ui/windows.h"
#include "tests/control/object/in_process_fixture.h"

namespace control_test {
namespace {

namespace com = platform::com;
namespace ui = platform::ui;
using com::Variant;
using devicesim::Json;

// Gives a control window the messages a session would send and checks what it makes of them:
// scripting events kept by a recorder, or the text on the status label. The first tests post
// messages by hand and then pump the queue; posting merely queues, so nothing can be checked
// before the pump. Records and strings travel as parcels, plain numbers directly in the message.
// The motion test instead logs in to the simulator and has it push metadata frames over the
// preview connection. Where a test needs a window's C++ object, ObjectOf fetches it from the
// handle.
Variant I4(int32_t value) {
    return Variant::FromI4(value);
}
Variant Bool(bool value) {
    return Variant::FromBool(value);
}

// The status decides which other fields count: 1 goes with the bytes sent and the total, 2 with
// the percentage, 0 with the result, and a negative status is a failure. The defaults let a case
// name just the fields it needs.
NetUpgradeEvent Upgrade(int32_t status, uint32_t sent = 0, uint32_t total = 0, uint32_t percent = 0,
                        uint32_t result = 0) {
    NetUpgradeEvent record{};
    record.status = status;
    record.sent = sent;
    record.total = total;
    record.percent = percent;
    record.result = result;
    return record;
}

using EventsTest = InProcessTest;

TEST_F(EventsTest, SessionMessagesBecomeEvents) {
    std::unique_ptr<Control> control = NewControl();
    const ui::WindowHandle window = control->window();
    // One control serves all the rows. The message is held as a function, because the counts
    // before it have to be taken first.
    struct Case {
        const char* name;
        std::function<void()> post;
        com::DispId event;  // 0: none
        std::vector<Variant> args;
    };
    // Returns a closure that copies its values, since it runs long after this call has ended.
    auto post = [window](uintptr_t code, intptr_t value) {
        return [=] { ui::PostMessage(window, WM_SESSION_EVENT, code, value); };
    };
    auto upgrade = [window](NetUpgradeEvent record) {
        return [=] { PostParcel(window, WM_SESSION_EVENT, NETEVENT_UPGRADE, record); };
    };
    // Packed values to know: (396 << 16) | 16 carries 396 in the upper and 16 in the lower half,
    // and the event gives the lower one first. In an upgrade result, the lowest bit becomes the
    // second argument: 0x10001 gives true, 0x10000 false. The status 0x80008f0c is negative as a
    // signed number and so counts as a failure. The rows with event 0 include messages that should
    // bring a parcel but have none; they must be dropped silently.
    const std::vector<Case> cases = {
        {"motion percentage", post(CTRL_EVENT_MD_INFO, 37), olv::kEventOnMDInfo, {I4(37)}},
        {"area value", post(CTRL_EVENT_AREA_INFO, 9), olv::kEventOnAreaInfo, {I4(9)}},
        {"failed upgrade start",
         post(CTRL_EVENT_UPDATE_FAILED, -1),
         olv::kEventOnUpdateFinish,
         {Bool(false), Bool(false)}},
        {"update finished without failure",
         post(CTRL_EVENT_UPDATE_FAILED, 0),
         olv::kEventOnUpdateFinish,
         {Bool(true), Bool(false)}},
        {"motion cells",
         post(CTRL_EVENT_MD_INFO_EX, (396 << 16) | 16),
         olv::kEventOnMDInfoEx,
         {I4(16), I4(396)}},
        {"upgrade bytes sent",
         upgrade(Upgrade(1, 1024, 65536)),
         olv::kEventOnUpdateSend,
         {I4(1024), I4(65536)}},
        {"upgrade percent", upgrade(Upgrade(2, 0, 0, 60)), olv::kEventOnUpdatePercent, {I4(60)}},
        {"upgrade done, reboot",
         upgrade(Upgrade(0, 0, 0, 0, 0x10001)),
         olv::kEventOnUpdateFinish,
         {Bool(true), Bool(true)}},
        {"upgrade done, no reboot",
         upgrade(Upgrade(0, 0, 0, 0, 0x10000)),
         olv::kEventOnUpdateFinish,
         {Bool(true), Bool(false)}},
        {"upgrade connection lost",
         upgrade(Upgrade(-1)),
         olv::kEventOnUpdateFinish,
         {Bool(false), Bool(false)}},
        {"upgrade refused",
         upgrade(Upgrade(int32_t(0x80008f0c))),
         olv::kEventOnUpdateFinish,
         {Bool(false), Bool(false)}},
        {"minimise",
         [=] { ui::PostMessage(window, WM_WINDOW_MINIMIZE, 0, 0); },
         olv::kEventOnWindowMinimize,
         {I4(0)}},
        {"replay connection lost", post(NETEVENT_REPLAY_DISCONNECTED, 0), 0, {}},
        {"replay notice", post(NETEVENT_REPLAY_NOTICE, 0), 0, {}},
        {"record answer without record", post(NETEVENT_RECORD_FILE, 0), 0, {}},
        {"segment answer without record", post(NETEVENT_RECORD_SEGMENT, 0), 0, {}},
        {"upgrade ticket without parcel", post(NETEVENT_UPGRADE, 12345), 0, {}},
        {"OSD change without text", [=] { ui::PostMessage(window, WM_OSD_CHANGED, 0, 0); }, 0, {}},
        {"unknown code", post(0x80001006, 5), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Events pile up over the rows, and several rows raise the same one, so the checks compare
        // with the counts from before.
        const size_t before = control->events().Count(c.event);
        const size_t all_before = control->events().Total();
        c.post();
        ui::PumpPendingMessages();
        // Here the total must stay the same, which rules out an event of whatever kind.
        if (c.event == 0) {
            EXPECT_EQ(control->events().Total(), all_before);
            continue;
        }
        std::vector<FiredEvent> fired = control->events().Of(c.event);
        ASSERT_EQ(fired.size(), before + 1);
        EXPECT_EQ(fired.back().args, c.args);
        // The total may grow by one only, so the message raised no second event beside the
        // expected one.
        EXPECT_EQ(control->events().Total(), all_before + 1);
    }
}

TEST_F(EventsTest, AlarmsCarryTypeChannelValidityAndTheLocalTime) {
    std::unique_ptr<Control> control = NewControl();
    struct Case {
        uint32_t packed;
        int32_t type, channel;
        bool valid;
    };
    // The lowest byte is the flag, the next the type, and the upper 16 bits are a signed channel.
    // 0xFFFF0501 gives flag 1, type 5 and channel -1; 0x7FFFFF07 gives type 255 and channel 32767,
    // and its flag byte 7 shows that any non-zero value means true.
    const Case cases[] = {
        {0xFFFF0501, 5, -1, true}, {0x00030200, 2, 3, false}, {0x7FFFFF07, 255, 32767, true}};
    for (const Case& c : cases) {
        // The event carries the local time at which the message was handled, so it must lie
        // between a reading taken before the post and one taken after the pump.
        const double before = com::OleDateFrom(platform::LocalTimeNow());
        ui::PostMessage(control->window(), WM_SESSION_EVENT, NETEVENT_ALARM, intptr_t(c.packed));
        ui::PumpPendingMessages();
        const double after = com::OleDateFrom(platform::LocalTimeNow());
        std::vector<FiredEvent> alarms = control->events().Of(olv::kEventOnAlarm);
        ASSERT_FALSE(alarms.empty());
        const std::vector<Variant>& args = alarms.back().args;
        ASSERT_EQ(args.size(), 4u);
        EXPECT_EQ(args[0], I4(c.type));
        EXPECT_GE(args[1].date(), before);
        EXPECT_LE(args[1].date(), after);
        EXPECT_EQ(args[2], I4(c.channel));
        EXPECT_EQ(args[3], Bool(c.valid));
    }
}

// The OSD text's bytes travel unconverted in the BSTR's storage.
TEST_F(EventsTest, OsdTextIsPackedIntoTheBstrsBytes) {
    std::unique_ptr<Control> control = NewControl();
    // An odd length, an even length and nothing at all exercise the padding. The third text ends
    // its content with a stray 0x80, which is not valid UTF-8, so a conversion on the way would
    // alter it.
    const std::string texts[] = {"12345", "123456", "<osd ch='0'>\xE4\xB8\xAD\x80</osd>", ""};
    for (const std::string& text : texts) {
        ASSERT_TRUE(PostParcel(control->window(), WM_OSD_CHANGED, 0, text));
        ui::PumpPendingMessages();
        std::vector<FiredEvent> fired = control->events().Of(olv::kEventOnOsdParamChange);
        ASSERT_FALSE(fired.empty());
        const com::Bstr& packed = fired.back().args.at(0).bstr();
        // Five bytes take (5 + 2) / 2 = 3 units, leaving one zero byte; six bytes take 4 units and
        // leave two; the empty text still takes one unit. There is thus always room for a closing
        // zero, and UnpackBytes has to drop one or two padding bytes.
        EXPECT_EQ(packed.size(), (text.size() + 2) / 2) << text;  // ceil((n + 1) / 2)
        EXPECT_EQ(packed.UnpackBytes(), text);
        EXPECT_EQ(packed.bytes()[text.size()], 0);
    }
}

TEST_F(EventsTest, StatusTextsOfLoginAndPreview) {
    std::unique_ptr<Control> control = NewControl();
    struct Case {
        uint32_t code;
        intptr_t status;
        const char* text;
    };
    // Status 0 is success and 1 a lost connection; the three NETERR codes read the same for login
    // and preview. Other values fall back to the general failure text, as -5 and 2 do here.
    const Case cases[] = {
        {CTRL_EVENT_LOGIN_STATUS, 0, " Login success!"},
        {CTRL_EVENT_LOGIN_STATUS, 1, " Login disconnected!"},
        {CTRL_EVENT_LOGIN_STATUS, NETERR_TOO_MANY_USERS, " Exceeded users!"},
        {CTRL_EVENT_LOGIN_STATUS, NETERR_BAD_CREDENTIALS, " User name or password error!"},
        {CTRL_EVENT_LOGIN_STATUS, NETERR_NO_PERMISSION, " No permission!"},
        {CTRL_EVENT_LOGIN_STATUS, -5, " Login failed!"},
        {CTRL_EVENT_PREVIEW_STATUS, 0, " Preview success!"},
        {CTRL_EVENT_PREVIEW_STATUS, 1, " Preview disconnected!"},
        {CTRL_EVENT_PREVIEW_STATUS, NETERR_TOO_MANY_USERS, " Exceeded users!"},
        {CTRL_EVENT_PREVIEW_STATUS, NETERR_BAD_CREDENTIALS, " User name or password error!"},
        {CTRL_EVENT_PREVIEW_STATUS, NETERR_NO_PERMISSION, " No permission!"},
        {CTRL_EVENT_PREVIEW_STATUS, 2, " Preview failed!"},
    };
    // The object that holds the text belongs to the parent of the label, so it is reached through
    // the label's handle.
    auto* tip = ObjectOf<CPageTipWnd>(ui::GetParent(control->Child(kIdMediaLabel)));
    ASSERT_NE(tip, nullptr);
    for (const Case& c : cases) {
        ui::PostMessage(control->window(), WM_SESSION_EVENT, c.code, c.status);
        ui::PumpPendingMessages();
        EXPECT_EQ(tip->MediaText(), c.text);
    }
    // Status changes appear as text alone and raise no scripting event.
    EXPECT_EQ(control->events().Total(), 0u);
}

// Motion metadata while the play type is 3: the video window's grid selects
// cells, the frame's values above the threshold count as active. A frame too
// short to hold the 396 values is ignored, as is any frame in another play type.
class MotionTest : public InProcessTest {
protected:
    // A type-8 block with declared payload length and the values given.
    static std::string MotionBlock(uint32_t declared, const std::vector<uint8_t>& values) {
        // The header has 28 bytes: 0x7a 0x72 at the start, the type in byte 2 and the payload
        // length in bytes 24 to 27, lowest byte first. A length of 396 is 0x18c and is stored as
        // 8c 01 00 00.
        std::vector<uint8_t> block(28, 0);
        block[0] = 0x7a;
        block[1] = 0x72;
        block[2] = 8;
        for (int i = 0; i < 4; ++i) {
            block[24 + i] = uint8_t(declared >> (8 * i));
        }
        // The values are appended as given, whatever length was declared, so a test can build a
        // frame whose header and content disagree.
        block.insert(block.end(), values.begin(), values.end());
        static const char kHex[] = "0123456789abcdef";
        std::string hex;
        for (uint8_t b : block) {
            // The high half of the byte comes first: 0x7a becomes "7a".
            hex += kHex[b >> 4];
            hex += kHex[b & 15];
        }
        return hex;
    }
    // The frame goes out on the preview connection, so a preview has to be open before this is
    // called.
    void Push(const std::string& hex) {
        Expect(sim().Call("push", Json::Object({{"role", "preview"},
                                                {"command", 200},
                                                {"payload", Json::Object({{"hex", hex}})}})));
    }
};

TEST_F(MotionTest, WholeMetadataFramesGiveTheStatisticsShortOnesNothing) {
    Expect(sim().Call("set_stream", Json::Object({{"source", "h264_cif"}, {"start", "manual"}})));
    std::unique_ptr<Control> control = LoggedInControl();
    control->Call(olv::kDispSetPlayType, {I4(3)});
    ASSERT_EQ(control->CallI4(olv::kDispStartPreview, {I4(0), I4(1)}), 0);
    ASSERT_TRUE(PumpUntil([&] { return OpenConnections("preview") == 1; }));
    auto* window = ObjectOf<CPageIpcWnd>(ui::GetParent(control->Child(223)));
    ASSERT_NE(window, nullptr);
    // The first 100 cells selected; sensitivity 50: values above 33 are active.
    std::string region(792, '0');
    // A cell takes two characters, so 396 cells need 792. Setting the second one turns cell 0, at
    // positions 0 and 1, into "01", and the last one selected, cell 99, at positions 198 and 199.
    for (int cell = 0; cell < 100; ++cell) {
        region[size_t(cell) * 2 + 1] = '1';
    }
    window->SetMDRegion(region.c_str());
    window->SetMDInfo(50, 0);

    std::vector<uint8_t> values(396, 0);
    for (int cell = 0; cell < 40; ++cell) {
        // 34 is the lowest value above the threshold of 33, so cells 0 to 39 count as active.
        values[size_t(cell)] = 34;
    }
    values[200] = 99;  // not selected
    values[40] = 33;   // not above the threshold
    Push(MotionBlock(396, values));
    // Cells 0 to 39 are active, cell 40 sits exactly on the threshold and cell 200 lies outside
    // the selection, so the event reports 40 active of 100 selected.
    ASSERT_TRUE(PumpUntil([&] { return control->events().Count(olv::kEventOnMDInfoEx) == 1; }));
    EXPECT_EQ(control->events().Of(olv::kEventOnMDInfoEx)[0].args,
              (std::vector<Variant>{I4(40), I4(100)}));
    // The same frame also raises the percentage event: 40 of 100 cells is 40.
    ASSERT_EQ(control->events().Count(olv::kEventOnMDInfo), 1u);
    EXPECT_EQ(control->events().Of(olv::kEventOnMDInfo)[0].args, std::vector<Variant>{I4(40)});

    // A short frame, then one whose header announces more than it carries,
    // then a whole one again: only the last counts.
    Push(MotionBlock(100, std::vector<uint8_t>(100, 90)));
    Push(MotionBlock(396, std::vector<uint8_t>(200, 90)));
    Push(MotionBlock(396, std::vector<uint8_t>(396, 90)));
    // The two bad frames were pushed first, so they have been dealt with by the time the whole one
    // arrives. Had either been counted, the second event would not be the one for the last frame.
    ASSERT_TRUE(PumpUntil([&] { return control->events().Count(olv::kEventOnMDInfoEx) == 2; }));
    EXPECT_EQ(control->events().Of(olv::kEventOnMDInfoEx)[1].args,
              (std::vector<Variant>{I4(100), I4(100)}));
    // The condition is never true, so this pumps messages for the full time and gives a late event
    // the chance to appear.
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(control->events().Count(olv::kEventOnMDInfoEx), 2u);

    // No cells selected: only the cell counts; another play type: nothing.
    window->SetMDRegion("");
    Push(MotionBlock(396, values));
    ASSERT_TRUE(PumpUntil([&] { return control->events().Count(olv::kEventOnMDInfoEx) == 3; }));
    EXPECT_EQ(control->events().Of(olv::kEventOnMDInfoEx)[2].args,
              (std::vector<Variant>{I4(0), I4(0)}));
    // With no cell selected there is nothing to take a percentage of, so this event stays at the
    // two from the whole frames before, even though the frame holds 40 values above the threshold.
    EXPECT_EQ(control->events().Count(olv::kEventOnMDInfo), 2u);
    control->Call(olv::kDispSetPlayType, {I4(0)});
    Push(MotionBlock(396, values));
    // The absence of an event cannot be waited for, so messages are pumped for a fixed time before
    // the count is compared.
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(control->events().Count(olv::kEventOnMDInfoEx), 3u);
}

}  // namespace
}  // namespace control_test
