// The control on a real X server (Xvfb): a screenshot of its live panel shows
// the device's picture, compared with ffmpeg's decoding of the same frame, and
// the status bar with its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/display/backend.h"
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

constexpr int32_t kWidth = 352;
constexpr int32_t kHeight = 288;
constexpr int32_t kBar = 20;
constexpr int kFixtureFrames = 50;
constexpr Point kOrigin{20, 20};

// Mean absolute difference per colour channel between the picture at
// kOrigin of the screen and a reference picture.
double MeanDifference(const platform::display::Surface& screen,
                      const platform::display::Surface& reference) {
    if (screen.IsNull() || reference.IsNull()) {
        return 255;
    }
    double sum = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t a = screen.PixelAt({kOrigin.x + x, kOrigin.y + y});
            const uint32_t b = reference.PixelAt({x, y});
            for (int shift : {0, 8, 16}) {
                sum += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
            }
        }
    }
    return sum / (3.0 * kWidth * kHeight);
}

class ControlX11Test : public ComponentTest {
protected:
    void InstallDisplay() override {
        if (!platform::display::XvfbSession::Available()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        xvfb_ = std::make_unique<platform::display::XvfbSession>(platform::Size{400, 340});
        ASSERT_TRUE(xvfb_->ok());
        auto backend = platform::display::MakeX11Backend(xvfb_->display_name());
        ASSERT_TRUE(backend);
        platform::display::InstallBackend(backend);
    }
    void TearDown() override {
        ComponentTest::TearDown();
        xvfb_.reset();
    }
    platform::Rect HostRect() const override {
        return {kOrigin.x, kOrigin.y, kOrigin.x + kWidth, kOrigin.y + kHeight + kBar};
    }

    std::unique_ptr<platform::display::XvfbSession> xvfb_;
};

TEST_F(ControlX11Test, ScreenshotShowsTheDevicesPictureAndTheStatusBar) {
    // ffmpeg's pictures of the fixture the device sends in a loop.
    ASSERT_EQ(RunCommand("ffmpeg -v error -i " + std::string(LUMO_SOURCE_DIR) +
                         "/tests/fixtures/netsdk/h264_cif.264 " + home().root() + "/ref-%02d.png")
                  .status,
              0);
    std::vector<platform::display::Surface> pictures;
    for (int n = 1; n <= kFixtureFrames; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/ref-%02d.png", n);
        pictures.push_back(platform::display::LoadPng(home().root() + name));
        ASSERT_EQ(pictures.back().size(), (platform::Size{kWidth, kHeight})) << name;
    }

    Expect(sim().Call("set_stream", Json::Object({{"source", "h264_cif"}, {"loop", true}})));
    std::unique_ptr<Control> control = LoggedInControl({0, 0, kWidth, kHeight + kBar});
    EXPECT_EQ(control->CallI4(olv::kDispStartPreview, {Variant::FromI4(0), Variant::FromI4(1)}), 0);
    EXPECT_TRUE(PumpUntil([&] { return control->MediaText() == " Preview success!"; }));

    // The screen shows one of the device's pictures as ffmpeg decodes it.
    const std::string shot = home().root() + "/screen.png";
    double nearest = 255;
    EXPECT_TRUE(PumpUntil([&] {
        if (!xvfb_->Screenshot(shot)) {
            return false;
        }
        const platform::display::Surface screen = platform::display::LoadPng(shot);
        for (const platform::display::Surface& picture : pictures) {
            nearest = std::min(nearest, MeanDifference(screen, picture));
        }
        return nearest < 4.0;
    })) << "nearest picture differs by "
        << nearest;

    // The status bar: the panel's grey with white text on its left.
    const platform::display::Surface screen = platform::display::LoadPng(shot);
    int light = 0;
    int grey = 0;
    for (int32_t y = kOrigin.y + kHeight; y < kOrigin.y + kHeight + kBar; ++y) {
        for (int32_t x = kOrigin.x; x < kOrigin.x + kWidth / 2; ++x) {
            const uint32_t pixel = screen.PixelAt({x, y});
            light += (pixel & 0xFF) > 200 && (pixel >> 8 & 0xFF) > 200 ? 1 : 0;
            grey += pixel == 0x484848 ? 1 : 0;
        }
    }
    EXPECT_GT(light, 40) << "the status text";
    EXPECT_GT(grey, kWidth / 2 * kBar / 2) << "the bar's background";
}

}  // namespace
}  // namespace control_test
