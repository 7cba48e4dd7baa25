// The video window against the real player library and, for what goes to the
// device, the device simulator's wire log: one port per window, a codec
// change reopening it, overlays painted through the draw callback, zoom
// thresholds and rubber band, the navigator, 3D requests for a table of
// drags, the wheel's focus steps over time, the PTZ arrows, and overlays
// edited while a decoder thread draws them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "control/base/base64_codecs.h"
#include "control/base/control_messages.h"
#include "control/resources/resources.h"
#include "control/session/session_registry.h"
#include "control/video/page_ipc_wnd.h"
#include "platform/base/clock.h"
#include "platform/ui/constants.h"
#include "platform/ui/input.h"
#include "platform/ui/messaging.h"
#include "platform/ui/painting.h"
#include "platform/ui/windows.h"
#include "tests/control/session/session_fixture.h"
#include "tests/control/video/fixture_frames.h"
#include "tests/platform/display_test_util.h"

namespace {

namespace ui = platform::ui;
using devicesim::Json;
using platform::Point;
using platform::Rect;
using platform::display::MouseButton;

// The panel a video window belongs to: records what the window sends it.
class TestPanel : public control_test::TestConsumer, public CVideoPanel {
public:
    CPageIpcWnd* Navigator() override { return navigator; }
    int32_t PanelChannel() const override { return 0; }
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
        if (message == WM_PLAY_TIME) {
            ++play_times;
        } else if (message == ui::kWmLButtonDblClk || message == ui::kWmRButtonUp) {
            forwarded.push_back(message);
        }
        return TestConsumer::WindowProc(message, wparam, lparam);
    }
    CPageIpcWnd* navigator = nullptr;
    std::atomic<int> play_times{0};
    std::vector<uint32_t> forwarded;
};

class VideoWindowTest : public control_test::ControlSimTest {
protected:
    void SetUp() override {
        ControlSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // Made after the fixture registered the consumers' window class.
        panel_holder_ = std::make_unique<TestPanel>();
        window_holder_ = std::make_unique<CPageIpcWnd>(panel_holder_.get());
        ui::MoveWindow(panel().handle(), {0, 0, 600, 400}, true);
        ui::ShowWindow(panel().handle(), ui::kSwShow);
        ASSERT_TRUE(window().CreateDialog(panel().handle()));
        ui::MoveWindow(window().handle(), {0, 0, kPictureWidth, kPictureHeight}, true);
        ui::ShowWindow(window().handle(), ui::kSwShow);
    }
    void TearDown() override {
        window_holder_.reset();
        panel_holder_.reset();
        ControlSimTest::TearDown();
    }
    // A logged-in session whose device record carries the PTZ capability byte
    // and a channel count of 4; the window opens its player on it.
    std::shared_ptr<CDeviceObj> Session(uint8_t ptz_capability) {
        char patch[64];
        std::snprintf(patch, sizeof(patch), "%02x", ptz_capability);
        Expect(sim().Call(
            "set_device",
            Json::Object(
                {{"patches", Json::Array({Json::Object({{"offset", 183}, {"hex", patch}}),
                                          Json::Object({{"offset", 172}, {"hex", "04"}})})}})));
        std::shared_ptr<CDeviceObj> session = LoggedInSession({&panel()});
        return session;
    }
    std::string Key() const { return DeviceInfo().GetRegistryKey(); }
    // Feeds frames until the player has shown pictures.
    void Play(CPageIpcWnd& window, int pictures = 3) {
        int before = panel().play_times;
        for (uint32_t n = 0; n < 400 && panel().play_times < before + pictures; ++n) {
            std::vector<uint8_t> frame = frames_.Frame(n, n);
            window.CheckVideoCodec(frame[16]);
            window.InputData(0, 1, frame.data(), int32_t(frame.size()));
            PumpUntil([] { return false; }, 20);
        }
        ASSERT_TRUE(PumpUntil([&] { return panel().play_times >= before + pictures; }));
    }
    Point Screen(Point client) { return ui::ClientToScreen(window().handle(), client); }
    // Lets the double-click time pass, so the next press is a press.
    void AdvanceClickTime() {
        PumpUntil([] { return false; }, int(ui::kDoubleClickMs) + 50);
    }
    void Drag(Point from, Point to) {
        ui::InjectMouseButton(Screen(from), MouseButton::kLeft, true);
        ui::InjectMouseMove(Screen({(from.x + to.x) / 2, (from.y + to.y) / 2}));
        ui::InjectMouseMove(Screen(to));
        ui::InjectMouseButton(Screen(to), MouseButton::kLeft, false);
        ui::PumpPendingMessages();
    }

