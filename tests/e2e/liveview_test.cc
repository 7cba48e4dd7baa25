#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/platform/display_test_util.h"
#include "tests/platform/display_xvfb.h"

namespace {

using platform::Point;
using platform::Size;
using platform::display::LoadPng;
using platform::display::RunCommand;
using platform::display::Surface;
using platform::display::TempPath;
using platform::display::XvfbSession;

constexpr Size kWindow{528, 432};  // the fixture's 352 × 288, one and a half times
constexpr int kFixtureFrames = 50;

std::string fixture() {
    return std::string(LUMO_SOURCE_DIR) + "/tests/fixtures/netsdk/h264_cif.264";
}

// Every picture of the fixture as ffmpeg decodes and scales it, packed BGR24.
std::vector<uint8_t> ffmpegPictures() {
    std::vector<uint8_t> out;
    const std::string command =
        "ffmpeg -v error -i " + fixture() + " -vf scale=" + std::to_string(kWindow.width) + ":" +
        std::to_string(kWindow.height) + ":flags=bilinear -pix_fmt bgr24 -f rawvideo -";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return out;
    }
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        out.insert(out.end(), chunk, chunk + n);
    }
    pclose(pipe);
    return out;
}

double meanDifference(const Surface& shot, const uint8_t* picture) {
    double sum = 0;
    for (int y = 0; y < kWindow.height; ++y) {
        for (int x = 0; x < kWindow.width; ++x) {
            const uint32_t shown = shot.PixelAt(Point{x, y});
            const uint8_t* want = picture + (static_cast<size_t>(y) * kWindow.width + x) * 3;
            for (int c = 0; c < 3; ++c) {
                sum += std::abs(static_cast<int>((shown >> (8 * c)) & 0xff) - want[c]);
            }
        }
    }
    return sum / (static_cast<double>(kWindow.width) * kWindow.height * 3);
}

// The viewer run through the demonstration script, reporting on a pipe.
class Viewer {
public:
    Viewer(const std::string& display, const std::string& snapshot) {
        const std::string command =
            "DISPLAY=" + display + " LUMO_DISPLAY=x11 " + std::string(LUMO_PYTHON) + " " +
            std::string(LUMO_SOURCE_DIR) + "/tools/liveview/run_demo.py --viewer " +
            LIVEVIEW_PROGRAM + " --size " + std::to_string(kWindow.width) + "x" +
            std::to_string(kWindow.height) + " --seconds 4 --snapshot " + snapshot;
        pipe_ = popen(command.c_str(), "r");
    }
    ~Viewer() { finish(); }
    // Waits for a report of decoded pictures; false when the viewer ended.
    bool waitForPictures() {
        char line[256];
        while (pipe_ && fgets(line, sizeof line, pipe_)) {
            output_ += line;
            if (std::atoi(line) > 0 && std::string(line).find("frames/s") != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    int finish() {
        if (!pipe_) {
            return status_;
        }
        char line[256];
        while (fgets(line, sizeof line, pipe_)) {
            output_ += line;
        }
        status_ = pclose(pipe_);
        pipe_ = nullptr;
        return status_;
    }
    const std::string& output() const { return output_; }

private:
    FILE* pipe_ = nullptr;
    std::string output_;
    int status_ = -1;
};

TEST(LiveView, TheWindowShowsTheDevicesPictureAndTheSnapshotIsWrittenOnExit) {
    if (!XvfbSession::Available()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    XvfbSession server(Size{800, 600});
    ASSERT_TRUE(server.ok());
    const std::string snapshot = TempPath("liveview-snapshot.bmp");
    Viewer viewer(server.display_name(), snapshot);
    ASSERT_TRUE(viewer.waitForPictures()) << viewer.output();
    const std::string screen = TempPath("liveview-screen.png");
    ASSERT_TRUE(server.Screenshot(screen));
    EXPECT_EQ(viewer.finish(), 0) << viewer.output();

    const Surface shot = LoadPng(screen);
    ASSERT_FALSE(shot.IsNull());
    const std::vector<uint8_t> pictures = ffmpegPictures();
    const size_t pictureBytes = static_cast<size_t>(kWindow.width) * kWindow.height * 3;
    ASSERT_EQ(pictures.size(), pictureBytes * kFixtureFrames);
    double best = 255;
    for (int i = 0; i < kFixtureFrames; ++i) {
        best = std::min(best, meanDifference(shot, pictures.data() + i * pictureBytes));
    }
    // The shown picture is one of the fixture's, up to scaling and colour conversion.
    EXPECT_LT(best, 4.0);

    EXPECT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height -of "
                         "csv=p=0 " +
                         snapshot),
              "bmp,352,288\n");
    std::remove(screen.c_str());
    std::remove(snapshot.c_str());
}

}  // namespace
