// Live-view members against the simulator: PTZ commands, the PTZ speed and
// 3D switch as the video window uses them, talk, and the live panel's menu
// asking every control of the session to minimise.
#include <gtest/gtest.h>

#include <stdlib.h>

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

// Child id of the surface that shows the video. The tests look it up to learn that a preview is up
// and to find the place where they inject mouse input.
constexpr uint32_t kIdPlayWnd = 223;

Variant I4(int32_t value) {
    return Variant::FromI4(value);
}
Variant On(bool on) {
    return Variant::FromI1(on ? 1 : 0);  // as the host passes a switch
}

class LiveMembersTest : public ComponentTest {
protected:
    // A device without PTZ capabilities (byte 183 of its record).
    void PlainDevice() {
        Expect(sim().Call(
            "set_device",
            Json::Object(
                {{"patches", Json::Array({Json::Object({{"offset", 183}, {"hex", "00"}})})}})));
    }
    // A logged-in control showing stream 1 of channel 0.
    std::unique_ptr<Control> Previewing(const platform::Rect& rect = {0, 0, 352, 308}) {
        // The checks here are expectations, not assertions, so a control comes back even when the
        // preview did not start, and the test goes on with it.
        std::unique_ptr<Control> control = LoggedInControl(rect);
        EXPECT_EQ(control->CallI4(olv::kDispStartPreview, {I4(0), I4(1)}), 0);
        // Waits until the surface is visible, because callers go on to turn the wheel or click at
        // screen points inside it.
        EXPECT_TRUE(PumpUntil([&] { return ui::IsWindowVisible(control->Child(kIdPlayWnd)); }));
        return control;
    }
};

TEST_F(LiveMembersTest, PtzCommandsReachTheDevice) {
    std::unique_ptr<Control> control = NewControl();
    EXPECT_EQ(control->CallI4(olv::kDispPTZControl, {I4(2), I4(0), I4(5), I4(6), I4(7), I4(8)}),
              -1);  // no session
    // Released before the next one is made. The assignment alone would log the new control in
    // first and destroy the old one afterwards, so both would exist for a while.
    control.reset();
    control = LoggedInControl();
    // The arguments are command, channel, then the data: 2, 3, 5, 6 must come out below as code 2,
    // channel 3, data1 5 and data2 6.
    EXPECT_EQ(control->CallI4(olv::kDispPTZControl, {I4(2), I4(3), I4(5), I4(6), I4(7), I4(8)}), 0);
    EXPECT_EQ(control->CallI4(olv::kDispPTZControl, {I4(116), I4(0), I4(1), I4(1), I4(0), I4(0)}),
              0);  // beyond the commands: nothing sent
    EXPECT_EQ(control->CallI4(olv::kDispPTZControl, {I4(115), I4(1), I4(9), I4(8), I4(0), I4(0)}),
              0);
    // Three calls returned 0, so the return value does not tell whether a command went out; the
    // device's log does. The 116 call was made between the other two, so finding 115 in second
    // place shows that 116 was dropped.
    std::vector<Json> sent = FromClient(705, 2);
    ASSERT_EQ(sent.size(), 2u);
    const Json& first = sent[0]["decoded"];
    EXPECT_EQ(first["channel"].AsInt(), 3);
    EXPECT_EQ(first["code"].AsInt(), 2);
    EXPECT_EQ(first["data1"].AsInt(), 5);
    EXPECT_EQ(first["data2"].AsInt(), 6);
    EXPECT_EQ(sent[1]["decoded"]["code"].AsInt(), 115);

    control->Call(olv::kDispSetPlayType, {I4(64)});
    EXPECT_EQ(control->CallI4(olv::kDispPTZControl, {I4(2), I4(0), I4(5), I4(6), I4(0), I4(0)}),
              0);  // replay mode: nothing
    EXPECT_EQ(Logged(705).size(), 2u);
    ExpectNoViolations();
}