    TestPanel& panel() { return *panel_holder_; }
    CPageIpcWnd& window() { return *window_holder_; }

    FixtureFrames frames_;
    std::unique_ptr<TestPanel> panel_holder_;
    std::unique_ptr<CPageIpcWnd> window_holder_;
};

TEST_F(VideoWindowTest, OnePortPerWindowUntilClosed) {
    EXPECT_EQ(window().InputData(0, 1, nullptr, 0), OLV_PLAYER_BAD_HANDLE);  // not closed yet
    window().SetWndType(PLAYER_WND_MD, 0);
    EXPECT_EQ(window().window_type(), -1);  // no port: the type stays
    window().OpenPlayer("no such session", 1);
    PlayerPort* port = window().port();
    ASSERT_NE(port, nullptr);
    window().OpenPlayer("no such session", 0);
    EXPECT_EQ(window().port(), port);
    EXPECT_EQ(window().stretch_flag(), 1);
    window().SetWndType(PLAYER_WND_MD, 0);
    EXPECT_EQ(window().window_type(), PLAYER_WND_MD);
    window().ClosePlayer();
    EXPECT_EQ(window().port(), nullptr);
    EXPECT_TRUE(window().closed());
    EXPECT_EQ(window().window_type(), -1);
    std::vector<uint8_t> frame = frames_.Frame(0, 0);
    EXPECT_EQ(window().InputData(0, 1, frame.data(), int32_t(frame.size())), -1);
}

TEST_F(VideoWindowTest, DrawCallbackPaintsTheMaskOnThePicture) {
    window().OpenPlayer("", 1);
    window().SetWndType(PLAYER_WND_MASK, 0);
    window().SetArea(PLAYER_AREA_MASK, 0, 10, 10, 50, 50);
    Play(window(), 5);
    // Picture and window are both 352 x 288: the box's top edge at y 28 from x 35 to 211.
    std::string shot = platform::display::TempPath("video-mask.png");
    auto red_at = [&](Point p) {
        if (!ui::WriteWindowPng(window().surface(), shot)) {
            return false;
        }
        uint32_t pixel = platform::display::LoadPng(shot).PixelAt(p);
        return (pixel >> 16 & 0xFF) > 200 && (pixel >> 8 & 0xFF) < 60 && (pixel & 0xFF) < 60;
    };
    EXPECT_TRUE(PumpUntil([&] { return red_at({120, 28}) && red_at({35, 100}); }));
    EXPECT_FALSE(red_at({120, 100}));
}

TEST_F(VideoWindowTest, CodecChangeReopensThePlayerWithItsType) {
    window().OpenPlayer("", 1);
    window().SetWndType(PLAYER_WND_MD, 2);
    Play(window());
    int w = 0;
    int h = 0;
    ASSERT_EQ(OLV_Player_GetPictureSize(window().port(), &w, &h), 0);
    EXPECT_EQ(w, kPictureWidth);

    window().CheckVideoCodec(6);  // H.265 now: closed and opened again on this thread
    EXPECT_EQ(window().window_type(), PLAYER_WND_MD);
    EXPECT_FALSE(window().closed());
    w = h = 0;
    OLV_Player_GetPictureSize(window().port(), &w, &h);
    EXPECT_NE(w, kPictureWidth) << "a new player has no picture yet";

    // From a receive thread the restart waits for the window's thread; frames
    // meanwhile are dropped rather than fed to the player being replaced.
    std::vector<uint8_t> frame = frames_.Frame(0, 0);
    std::thread network([&] { window().CheckVideoCodec(kCodecH264); });
    network.join();
    EXPECT_EQ(window().InputData(0, 1, frame.data(), int32_t(frame.size())), -1);
    ui::PumpPendingMessages();
    EXPECT_EQ(window().window_type(), PLAYER_WND_MD);
    EXPECT_EQ(window().InputData(0, 1, frame.data(), int32_t(frame.size())), 0);
}

