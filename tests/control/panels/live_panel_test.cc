// The live panel and its status bar inside a control: layout by play type,
// the media statistics, the context menu and its commands, full screen with
// Esc, the operation message with its link and its ten seconds.
#include <gtest/gtest.h>

#include "control/base/control_messages.h"
#include "control/base/olv_player_app.h"
#include "control/panels/panel_preview.h"
#include "control/session/session_registry.h"
#include "platform/base/clock.h"
#include "platform/ui/constants.h"
#include "platform/ui/input.h"
#include "platform/ui/messaging.h"
#include "platform/ui/prompts.h"
#include "platform/ui/shell.h"
#include "platform/ui/windows.h"
#include "tests/control/object/in_process_fixture.h"

namespace control_test {
namespace {

namespace com = platform::com;
namespace ui = platform::ui;
using com::Variant;
using devicesim::Json;
using platform::display::MouseButton;

// Shorthand for the integer arguments the control's calls take, each of which has to be wrapped in
// a Variant.
Variant I4(int32_t value) {
    return Variant::FromI4(value);
}

// A video (or audio) frame header with a payload of size bytes.
std::vector<uint8_t> Frame(uint8_t type, uint32_t size, uint8_t codec = 1, uint16_t width = 1920,
                           uint16_t height = 1080) {
    // A 28-byte header comes first and the payload behind it stays zero, so these frames serve to
    // test counting and not decoding.
    std::vector<uint8_t> frame(28 + size, 0);
    frame[0] = 0x7a;
    frame[1] = 0x72;
    frame[2] = type;
    frame[16] = codec;
    // Width and height go in low byte first: 1920 is 0x0780 and becomes 0x80, 0x07. Audio frames
    // made here carry the default size in these bytes too.
    frame[18] = uint8_t(width);
    frame[19] = uint8_t(width >> 8);
    frame[20] = uint8_t(height);
    frame[21] = uint8_t(height >> 8);
    // The payload length without the header, again low byte first: 10000 is 0x2710, so bytes 24 to
    // 27 are 0x10, 0x27, 0, 0.
    for (int i = 0; i < 4; ++i) {
        frame[24 + i] = uint8_t(size >> (8 * i));
    }
    return frame;
}

// Calls MediaLine directly, with no control or window, so the arithmetic is pinned apart from the
// timing that the panel tests cover.
TEST(MediaLineTest, StatisticsAsTheStatusBarShowsThem) {
    struct Case {
        int codec, width, height;
        uint32_t bytes;
        int32_t frames;
        uint32_t elapsed_ms;
        const char* line;
    };
    // The bit rate is bytes * 8 / milliseconds, rounded down: 100000 * 8 / 3001 = 266.5 gives 266.
    // The frame rate is rounded up: 76 frames in 3001 ms are 25.3 and show as 26, and one frame in
    // 3 s still shows as 1. With 3000000000 bytes the product by 8 no longer fits 32 bits, so the
    // calculation must be wider. An unlisted codec such as 9 reads "Unknown".
    const Case cases[] = {
        {1, 1920, 1080, 900000, 90, 3000, " H.264 1920x1080 recv[2400Kbps 30fps]"},
        {6, 352, 288, 100000, 76, 3001, " H.265 352x288 recv[266Kbps 26fps]"},
        {2, 640, 480, 0, 1, 3000, " MJPEG 640x480 recv[0Kbps 1fps]"},
        {9, 0, 0, 3000000000u, 3, 5000, " Unknown 0x0 recv[4800000Kbps 1fps]"},
        {1, 1280, 720, 1000, 10, 1, " H.264 1280x720 recv[8000Kbps 10000fps]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MediaLine(c.codec, c.width, c.height, c.bytes, c.frames, c.elapsed_ms), c.line);
    }
}

class LivePanelTest : public InProcessTest {
protected:
    // A fatal assertion in the base SetUp only returns from that function, so the check is needed
    // before the simulator is used. With the stream set to manual start, the frames a test counts
    // are the ones it feeds itself.
    void SetUp() override {
        InProcessTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        Expect(
            sim().Call("set_stream", Json::Object({{"source", "h264_cif"}, {"start", "manual"}})));
    }
    // These hooks are global to the process. The prompt responder and shell opener capture a
    // test's local variables by reference, and the tests that install them leave the removal to
    // this place.
    void TearDown() override {
        platform::InstallClock(nullptr);
        ui::SetPromptResponder(nullptr);
        ui::SetShellOpener(nullptr);
        InProcessTest::TearDown();
    }
    // A logged-in control in play type 0 with its preview prepared (no frames flow).
    std::unique_ptr<Control> Prepared(int32_t type = 0) {
        // The play type is set before the preview starts. A failed start is recorded with EXPECT,
        // since ASSERT cannot be used in a function that returns a value, and the caller still
        // gets the control.
        std::unique_ptr<Control> control = LoggedInControl();
        control->Call(olv::kDispSetPlayType, {I4(type)});
        EXPECT_EQ(control->CallI4(olv::kDispStartPreview, {I4(0), I4(1)}), 0);
        return control;
    }
    // Looks through the control window's children for the one whose object is a CPanelPreview. The
    // pointer is borrowed from the control and must be fetched again for a new one; null means no
    // such child, which callers check first.
    static CPanelPreview* PanelOf(const Control& control) {
        for (ui::WindowHandle child : ui::GetChildren(control.window())) {
            if (auto* panel = ObjectOf<CPanelPreview>(child)) {
                return panel;
            }
        }
        return nullptr;
    }
};

TEST_F(LivePanelTest, LayoutByPlayType) {
    std::unique_ptr<Control> control = NewControl();
    CPanelPreview* panel = PanelOf(*control);
    ASSERT_NE(panel, nullptr);
    // 308 is the 288 lines of the picture plus the 20 of the status bar.
    EXPECT_EQ(ui::GetClientRect(panel->handle()), (platform::Rect{0, 0, 352, 308}));
    EXPECT_FALSE(ui::IsWindowVisible(panel->main_window()->handle()));  // no type, no session
    control.reset();

    control = Prepared();
    panel = PanelOf(*control);
    ASSERT_NE(panel, nullptr);
    const ui::WindowHandle main = panel->main_window()->handle();
    const ui::WindowHandle tip = panel->tip_window()->handle();
    EXPECT_TRUE(ui::IsWindowVisible(main));
    EXPECT_TRUE(ui::IsWindowVisible(tip));
    platform::Rect above_bar = ui::GetWindowRect(panel->handle());
    above_bar.bottom -= 20;
    EXPECT_EQ(ui::GetWindowRect(main), above_bar) << "the bar takes 20 pixels at the bottom";
    EXPECT_EQ(ui::GetClientRect(tip), (platform::Rect{0, 0, 352, 20}));
    const platform::Rect navigator = ui::GetWindowRect(panel->Navigator()->handle());
    EXPECT_EQ(navigator.right, ui::GetWindowRect(main).right);
    EXPECT_EQ(navigator.Width(), kNavigatorWidth);

    control->Call(olv::kDispSetPlayType, {I4(3)});  // overlays: no bar
    EXPECT_TRUE(ui::IsWindowVisible(main));
    EXPECT_FALSE(ui::IsWindowVisible(tip));
    // Without the bar the video window takes back its 20 pixels and fills the whole panel.
    EXPECT_EQ(ui::GetWindowRect(main), ui::GetWindowRect(panel->handle()));

    control->Call(olv::kDispSetPlayType, {I4(64)});  // replay: the live panel goes
    EXPECT_FALSE(ui::IsWindowVisible(panel->handle()));
    // Returning to type 0 needs no second preview call: the panel and its bar reappear from the
    // play type alone.
    control->Call(olv::kDispSetPlayType, {I4(0)});
    EXPECT_TRUE(ui::IsWindowVisible(panel->handle()));
    EXPECT_TRUE(ui::IsWindowVisible(tip));
}

// 90 video frames of 10,000 bytes within 3 s of a 1080p H.264 stream; audio
// frames are fed but not counted; the line comes once 3 s have passed.
TEST_F(LivePanelTest, MediaStatisticsOfThreeSeconds) {
    std::unique_ptr<Control> control = Prepared();
    CPanelPreview* panel = PanelOf(*control);
    ASSERT_NE(panel, nullptr);
    // Starts at the real monotonic time, so that time does not jump backwards for code that has
    // already read the real clock.
    platform::ManualClock clock(platform::MonotonicMicros());
    platform::InstallClock(&clock);
    panel->PreparePreview(0, 1);  // the statistics start now
    // Type 3 is fed as video and type 0 as audio; the audio frame has its own codec number, which
    // must not turn up in the line.
    const std::vector<uint8_t> video = Frame(3, 10000);
    const std::vector<uint8_t> audio = Frame(0, 640, 3);
    for (int i = 0; i < 90; ++i) {
        clock.Advance(33'000);
        panel->InputData(0, 1, video.data(), int32_t(video.size()), 0, 0);
        panel->InputData(0, 1, audio.data(), int32_t(audio.size()), 0, 0);
    }
    EXPECT_EQ(panel->tip_window()->MediaText(), "");  // 2970 ms
    // 90 steps of 33 ms make 2970 ms, and these 30 ms complete the 3000. The audio frame that
    // follows shows that only a video frame brings out the line, even when the interval is over.
    clock.Advance(30'000);
    panel->InputData(0, 1, audio.data(), int32_t(audio.size()), 0, 0);
    EXPECT_EQ(panel->tip_window()->MediaText(), "");  // audio does not count
    panel->InputData(0, 1, video.data(), int32_t(video.size()), 0, 0);
    // This is the 91st video frame: 91 * 10000 * 8 / 3000 = 2426.7, shown as 2426, and 91 / 3 =
    // 30.3, shown as 31. Only payload bytes count; with the 28-byte headers the rate would be
    // 2433.
    EXPECT_EQ(panel->tip_window()->MediaText(), " H.264 1920x1080 recv[2426Kbps 31fps]");
    // The next interval starts afresh.
    clock.Advance(3'000'000);
    // One frame in the new interval: 10000 * 8 / 3000 = 26.7 gives 26, and a third of a frame per
    // second rounds up to 1. Bytes or frames left from before would raise both.
    panel->InputData(0, 1, video.data(), int32_t(video.size()), 0, 0);
    EXPECT_EQ(panel->tip_window()->MediaText(), " H.264 1920x1080 recv[26Kbps 1fps]");
    // The clock is declared after the control and so is destroyed before it; uninstalling it here
    // keeps the control's destruction from reading a dead clock.
    platform::InstallClock(nullptr);
}

TEST_F(LivePanelTest, ContextMenuFollowsTheSettingsAndItsCommandsChangeThem) {
    std::unique_ptr<Control> control = Prepared();
    CPanelPreview* panel = PanelOf(*control);
    ASSERT_NE(panel, nullptr);
    std::vector<ui::Prompt> menus;
    uint32_t answer = 0;
    // Stands in for the user: it keeps a copy of each menu as it was offered and at once picks the
    // command held in answer.
    ui::SetPromptResponder([&](const ui::Prompt& prompt, ui::PromptReply reply) {
        menus.push_back(prompt);
        reply.Answer({answer, {}});
    });
    // Reads the latest menu, so at least one must have been opened. An absent item is reported as
    // a failure of its own and not mistaken for a disabled one.
    auto enabled = [&](uint32_t id) {
        for (const ui::MenuItem& item : menus.back().items) {
            if (item.id == id) {
                return item.Selectable();
            }
        }
        ADD_FAILURE() << "no item " << id;
        return false;
    };
    // The recorded menu shows the state before its command takes effect. What a command does to
    // the items is therefore seen only in the menu opened next.
    auto open_menu = [&](uint32_t command) {
        answer = command;
        ui::SendMessage(panel->handle(), ui::kWmRButtonDown, 0, 0);
        ui::PumpPendingMessages();
    };
    open_menu(kCmdOriginal);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_FALSE(enabled(kCmdRestorePanorama));  // navigator hidden
    EXPECT_TRUE(enabled(kCmdOriginal));
    EXPECT_FALSE(enabled(kCmdAdaptive));
    EXPECT_FALSE(enabled(kCmdCpuDecoding));
    EXPECT_TRUE(enabled(kCmdGpuDecoding));
    EXPECT_FALSE(enabled(kCmdVersion));
    EXPECT_EQ(COlvPlayerV4App::Instance().Settings().Get().stretch_mode, 0);

    open_menu(kCmdGpuDecoding);
    // Original was chosen from the previous menu, so it is now the one in force and greyed, while
    // Adaptive can be picked.
    EXPECT_FALSE(enabled(kCmdOriginal));
    EXPECT_TRUE(enabled(kCmdAdaptive));
    EXPECT_EQ(COlvPlayerV4App::Instance().Settings().Get().decode_mode, 2);
    EXPECT_NE(ReadFile(home().settings_file("OlvPlayerV4.ini")).find("DECODEMODE=2"),
              std::string::npos);
    // Changing the decoder reopens the player, and a fresh decoder cannot start in the middle of a
    // group of pictures. Exactly one request to the device is expected for the change.
    std::vector<Json> key_frame = FromClient(703);
    ASSERT_EQ(key_frame.size(), 1u);
    EXPECT_EQ(key_frame[0]["decoded"]["stream"].AsInt(), 1);
    EXPECT_NE(panel->main_window()->port(), nullptr);  // the player is open again
    EXPECT_EQ(panel->main_window()->window_type(), 0);

    open_menu(kCmdCpuDecoding);
    EXPECT_TRUE(enabled(kCmdCpuDecoding));
    EXPECT_EQ(COlvPlayerV4App::Instance().Settings().Get().decode_mode, 0);

    // Not in overlay types, not without a session.
    control->Call(olv::kDispSetPlayType, {I4(3)});
    open_menu(0);
    // The three menus are those opened above; the right click in type 3 adds none.
    EXPECT_EQ(menus.size(), 3u);
}

TEST_F(LivePanelTest, FullScreenWithDoubleClickAndBackWithEscapeOnce) {
    std::unique_ptr<Control> control = Prepared();
    CPanelPreview* panel = PanelOf(*control);
    ASSERT_NE(panel, nullptr);
    const platform::Rect embedded = ui::GetWindowRect(panel->handle());
    ui::SendMessage(panel->handle(), ui::kWmLButtonDblClk, 0, 0);
    EXPECT_TRUE(panel->full_screen());
    EXPECT_EQ(ui::GetParent(panel->handle()), ui::kNoWindow);
    EXPECT_TRUE(ui::IsZoomed(panel->handle()));
    EXPECT_FALSE(ui::IsWindowVisible(panel->tip_window()->handle()));  // no bar in full screen

    // Injected keys go through the input path and not straight to a window, so the panel is put in
    // the foreground first.
    ui::SetForegroundWindow(panel->handle());
    ui::InjectKey(ui::kVkEscape, true);
    ui::InjectKey(ui::kVkEscape, false);
    ui::PumpPendingMessages();
    EXPECT_FALSE(panel->full_screen());
    EXPECT_EQ(ui::GetParent(panel->handle()), control->window());
    EXPECT_EQ(ui::GetWindowRect(panel->handle()), embedded);
    // A second Esc must leave the embedded panel where it is, with its parent and its bar
    // unchanged.
    ui::InjectKey(ui::kVkEscape, true);  // nothing more to leave
    ui::InjectKey(ui::kVkEscape, false);
    ui::PumpPendingMessages();
    EXPECT_EQ(ui::GetParent(panel->handle()), control->window());
    EXPECT_TRUE(ui::IsWindowVisible(panel->tip_window()->handle()));

    // Minimise from full screen leaves it first, then asks the controls.
    panel->ToggleFullScreen();
    ui::SendMessage(panel->handle(), ui::kWmCommand, kCmdMinimize, 0);
    EXPECT_FALSE(panel->full_screen());
    EXPECT_EQ(ui::GetParent(panel->handle()), control->window());
    // The event may arrive after the command has returned, so messages are pumped until it has
    // been counted once.
    EXPECT_TRUE(
        PumpUntil([&] { return control->events().Count(olv::kEventOnWindowMinimize) == 1; }));

    // Other types do not go full screen.
    control->Call(olv::kDispSetPlayType, {I4(1)});
    ui::SendMessage(panel->handle(), ui::kWmLButtonDblClk, 0, 0);
    EXPECT_FALSE(panel->full_screen());
}

TEST_F(LivePanelTest, OperationMessageShowsTenSecondsAndItsLinkOpensTheFolder) {
    std::unique_ptr<Control> control = Prepared();
    CPanelPreview* panel = PanelOf(*control);
    ASSERT_NE(panel, nullptr);
    CPageTipWnd* tip = panel->tip_window();
    std::vector<std::string> opened;
    // Records the target and reports success, so no folder is really opened on the test machine.
    ui::SetShellOpener([&](std::string_view target) {
        opened.emplace_back(target);
        return true;
    });
    const SysSettings settings = COlvPlayerV4App::Instance().Settings().Get();
    platform::ManualClock clock(platform::MonotonicMicros());
    platform::InstallClock(&clock);
    tip->ShowOperation("Record Success!", "Open", CPageTipWnd::kRecordFolder);
    ui::SendMessage(tip->handle(), WM_LINK_CLICKED, 0, 0);
    // The new message replaces the first along with its link target, so the same click now leads
    // to the snapshot folder.
    tip->ShowOperation("Snapshot Success!", "Open", CPageTipWnd::kSnapshotFolder);
    ui::SendMessage(tip->handle(), WM_LINK_CLICKED, 0, 0);
    EXPECT_EQ(opened, (std::vector<std::string>{settings.record_path, settings.capture_path}));

    // The clock stood still while both messages were shown, so this is 9.99 s after the latest;
    // the next 20 ms bring it to 10.01 s, just past the limit. The timers run only when messages
    // are pumped, hence the pump after each step.
    clock.Advance(9'990'000);
    ui::PumpPendingMessages();
    EXPECT_EQ(tip->operation_label().text(), "Snapshot Success!");
    clock.Advance(20'000);
    ui::PumpPendingMessages();
    EXPECT_EQ(tip->operation_label().text(), "");
    EXPECT_FALSE(tip->operation_label().clickable());

    // The media label follows the media text once a second.
    tip->SetMediaText(" Login success!");
    clock.Advance(1'000'000);
    ui::PumpPendingMessages();
    EXPECT_EQ(control->MediaText(), " Login success!");
    platform::InstallClock(nullptr);
}

TEST_F(LivePanelTest, OsdChannelNeedsTheSession) {
    std::unique_ptr<Control> control = Prepared();
    CPanelPreview* panel = PanelOf(*control);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->OsdAreaChange(3), 0);
    const std::string key =
        "127.0.0.1::" + std::string(5 - std::to_string(sim_port()).size(), '0') +
        std::to_string(sim_port());
    EXPECT_EQ(CSessionRegistry::Instance().FindSession(key)->GetOsdChannel(), 3);
    const std::vector<Json> reads = Logged(404);  // the OSD configuration read for the channel
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back()["decoded"]["channel"].AsInt(), 3) << reads.back().Dump();
    // With a key that no session has, the change is refused with -1.
    panel->SetSessionKey("nobody");
    EXPECT_EQ(panel->OsdAreaChange(1), -1);
}

}  // namespace
}  // namespace control_test