// With 3D positioning on, a wheel notch over a device without PTZ
// capabilities asks for a 3D zoom whose size follows the PTZ speed.
TEST_F(LiveMembersTest, PtzSpeedAndThe3DSwitchShapeTheWindowsRequests) {
    PlainDevice();
    StreamFixture();
    std::unique_ptr<Control> control = Previewing();
    const ui::WindowHandle surface = control->Child(kIdPlayWnd);
    // Injected input takes screen coordinates, so the point inside the surface is converted first.
    const platform::Point centre = ui::ClientToScreen(surface, {100, 100});
    struct Case {
        int32_t speed;
        int width;  // ten-thousandths: 10000 - 100 × the window's speed
    };
    // The speed given is held to 0 to 5 and counts 20 each for the window: 3 gives 60, and 10000 -
    // 100 × 60 = 4000. 9 acts as 5 (100, so width 0) and -4 as 0 (width 10000). Neighbouring cases
    // differ in width, so a speed left over from the case before would be noticed.
    const Case cases[] = {{3, 4000}, {9, 0}, {-4, 10000}, {1, 8000}, {5, 0}, {0, 10000}};
    control->Call(olv::kDispSetPtz3D, {On(true)});
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        control->Call(olv::kDispSetPtzSpeed, {I4(c.speed)});
        ui::InjectMouseWheel(centre, ui::kWheelDelta);
        ui::PumpPendingMessages();
        std::vector<Json> requests = FromClient(414, ++sent);
        // An assertion, because back() below needs at least one request. The log keeps growing
        // over the cases, hence the running count.
        ASSERT_EQ(int(requests.size()), sent);
        EXPECT_EQ(requests.back()["decoded"]["width"].AsInt(), c.width);
        EXPECT_EQ(requests.back()["decoded"]["height"].AsInt(), c.width);
    }
    control->Call(olv::kDispSetPtz3D, {On(false)});
    ui::InjectMouseWheel(centre, ui::kWheelDelta);
    control->Call(olv::kDispSetPlayType, {I4(64)});
    control->Call(olv::kDispSetPtz3D, {On(true)});  // replay mode: the switch stays off
    control->Call(olv::kDispSetPlayType, {I4(0)});
    ui::InjectMouseWheel(centre, ui::kWheelDelta);
    // The condition is never true, so this pumps for its whole time and gives a request sent by
    // mistake the chance to show up in the count below.
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(int(Logged(414).size()), sent);
}

TEST_F(LiveMembersTest, TalkSendsTheMicrophoneToTheDeviceUntilSwitchedOff) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);  // silence from a capture device without hardware
    Expect(sim().Call(
        "set_knobs",
        Json::Object(
            {{"scope", "all"},
             {"knobs", Json::Object({{"talk_packet",
                                      Json::Object({{"bytes", 160}, {"first_number", 1}})}})}})));
    std::unique_ptr<Control> control = NewControl();
    control->Connect("127.0.0.1", sim_port());
    EXPECT_EQ(control->CallI4(olv::kDispLogin), 0);
    // There is a session here, so -2 stands for the play type: -1 and 4 are both refused, and 0 is
    // accepted further down.
    EXPECT_EQ(control->CallI4(olv::kDispEnableTalk, {On(true)}), -2);  // play type still -1
    control->Call(olv::kDispSetPlayType, {I4(4)});
    EXPECT_EQ(control->CallI4(olv::kDispEnableTalk, {On(true)}), -2);
    control->Call(olv::kDispSetPlayType, {I4(0)});
    EXPECT_EQ(control->CallI4(olv::kDispEnableTalk, {On(true)}), 0);
    EXPECT_EQ(control->CallI4(olv::kDispEnableTalk, {On(true)}), 0);  // already talking
    // Talk was switched on twice with success, yet the device was asked once: the second call
    // finds talk running and sends nothing.
    EXPECT_EQ(FromClient(103).size(), 1u);
    // A lower bound, since packets keep coming while talk is on.
    EXPECT_GE(FromClient(202, 5).size(), 5u);
    EXPECT_EQ(control->CallI4(olv::kDispEnableTalk, {On(false)}), 0);
    EXPECT_TRUE(PumpUntil([&] { return OpenConnections("talk") == 0; }));
    ExpectNoViolations();

    std::unique_ptr<Control> stranger = NewControl();
    // Play type 0 is set first so that the refusal comes from the missing session and not from the
    // play type, which would give -2.
    stranger->Call(olv::kDispSetPlayType, {I4(0)});
    EXPECT_EQ(stranger->CallI4(olv::kDispEnableTalk, {On(true)}), -1);  // no session
}