TEST_F(VideoWindowTest, ZoomNeedsFiftyPixelsAndShowsTheNavigator) {
    Session(0x00);
    CPageIpcWnd navigator(nullptr);
    navigator.SetNavigatorMode(&window());
    ASSERT_TRUE(navigator.CreateDialog(window().surface()));
    // Where the panel puts it: the main window's lower right corner.
    ui::MoveWindow(navigator.handle(),
                   {kPictureWidth - kNavigatorWidth, kPictureHeight - kNavigatorHeight,
                    kPictureWidth, kPictureHeight},
                   false);
    panel().navigator = &navigator;
    window().OpenPlayer(Key(), 1);
    window().SetWndType(PLAYER_WND_LIVE, 0);
    Play(window());

    Drag({100, 100}, {140, 140});  // 40 x 40: nothing
    EXPECT_FALSE(window().zoom_active());
    EXPECT_FALSE(ui::IsWindowVisible(navigator.handle()));

    Drag({200, 200}, {250, 210});  // 50 x 10: zooms (pressed elsewhere: no double click)
    EXPECT_TRUE(window().zoom_active());
    EXPECT_TRUE(ui::IsWindowVisible(navigator.handle()));
    EXPECT_TRUE(navigator.navigator_active());
    Rect frame = navigator.navigator_frame();
    EXPECT_GT(frame.Width(), 0);
    EXPECT_LT(frame.Width(), kNavigatorWidth);

    // A wheel notch away from the user widens the zoomed part; the right edge
    // never passes the left one.
    for (int i = 0; i < 60; ++i) {
        ui::InjectMouseWheel(Screen({60, 60}), ui::kWheelDelta);  // beside the navigator
    }
    ui::PumpPendingMessages();

    EXPECT_FALSE(window().zoom_active());  // back to the whole picture
    EXPECT_FALSE(ui::IsWindowVisible(navigator.handle()));
    panel().navigator = nullptr;
    navigator.Destroy();
}

// The zoom's rubber band: a red frame over the picture while the drag is
// large enough, following the pointer over every new picture, and gone for
// good once released. A drag shrunk below the threshold before its release
// leaves no band behind for an area window's overlays either. The picture
// has a red bar on its left (x below 60): every probe lies right of it, and
// a frame is red only when all its probes are.
TEST_F(VideoWindowTest, ZoomRubberBandFollowsTheDragAndGoesOnRelease) {
    Session(0x00);
    window().OpenPlayer(Key(), 1);
    window().SetWndType(PLAYER_WND_LIVE, 0);
    Play(window());
    const std::string shot = platform::display::TempPath("video-band.png");
    auto all_red = [&](const std::vector<Point>& points) {
        if (!ui::WriteWindowPng(window().surface(), shot)) {
            return false;
        }
        const auto image = platform::display::LoadPng(shot);
        return std::all_of(points.begin(), points.end(), [&](Point p) {
            const uint32_t pixel = image.PixelAt(p);
            return (pixel >> 16 & 0xFF) > 200 && (pixel >> 8 & 0xFF) < 60 && (pixel & 0xFF) < 60;
        });
    };
    // The middle of each edge of a one-pixel frame.
    auto band = [&](const Rect& r) {
        const int32_t mx = (r.left + r.right) / 2;
        const int32_t my = (r.top + r.bottom) / 2;
        return all_red({{mx, r.top}, {r.left, my}, {mx, r.bottom - 1}, {r.right - 1, my}});
    };

    // Shrunk to 20 x 20 before the release: no zoom, no band kept.
    ui::InjectMouseButton(Screen({64, 20}), MouseButton::kLeft, true);
    ui::InjectMouseMove(Screen({124, 80}));
    EXPECT_TRUE(PumpUntil([&] { return band({64, 20, 124, 80}); }));
    ui::InjectMouseMove(Screen({84, 40}));
    ui::InjectMouseButton(Screen({84, 40}), MouseButton::kLeft, false);
    ui::PumpPendingMessages();
    EXPECT_FALSE(window().zoom_active());
    EXPECT_TRUE(window().OverlaySnapshot().rubber_band.IsEmpty());
    // A mask window draws its band in percent of the picture, after the mask
    // (centred, whichever way the device mirrors: top edge y 72, right edge
    // x 264): one of (64, 20, 124, 80) would run along y 57 and x 225.
    window().SetWndType(PLAYER_WND_MASK, 0);
    window().SetArea(PLAYER_AREA_MASK, 0, 25, 25, 50, 50);
    Play(window(), 3);
    EXPECT_TRUE(PumpUntil([&] { return all_red({{200, 72}, {264, 150}}); }));
    EXPECT_FALSE(all_red({{250, 57}, {300, 57}, {225, 150}, {225, 200}}));
    window().SetWndType(PLAYER_WND_LIVE, 0);

    // Drawn, then following the pointer: new pictures cover the old frame.
    ui::InjectMouseButton(Screen({80, 50}), MouseButton::kLeft, true);
    ui::InjectMouseMove(Screen({200, 150}));
    EXPECT_TRUE(PumpUntil([&] { return band({80, 50, 200, 150}); }));
    ui::InjectMouseMove(Screen({260, 210}));
    Play(window(), 2);
    EXPECT_TRUE(PumpUntil([&] {
        return band({80, 50, 260, 210}) && !all_red({{199, 70}, {199, 100}, {199, 130}});
    }));
    // Released: the zoom; the next pictures leave no frame, and none comes back.
    ui::InjectMouseButton(Screen({260, 210}), MouseButton::kLeft, false);
    ui::PumpPendingMessages();
    EXPECT_TRUE(window().zoom_active());
    Play(window(), 2);
    EXPECT_TRUE(PumpUntil([&] { return !band({80, 50, 260, 210}); }));
    ui::PumpPendingMessages();  // a band timer left running would draw it again now
    EXPECT_FALSE(band({80, 50, 260, 210}));
}

