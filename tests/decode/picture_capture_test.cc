#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "player/decode/bmp_writer.h"
#include "player/decode/decoder_thread_pool.h"
#include "player/decode/video_player.h"
#include "tests/decode/decode_fixtures.h"
#include "tests/decode/player_fakes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/files.h"

namespace {

using decode_test::FakeRender;
using decode_test::FakeWindow;
using decode_test::Stream;
using decode_test::videoFrame;
using test_support::commandOutput;

// A folder for this run of the program, removed when it ends.
std::string tempDir() {
    static const test_support::TempDir dir;
    return dir.path();
}

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

// ffmpeg's reading of an image file, or of picture `index` of a stream, as
// packed BGR24.
std::vector<uint8_t> ffmpegBgr(const std::string& input, int index = 0) {
    return commandOutput("ffmpeg -v error -i " + quoted(input) + " -vf 'select=eq(n\\," +
                         std::to_string(index) +
                         ")' -frames:v 1 -pix_fmt bgr24 -f rawvideo - 2>/dev/null");
}

std::string probe(const std::string& file) {
    const std::vector<uint8_t> out =
        commandOutput("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                      quoted(file));
    std::string text(out.begin(), out.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == ',')) {
        text.pop_back();
    }
    return text;
}

double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    EXPECT_EQ(a.size(), b.size());
    if (a.size() != b.size() || a.empty()) {
        return 255;
    }
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(a[i] - b[i]);
    }
    return sum / a.size();
}

class Capture : public testing::Test {
protected:
    Capture() : player(std::unique_ptr<IVideoRender>(new FakeRender), &pool) {
        player.open();
        player.setQueueCapacity(100);
        player.setUseTimestampForVideo(false);
        player.setDisplayWindow(&window, 0, 0, 640, 480);
        h264 = decode_test::loadStream("h264_baseline.264");
    }

    // Decodes the first `count` pictures; the header may announce another size.
    void decode(size_t count, int announcedWidth = 176, int announcedHeight = 100) {
        for (size_t i = 0; i < count; ++i) {
            MediaFrame f;
            videoFrame(f, h264.data(h264.frames[i]), h264.frames[i].size, 1, h264.frames[i].key,
                       static_cast<uint32_t>(i + 1), 0, announcedWidth, announcedHeight);
            ASSERT_EQ(player.inputFrame(&f), 0);
            ASSERT_TRUE(player.core().decodeOneFrame());
        }
    }

    DecoderThreadPool pool{0};
    FakeWindow window;
    VideoPlayer player;
    Stream h264;
};

TEST_F(Capture, AnswersBeforeThePictureAndForBadFormats) {
    const std::string path = tempDir() + "/none.bmp";
    EXPECT_EQ(player.capturePicture(path.c_str(), "BMP"), -56);
    decode(1);
    EXPECT_EQ(player.capturePicture(path.c_str(), "jpg"), -57);
    EXPECT_EQ(player.capturePicture(path.c_str(), "BMP24"), -57);
    EXPECT_EQ(player.capturePicture(path.c_str(), nullptr), -57);
    EXPECT_EQ(player.capturePicture("", "BMP"), -58);
    EXPECT_EQ(player.capturePicture(std::string(261, 'a').c_str(), "BMP"), -58);
    EXPECT_EQ(player.capturePicture((tempDir() + "/missing/x.bmp").c_str(), "BMP"), -153);
    EXPECT_EQ(player.capturePicture((tempDir() + "/missing/x.jpg").c_str(), "JPG"), -657);
    EXPECT_EQ(access(path.c_str(), F_OK), -1);
}

struct SnapshotCase {
    const char* format;
    const char* file;
    const char* probe;
    double tolerance;  // mean difference per byte
    int failure;       // the answer when the file cannot be written
};

const SnapshotCase kSnapshots[] = {
    {"BMP", "snap.bmp", "bmp,176,100", 2.0, -153},
    {"BMP32", "snap32.bmp", "bmp,176,100", 2.0, -153},
    // A path outside ASCII works for JPEG as it does for BMP.
    {"JPG", "快照-ü.jpg", "mjpeg,176,100", 3.0, -657},
};

TEST_F(Capture, SnapshotsOpenInFfprobeAndMatchTheDecodedPicture) {
    decode(5);
    const std::vector<uint8_t> expected =
        ffmpegBgr(decode_test::fixturePath("h264_baseline.264"), 4);
    ASSERT_EQ(expected.size(), 176u * 100 * 3);
    for (const SnapshotCase& c : kSnapshots) {
        const std::string path = tempDir() + "/" + c.file;
        ASSERT_EQ(player.capturePicture(path.c_str(), c.format), 0) << c.format;
        EXPECT_EQ(probe(path), c.probe) << c.format;
        EXPECT_LT(meanDifference(ffmpegBgr(path), expected), c.tolerance) << c.format;
    }
}