TEST_F(LiveMembersTest, MinimizeFromTheMenuReachesEveryControlOfTheDevice) {
    StreamFixture();
    std::unique_ptr<Control> a = Previewing();
    // Logged in beside the first control but without a preview: being in the session is enough to
    // get the event.
    std::unique_ptr<Control> b = LoggedInControl({352, 0, 704, 308});
    std::vector<ui::Prompt> menus;
    // Set before the click that opens the menu. It keeps a copy of each prompt for the checks
    // below and answers at once with the command that leads to the minimise event.
    ui::SetPromptResponder([&](const ui::Prompt& prompt, ui::PromptReply reply) {
        menus.push_back(prompt);
        reply.Answer({40009, {}});
    });
    const ui::WindowHandle surface = a->Child(kIdPlayWnd);
    const platform::Point point = ui::ClientToScreen(surface, {50, 50});
    ui::InjectMouseButton(point, platform::display::MouseButton::kRight, true);
    ui::InjectMouseButton(point, platform::display::MouseButton::kRight, false);
    // Waits for exactly one event at each control; a second one at either would make the wait
    // fail.
    EXPECT_TRUE(PumpUntil([&] {
        return a->events().Count(olv::kEventOnWindowMinimize) == 1 &&
               b->events().Count(olv::kEventOnWindowMinimize) == 1;
    }));
    // The responder refers to the local list of menus, so it is removed before the assertion below
    // can leave the test and end that list's life.
    ui::SetPromptResponder(nullptr);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].kind, ui::PromptKind::kMenu);
    std::vector<std::string> texts;
    for (const ui::MenuItem& item : menus[0].items) {
        texts.push_back(item.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Restore panorama", "Original", "Adaptive",
                                               "CpuDecoding", "GpuDecoding", "", "Full Screen",
                                               "Minimize", "", "v2.5.2.4"}));
    EXPECT_EQ(a->events().Of(olv::kEventOnWindowMinimize)[0].args, std::vector<Variant>{I4(0)});
}

// Closing the window stops the preview and logs out; the same control can
// make a new window and start again.
TEST_F(LiveMembersTest, AClosedControlMakesANewWindowAndStartsAgain) {
    StreamFixture();
    std::unique_ptr<Control> control = Previewing();
    control->CloseWindow();
    EXPECT_TRUE(PumpUntil([&] { return OpenConnections("session") == 0; }));
    // Checked without a wait of its own: the preview has to be gone by the time the session is.
    EXPECT_EQ(OpenConnections("preview"), 0);
    EXPECT_EQ(control->GetText(olv::kDispServerIP), u"");  // the parameters are cleared

    auto* ole = com::Query<com::OleControl>(control->object());
    ui::WindowHandle window = ui::kNoWindow;
    // An assertion, since everything after it works on this window.
    ASSERT_EQ(ole->CreateControlWindow(host(), {0, 0, 352, 308}, 1001, &window), com::kOk);
    EXPECT_EQ(ole->ControlWindow(), window);
    ui::WindowHandle again = ui::kNoWindow;
    // A control has one window at a time: a second request is refused while the first window
    // exists. The null pointer below gets its own error although that window still exists, so the
    // pointer is checked first.
    EXPECT_EQ(ole->CreateControlWindow(host(), {0, 0, 352, 308}, 1001, &again), com::kUnexpected);
    EXPECT_EQ(ole->CreateControlWindow(host(), {0, 0, 352, 308}, 1001, nullptr),
              com::kInvalidPointer);

    // The close cleared the parameters, so the address has to be given again before the login.
    control->Connect("127.0.0.1", sim_port());
    EXPECT_EQ(control->CallI4(olv::kDispLogin), 0);
    EXPECT_EQ(control->CallI4(olv::kDispStartPreview, {I4(0), I4(1)}), 0);
    // Waits for the preview connection so that the window is destroyed under a running preview.
    EXPECT_TRUE(PumpUntil([&] { return OpenConnections("preview") == 1; }));
    ui::DestroyWindow(window);  // without a close first: the same end
    EXPECT_TRUE(PumpUntil([&] { return OpenConnections("session") == 0; }));
}

}  // namespace
}  // namespace control_test