TEST_F(VideoWindowTest, ThreeDimensionalRequestsForATableOfDrags) {
    Session(0x01);
    window().OpenPlayer(Key(), 1);
    window().SetWndType(PLAYER_WND_LIVE, 0);
    struct Case {
        Point from, to;
        int width, height, x, y, zoom_out;
    };
    // Window 352 x 288: sizes and centre offsets in ten-thousandths of it.
    const Case cases[] = {
        {{100, 100}, {300, 250}, 5681, 5208, 681, 1076, 0},
        {{300, 250}, {100, 100}, 5681, 5208, 681, 1076, 1},
        {{176, 144}, {186, 154}, 284, 347, 142, 173, 0},
        {{50, 60}, {50, 60}, 0, 0, -3579, -2916, 0},  // a click: the point, no size
        {{351, 0}, {0, 287}, 9971, 9965, -28, -34, 1},
    };
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y);
        Drag(c.from, c.to);
        auto records = FromClient(414, ++sent);
        ASSERT_EQ(int(records.size()), sent);
        const Json& d = records.back()["decoded"];
        EXPECT_EQ(d["value"].AsInt(), 0);
        EXPECT_EQ(d["width"].AsInt(), c.width);
        EXPECT_EQ(d["height"].AsInt(), c.height);
        EXPECT_EQ(d["x"].AsInt(), c.x);
        EXPECT_EQ(d["y"].AsInt(), c.y);
        EXPECT_EQ(d["zoom_out"].AsInt(), c.zoom_out);
        EXPECT_EQ(d["request"].AsString().substr(26), std::string(62, '0'));  // the rest zero
    }
    ExpectNoViolations();
}

