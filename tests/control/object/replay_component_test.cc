// Replay through the component library as the host uses it, against the
// device simulator: a file search plays by itself; a download of a dragged
// selection is refused while playing, then writes an MP4 file that ffprobe
// reads, and a segment search is refused while it runs. On Xvfb: a
// screenshot of the control's replay panel with the found recordings marked.
#include <gtest/gtest.h>

#include <filesystem>

#include "control/panels/page_record_info_content.h"
#include "control/panels/page_replay_ctrl.h"
#include "control/panels/record_info_slider.h"
#include "platform/display/backend.h"
#include "platform/ui/constants.h"
#include "platform/ui/input.h"
#include "platform/ui/messaging.h"
#include "platform/ui/prompts.h"
#include "platform/ui/windows.h"
#include "tests/control/object/component_fixture.h"
#include "tests/platform/display_test_util.h"
#include "tests/platform/display_xvfb.h"

namespace control_test {
namespace {

namespace com = platform::com;
namespace ui = platform::ui;
using com::Variant;
using devicesim::Json;
using platform::Point;

// The drag positions and the pixels probed in the screenshot are worked out from this scale, so
// the width and the span of kSearch must change together with them.
constexpr int32_t kWidth = 640;  // ten seconds searched: 64 pixels a second

Variant I4(int32_t value) {
    return Variant::FromI4(value);
}
// Each char becomes one UTF-16 unit, which is right for ASCII text only.
Variant Text(const std::string& ascii) {
    return Variant::FromBstr(com::Bstr(std::u16string(ascii.begin(), ascii.end())));
}

// Each item lasts two seconds, so Item(5, ...) runs from 10:00:05 to 10:00:07; second must stay at
// 57 or below for the end to be a valid time. The kind decides which search finds it: "file" for
// kDispSearchRecordFile, "segment" for kDispRemoteRecordPlay.
Json Item(int second, int type, const char* kind) {
    char begin[32];
    char end[32];
    std::snprintf(begin, sizeof begin, "2026-01-05 10:00:%02d", second);
    std::snprintf(end, sizeof end, "2026-01-05 10:00:%02d", second + 2);
    return Json::Object({{"channel", 0},
                         {"stream", 1},
                         {"type", type},
                         {"kind", kind},
                         {"begin", begin},
                         {"end", end},
                         {"source", "h264_cif"}});
}

const std::vector<Variant> kSearch = {
    I4(0), I4(1), I4(0), I4(1), Text("2026-01-05 10:00:00"), Text("2026-01-05 10:00:10")};

class ReplayComponentTest : public ComponentTest {
protected:
    // A skip or fatal failure inside the base's SetUp only returns from there, so both are checked
    // before going on.
    void SetUp() override {
        ComponentTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        // Every prompt is noted and answered with OK at once, so a question counts as accepted and
        // the tests can check texts in the order they appeared.
        ui::SetPromptResponder([this](const ui::Prompt& prompt, ui::PromptReply reply) {
            prompts_.push_back(prompt.text);
            reply.Answer({ui::kIdOk, {}});
        });
    }
    void TearDown() override {
        // The responder captures this fixture, so it is removed before the fixture goes away.
        ui::SetPromptResponder(nullptr);
        ComponentTest::TearDown();
    }
    // The catalogue is in place before the control logs in and can search. Play type 64 is the
    // replay mode, without which the replay methods do nothing.
    std::unique_ptr<Control> ReplayControl(const std::vector<Json>& items) {
        Json list = Json::Array({});
        for (const Json& item : items) {
            list.Append(item);
        }
        Expect(sim().Call("set_catalogue", Json::Object({{"items", list}})));
        std::unique_ptr<Control> c = LoggedInControl({0, 0, kWidth, 480});
        c->Call(olv::kDispSetPlayType, {I4(64)});
        return c;
    }
    // A drag over the record bar from second a to second b of the search,
    // then the time line's Download command.
    void DownloadSelection(Control& c, int a, int b) {
        const ui::WindowHandle bar = c.Child(kIdRecordBar);
        // For seconds 0 to 3 the drag runs from x = 2 to x = 192; the two extra pixels put the
        // start just inside its second.
        const Point from{a * 64 + 2, 9};
        const Point to{b * 64, 9};
        ui::SendMessage(bar, ui::kWmLButtonDown, ui::kMkLButton, ui::PointParam(from));
        ui::SendMessage(bar, ui::kWmMouseMove, ui::kMkLButton, ui::PointParam(to));
        ui::SendMessage(bar, ui::kWmLButtonUp, 0, ui::PointParam(to));
        ui::SendMessage(ui::GetParent(bar), ui::kWmCommand, kIdDownloadCommand, 0);
    }
    // The command goes straight to the button's parent, as a press would send it, so no mouse
    // position is involved.
    void Click(Control& c, uint32_t button) {
        ui::SendMessage(ui::GetParent(c.Child(button)), ui::kWmCommand, button, 0);
    }
    // Meant as a condition for PumpUntil, which keeps the control's messages moving between looks
    // at the simulator's log.
    bool Sent(uint16_t command, int count) {
        return sim().WaitFor(Json::Object({{"dir", "in"}, {"command", command}}), count, 0).ok;
    }