// A disk that fills (a file-size limit of half the picture's file) fails the
// snapshot with its format's answer and leaves no short file, neither under
// a new name nor where an older snapshot of the same name was replaced.
TEST_F(Capture, ASnapshotThatDoesNotFitLeavesNoFile) {
    decode(1);
    for (const SnapshotCase& c : kSnapshots) {
        const test_support::TempDir dir;
        const std::string older = dir.file(c.file);
        const std::string fresh = dir.file(std::string("new-") + c.file);
        ASSERT_EQ(player.capturePicture(older.c_str(), c.format), 0) << c.format;
        const size_t whole = test_support::readFile(older).size();
        ASSERT_GT(whole, 0u) << c.format;
        int freshResult;
        int olderResult;
        {
            // Checked after the limit is lifted, so a failure can be printed.
            test_support::FileSizeLimit full(whole / 2);
            freshResult = player.capturePicture(fresh.c_str(), c.format);
            olderResult = player.capturePicture(older.c_str(), c.format);
        }
        EXPECT_EQ(freshResult, c.failure) << c.format;
        EXPECT_EQ(olderResult, c.failure) << c.format;
        EXPECT_EQ(test_support::filesIn(dir.path()), std::vector<std::string>{}) << c.format;
    }
}

TEST_F(Capture, TheDecoderSizeIsUsedWhateverTheDeviceAnnounces) {
    decode(1, 352, 200);
    const std::string path = tempDir() + "/announced.bmp";
    ASSERT_EQ(player.capturePicture(path.c_str(), "BMP"), 0);
    EXPECT_EQ(probe(path), "bmp,176,100");
}

TEST_F(Capture, AHardwareFlagDoesNotChangeHowPlanesAreRead) {
    decode(1);
    player.setHardwarePictureFlag(true);
    const std::string path = tempDir() + "/flagged.bmp";
    ASSERT_EQ(player.capturePicture(path.c_str(), "BMP"), 0);
    EXPECT_LT(meanDifference(ffmpegBgr(path),
                             ffmpegBgr(decode_test::fixturePath("h264_baseline.264"), 0)),
              2.0);
}

TEST(BmpFile, RowsArePaddedToFourBytesAndStoredBottomUp) {
    const int width = 701;
    const int height = 10;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(i / (width * 3));  // row number
    }
    const std::string path = tempDir() + "/701x10.bmp";
    ASSERT_EQ(writeBmpFile(24, width, path, height, pixels.data(), true), 0);
    const std::vector<uint8_t> file = test_support::readFile(path);
    ASSERT_EQ(file.size(), 21094u);
    auto u32 = [&](size_t at) {
        return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t{file[at + 3]} << 24;
    };
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(u32(2), 21094u);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 701u);
    EXPECT_EQ(u32(22), 10u);
    EXPECT_EQ(u32(34), 2104u * 10);
    EXPECT_EQ(file[54], 9);         // the last row first
    EXPECT_EQ(file[54 + 2103], 0);  // padding
    EXPECT_EQ(file[54 + 2104], 8);  // next row
    EXPECT_EQ(file[21093], 0);      // padding of the first row
    EXPECT_EQ(file[21094 - 2], 0);
    EXPECT_EQ(writeBmpFile(24, width, path, height, nullptr, true), -58);
    EXPECT_EQ(writeBmpFile(24, width, "", height, pixels.data(), true), -58);
}

// A picture whose bytes all wait in the stream's buffer fails only when the
// file is closed; a larger one fails midway. Either leaves no file.
TEST(BmpFile, AFileThatDoesNotFitIsRemoved) {
    for (const int width : {20, 701}) {
        const int height = 10;
        const std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3, 0x80);
        const test_support::TempDir dir;
        const std::string path = dir.file("full.bmp");
        const size_t whole = 54 + static_cast<size_t>((width * 3 + 3) / 4 * 4) * height;
        int result;
        {
            test_support::FileSizeLimit full(whole / 2);
            result = writeBmpFile(24, width, path, height, pixels.data(), true);
        }
        EXPECT_EQ(result, -153) << width;
        EXPECT_EQ(test_support::filesIn(dir.path()), std::vector<std::string>{}) << width;
    }
}

// A device that takes no bytes fails the write and is not removed.
TEST(BmpFile, ADeviceThatRefusesTheBytesStays) {
    const std::vector<uint8_t> pixels(16 * 16 * 3);
    ASSERT_EQ(writeBmpFile(24, 16, "/dev/full", 16, pixels.data(), true), -153);
    struct stat status;
    ASSERT_EQ(stat("/dev/full", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

}  // namespace