TEST_F(VideoWindowTest, WheelFocusStepsFollowTheNotchesTiming) {
    Session(0x01);
    window().OpenPlayer(Key(), 1);
    window().SetWndType(PLAYER_WND_LIVE, 0);
    struct Notch {
        uint32_t after_ms;  // since the previous notch
        int delta;
        int code;
        int data2;
    };
    const Notch notches[] = {
        {3000, 120, 167, 20}, {200, 120, 167, 40},   {200, -120, 168, 60}, {200, 120, 167, 80},
        {200, 120, 167, 100}, {1100, 120, 167, 100},  // within 2 s of the burst's start: kept
        {2500, 120, 167, 20},                         // after the burst: a new one
        {100, 120, 167, 40},  {100, 120, 167, 60},   {100, 120, 167, 80},  {100, 120, 167, 100},
        {100, 120, 167, 120}, {100, 120, 167, 140},  {100, 120, 167, 160}, {100, 120, 167, 180},
        {100, 120, 167, 200}, {50, 120, 167, 200},  // at most 10 steps
    };
    platform::ManualClock clock(platform::MonotonicMicros());
    platform::InstallClock(&clock);
    for (const Notch& n : notches) {
        clock.Advance(uint64_t(n.after_ms) * 1000);
        ui::InjectMouseWheel(Screen({100, 100}), n.delta);
        ui::PumpPendingMessages();
    }
    platform::InstallClock(nullptr);
    auto records = FromClient(705, int(std::size(notches)));
    ASSERT_EQ(records.size(), std::size(notches));
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const Json& d = records[i]["decoded"];
        EXPECT_EQ(d["code"].AsInt(), notches[i].code);
        EXPECT_EQ(d["data1"].AsInt(), 0);
        EXPECT_EQ(d["data2"].AsInt(), notches[i].data2);
        EXPECT_EQ(d["channel"].AsInt(), 0);
    }
    ExpectNoViolations();
}

TEST_F(VideoWindowTest, ArrowButtonsMoveAndStopThePtzHead) {
    std::shared_ptr<CDeviceObj> session = Session(0x00);
    window().OpenPlayer(Key(), 1);
    window().SetWndType(PLAYER_WND_MASK, 1);  // not the last channel: no arrows
    EXPECT_FALSE(ui::IsWindowVisible(window().ptz_button(kIdPtzLeft).handle()));
    window().SetWndType(PLAYER_WND_MASK, session->ChannelCount() - 1);
    ASSERT_TRUE(ui::IsWindowVisible(window().ptz_button(kIdPtzLeft).handle()));
    const std::pair<uint32_t, int> arrows[] = {
        {kIdPtzLeft, 2}, {kIdPtzRight, 3}, {kIdPtzUp, 0}, {kIdPtzDown, 1}};
    int sent = 0;
    for (auto [id, code] : arrows) {
        Rect r = ui::GetWindowRect(window().ptz_button(id).handle());
        Point at{r.left + 10, r.top + 10};
        ui::InjectMouseButton(at, MouseButton::kLeft, true);
        ui::InjectMouseButton(at, MouseButton::kLeft, false);
        PumpUntil([] { return false; }, 50);
        sent += 2;
        auto records = FromClient(705, sent);
        ASSERT_EQ(int(records.size()), sent);
        const Json& move = records[sent - 2]["decoded"];
        EXPECT_EQ(move["code"].AsInt(), code);
        EXPECT_EQ(move["data1"].AsInt() + move["data2"].AsInt(), 50);
        EXPECT_EQ(records[sent - 1]["decoded"]["code"].AsInt(), 14);
    }
}

std::string FromBase64(const std::string& text) {
    std::vector<uint8_t> bytes(text.size() + 4);
    int capacity = int(bytes.size());
    Base64Codecs::base64Decode(int(text.size()), text.c_str(), bytes.data(), &capacity);
    return std::string(bytes.begin(), bytes.begin() + capacity);
}