    std::vector<std::string> prompts_;
};

TEST_F(ReplayComponentTest, ADownloadedSelectionIsAnMp4WithTheSpansName) {
    const std::string folder = home().root() + "/records";
    std::unique_ptr<Control> c = ReplayControl({Item(0, 1, "file"), Item(5, 1, "file")});
    c->Put(olv::kDispRecPath, Text(folder));
    ASSERT_EQ(c->CallI4(olv::kDispSearchRecordFile, kSearch), 0);
    // Waiting for several 611 commands makes sure the playback really runs, so that the download
    // below meets a busy panel.
    ASSERT_TRUE(PumpUntil([&] { return Sent(611, 5); }));  // playing by itself
    DownloadSelection(*c, 0, 3);                           // asked, then refused
    // The question comes first and is answered OK; only then does the panel notice the playback
    // and refuse, hence two prompts.
    ASSERT_EQ(prompts_.size(), 2u);
    EXPECT_EQ(prompts_[1], "Playing, please stop and try again!");
    Click(*c, kIdReplayStop);
    // The stop must have reached the simulator before the next attempt.
    ASSERT_TRUE(PumpUntil([&] { return Sent(603, 1); }));

    prompts_.clear();
    DownloadSelection(*c, 0, 3);
    // Only the question appears now, so the download has started. The selection reached second 3,
    // but the span offered ends at 10:00:02, where the first recording ends.
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0],
              "Whether to download the following video?\r\n"
              "2026-01-05 10:00:00 -- 2026-01-05 10:00:02\r\n");
    // A segment search waits until the download is done.
    EXPECT_EQ(c->CallI4(olv::kDispRemoteRecordPlay, kSearch), 0);
    // The refused search still returned 0; the refusal shows only in the prompt and in the absence
    // of a 609 command.
    ASSERT_EQ(prompts_.size(), 2u);
    EXPECT_EQ(prompts_[1], "Downloading, please try again later!");
    EXPECT_EQ(Logged(609).size(), 0u);
    // The wait ends when the status text begins with this message; the file is read only after
    // that.
    ASSERT_TRUE(PumpUntil([&] {
        return ui::GetWindowText(c->Child(kIdStatusText)).rfind("Download Finish!", 0) == 0;
    }));

    const std::string file = folder + "/127.0.0.1_download_20260105100000_20260105100002-0.mp4";
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string probe = platform::display::RunCommand(
        "ffprobe -v error -show_entries format=duration:stream=codec_name,nb_frames -of "
        "default=nw=1 '" +
        file + "'");
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
    // The whole two-second recording has 50 frames, so none may be lost.
    EXPECT_NE(probe.find("nb_frames=50"), std::string::npos) << probe;
    const size_t at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    // Nine characters skip "duration=", and stod stops at the end of the number.
    EXPECT_NEAR(std::stod(probe.substr(at + 9)), 2.0, 0.25) << probe;
    // The panel takes searches again (the device has no segments: its answer).
    EXPECT_EQ(c->CallI4(olv::kDispRemoteRecordPlay, kSearch), int32_t(0x80008f13));
    // One command in total: the refused search sent none and this one did.
    EXPECT_EQ(Logged(609).size(), 1u);
}

class ReplayX11ComponentTest : public ReplayComponentTest {
protected:
    // The skip and the assertions leave only this function; SetUp of the replay fixture checks for
    // both afterwards.
    void InstallDisplay() override {
        if (!platform::display::XvfbSession::Available()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        // The screen has room for the host rectangle, which ends at 660 by 500.
        xvfb_ = std::make_unique<platform::display::XvfbSession>(platform::Size{700, 520});
        ASSERT_TRUE(xvfb_->ok());
        auto backend = platform::display::MakeX11Backend(xvfb_->display_name());
        ASSERT_TRUE(backend);
        platform::display::InstallBackend(backend);
    }
    void TearDown() override {
        // The base tears down first, while the X server still runs; ending the server earlier
        // would take the display from under the windows.
        ReplayComponentTest::TearDown();
        xvfb_.reset();
    }
    platform::Rect HostRect() const override { return {20, 20, 20 + kWidth, 20 + 480}; }

    std::unique_ptr<platform::display::XvfbSession> xvfb_;
};

TEST_F(ReplayX11ComponentTest, TheReplayPanelShowsTheFoundRecordingsOnItsRecordBar) {
    std::unique_ptr<Control> c =
        ReplayControl({Item(1, 1, "segment"), Item(4, 4, "segment"), Item(7, 1, "segment")});
    ASSERT_EQ(c->CallI4(olv::kDispRemoteRecordPlay, kSearch), 0);
    const ui::WindowHandle bar = c->Child(kIdRecordBar);
    const platform::Rect on_screen = ui::GetWindowRect(bar);
    // The probes below assume 64 pixels a second, which holds only if the bar has the full width.
    ASSERT_EQ(on_screen.Width(), kWidth);
    const std::string shot = home().root() + "/replay.png";
    // Window positions are turned into screen positions, since the host does not sit at the
    // origin; the mask drops the top byte and leaves the colour.
    auto colour_at = [&](platform::display::Surface& screen, int32_t x) {
        return screen.PixelAt({on_screen.left + x, on_screen.top + 8}) & 0xFFFFFF;
    };
    // Records in light blue (seconds 1-3 and 7-9), the other kind in red
    // (4-6), the bar's grey between them.
    EXPECT_TRUE(PumpUntil([&] {
        ui::PumpPendingMessages();  // paints too: the wait's own timer keeps its queue busy
        if (!xvfb_->Screenshot(shot)) {
            return false;
        }
        // At 64 pixels a second the items cover x = 64 to 192, 256 to 384 and 448 to 576. So 100,
        // 320 and 510 fall inside them, 30 lies before the first and 420 in the gap between the
        // last two. A mismatch means another screenshot on the next round.
        platform::display::Surface screen = platform::display::LoadPng(shot);
        return colour_at(screen, 100) == 0x76C8FF && colour_at(screen, 320) == 0xF4213F &&
               colour_at(screen, 510) == 0x76C8FF && colour_at(screen, 30) == 0x63666D &&
               colour_at(screen, 420) == 0x63666D;
    })) << "screenshot "
        << shot;
}

}  // namespace
}  // namespace control_test