TEST_F(VideoWindowTest, PolygonDrawnWithTheMouseResetAndReadAsRuleXml) {
    window().OpenPlayer("", 1);
    window().SetWndType(PLAYER_WND_AI_POLYGON, 0);
    window().SetCurrentRuleInfo(0, 2);
    auto click = [&](Point p, MouseButton button) {
        ui::InjectMouseButton(Screen(p), button, true);
        ui::InjectMouseButton(Screen(p), button, false);
        PumpUntil([] { return false; }, 20);  // each at another spot: no double clicks
    };
    click({36, 29}, MouseButton::kLeft);    // 10 %, 10 %
    click({176, 29}, MouseButton::kLeft);   // 50 %, 10 %
    click({176, 144}, MouseButton::kLeft);  // 50 %, 50 %
    click({200, 200}, MouseButton::kRight);
    AiPolygon p = window().OverlaySnapshot().polygons[2];
    EXPECT_EQ(p.count, kPolygonClosed);
    EXPECT_EQ(p.points[2], (Point{50, 50}));
    std::string xml = FromBase64(window().GetAIRule());
    EXPECT_EQ(xml,
              "<root><polygon><area><point x='10' y='10' /><point x='50' y='10' /><point x='50' "
              "y='50' /></area></polygon></root>");

    // A reset polygon takes points again, as a reset line does.
    window().SetCurrentRuleInfo(-1, 2);
    click({36, 144}, MouseButton::kLeft);
    p = window().OverlaySnapshot().polygons[2];
    EXPECT_EQ(p.count, 1);
    EXPECT_EQ(p.points[0], (Point{10, 50}));

    // What GetAIRule wrote reads back; eight full polygons are too long for the page.
    window().SetAIRule(xml.c_str());
    EXPECT_EQ(FromBase64(window().GetAIRule()), xml);
    std::string big = "<root><polygon>";
    for (int i = 0; i < 8; ++i) {
        big += "<area>";
        for (int k = 0; k < 8; ++k) {
            big += "<point x='100' y='100' />";
        }
        big += "</area>";
    }
    window().SetAIRule((big + "</polygon></root>").c_str());
    EXPECT_EQ(window().OverlaySnapshot().polygons[7].count, kPolygonClosed);
    EXPECT_EQ(window().GetAIRule(), "");
    window().SetAIRule("<root><polygon><point x=");  // not XML: unchanged
    EXPECT_EQ(window().OverlaySnapshot().polygons[7].count, kPolygonClosed);
    window().SetAIRule("");  // empty: cleared
    EXPECT_EQ(window().OverlaySnapshot().polygons[7].count, -1);
}

TEST_F(VideoWindowTest, LiveViewClicksGoToThePanelUnlessTheCrosshairIsOn) {
    window().OpenPlayer("", 1);
    window().SetWndType(PLAYER_WND_LIVE, 0);
    auto click = [&](MouseButton button, Point p) {
        ui::InjectMouseButton(Screen(p), button, true);
        ui::InjectMouseButton(Screen(p), button, false);
    };
    click(MouseButton::kLeft, {100, 100});
    click(MouseButton::kLeft, {100, 100});  // a double click
    click(MouseButton::kRight, {150, 100});
    ui::PumpPendingMessages();
    EXPECT_EQ(panel().forwarded, (std::vector<uint32_t>{ui::kWmLButtonDblClk, ui::kWmRButtonUp}));
    window().SetOverlayMode(1);
    click(MouseButton::kRight, {200, 100});
    ui::PumpPendingMessages();
    EXPECT_EQ(panel().forwarded.size(), 2u);
}

TEST_F(VideoWindowTest, NavigatorFrameDraggedAgainstAnEdgeStopsThere) {
    window().OpenPlayer("", 1);
    CPageIpcWnd navigator(nullptr);
    navigator.SetNavigatorMode(&window());
    ASSERT_TRUE(navigator.CreateDialog(window().surface()));
    ui::MoveWindow(navigator.handle(),
                   {kPictureWidth - kNavigatorWidth, kPictureHeight - kNavigatorHeight,
                    kPictureWidth, kPictureHeight},
                   false);
    ui::ShowWindow(navigator.handle(), ui::kSwShow);
    navigator.SetNavigatorRect(true, {100, 100, 200, 200}, kPictureWidth, kPictureHeight);
    EXPECT_EQ(navigator.navigator_frame(), (Rect{62, 68, 125, 136}));  // in 220 x 196
    auto at = [&](Point p) { return ui::ClientToScreen(navigator.handle(), p); };
    ui::InjectMouseMove(at({90, 100}));  // inside the frame: the hand
    ui::InjectMouseButton(at({90, 100}), MouseButton::kLeft, true);
    // In small steps, as a hand moves: the pointer stays on the frame, which
    // shows the hand; the frame stops at the edge while the pointer goes on.
    for (int32_t x = 95; x <= 219; x += 4) {
        ui::InjectMouseMove(at({x, 100}));
    }
    ui::InjectMouseButton(at({219, 100}), MouseButton::kLeft, false);
    ui::PumpPendingMessages();
    EXPECT_EQ(navigator.navigator_frame(), (Rect{157, 68, 220, 136}));
    navigator.Destroy();
}

// In 3D mode the picture shows the control's own 3D cursor, loaded with the window.
TEST_F(VideoWindowTest, ThreeDimensionalModeShowsTheThreeDimensionalCursor) {
    std::shared_ptr<const platform::display::CursorImage> picture =
        ui::FindCursorImage(kIdCursor3D);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->size, (platform::Size{32, 32}));
    window().Set3DMode(true);
    ui::SetCursor(ui::kIdcArrow);
    ui::InjectMouseMove(Screen({100, 100}));
    ui::PumpPendingMessages();
    EXPECT_EQ(ui::GetCursor(), kIdCursor3D);
    window().Set3DMode(false);
    ui::InjectMouseMove(Screen({120, 110}));
    ui::PumpPendingMessages();
    EXPECT_EQ(ui::GetCursor(), ui::kIdcArrow);
}

TEST_F(VideoWindowTest, DraggedOsdItemIsWrittenToTheDevice) {
    std::vector<uint8_t> record(kOsdConfigSize, 0);
    record[0] = 1;  // the date-time at 10 %, 10 %
    record[8] = 10;
    record[10] = 10;
    record[128] = 1;  // the alarm at 50 %, 80 %
    record[136] = 50;
    record[138] = 80;
    std::string hex;
    for (uint8_t b : record) {
        char two[3];
        std::snprintf(two, sizeof(two), "%02x", b);
        hex += two;
    }
    SetAnswer(404, "5/0", Json::Object({{"hex", hex}}));
    Session(0x00);
    window().OpenPlayer(Key(), 1);
    window().SetWndType(PLAYER_WND_OSD, 0);
    ASSERT_EQ(window().OverlaySnapshot().osd_items.size(), 2u);

    // The date item covers x 35 to 87, y 28 to 48 of the 352 x 288 window.
    ui::SetCursor(ui::kIdcArrow);
    ui::InjectMouseMove(Screen({40, 35}));
    ui::PumpPendingMessages();
    EXPECT_EQ(ui::GetCursor(), ui::kIdcSizeAll);
    // Offsets and positions count in the panel's 600 x 400 client area.
    Drag({40, 35}, {160, 115});
    std::vector<OsdItem> items = window().OverlaySnapshot().osd_items;
    EXPECT_EQ(items.back().id, 0);  // the dragged item is drawn on top
    EXPECT_EQ(items.back().x, 30);
    EXPECT_EQ(items.back().y, 30);
    FromClient(405);
    const Json stored =
        Expect(sim().Call("answer", Json::Object({{"command", 404}, {"key", "5/0"}})));
    std::string written = stored["hex"].AsString();
    ASSERT_EQ(written.size(), 2 * kOsdConfigSize);
    EXPECT_EQ(written.substr(16, 8), "1e001e00");   // x 30, y 30
    EXPECT_EQ(written.substr(272, 8), "32005000");  // the alarm where it was
}

TEST_F(VideoWindowTest, OverlaysEditedWhileADecoderThreadDrawsThem) {
    window().OpenPlayer("", 1);
    window().SetWndType(PLAYER_WND_AI_POLYGON, 0);
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (uint32_t n = 0; !stop; ++n) {
            std::vector<uint8_t> frame = frames_.Frame(n, n);
            window().InputData(0, 1, frame.data(), int32_t(frame.size()));
            platform::SleepMs(5);
        }
    });
    const int32_t types[] = {PLAYER_WND_AI_POLYGON, PLAYER_WND_AI_LINE, PLAYER_WND_MD,
                             PLAYER_WND_MASK, PLAYER_WND_OSD};
    int drawn_before = panel().play_times;
    for (int round = 0; round < 40; ++round) {
        window().SetWndType(types[round % 5], 0);
        window().SetAIRule(round % 2 ? "<root><polygon><point x='10' y='10'/><point x='60' "
                                       "y='20'/><point x='30' y='70'/></polygon></root>"
                                     : "");
        window().SetCurrentRuleInfo(-1, round % 8);
        window().SetMDRegion(round % 2 ? "FFFFFFFF" : "");
        window().SetArea(PLAYER_AREA_MASK, 0, int16_t(round), 10, 30, 30);
        Drag({20 + round, 20}, {200, 150 + round});
        PumpUntil([] { return false; }, 10);
    }
    EXPECT_TRUE(PumpUntil([&] { return panel().play_times > drawn_before + 5; }));
    stop = true;
    feeder.join();
}

}  // namespace
