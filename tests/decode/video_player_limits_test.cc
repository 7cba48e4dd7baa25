// What a hostile or broken stream cannot do to the player: pictures beyond
// the picture limit are refused before anything is allocated for them, the
// player goes on with the next good frame, a picture within the limit costs
// itself and not the buffer its stream announces, snapshots refuse such pictures,
// and FFmpeg's complaints about damaged frames go to the library's log, not
// to the standard error stream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "player/decode/announced_size.h"
#include "player/decode/decoded_frame.h"
#include "player/decode/decoder_thread_pool.h"
#include "player/decode/h264_video_player.h"
#include "player/decode/picture_capture.h"
#include "player/engine/codec_codes.h"
#include "player/technic/level_logger.h"
#include "player/technic/startup_objects.h"
#include "tests/decode/allocation_meter.h"
#include "tests/decode/crafted_sizes.h"
#include "tests/decode/decode_fixtures.h"
#include "tests/decode/jpeg_writer.h"
#include "tests/decode/player_fakes.h"
#include "tests/support/files.h"

namespace {

using decode_test::AllocationMeter;
using decode_test::eventually;
using decode_test::Stream;
using decode_test::tracedField;
using decode_test::videoFrame;

constexpr size_t kMiB = 1024 * 1024;

// A folder for this run of the program, removed when it ends.
std::string tempDir() {
    static const test_support::TempDir dir;
    return dir.path();
}

struct Received {
    std::vector<std::string> md5;
    std::vector<int> widths;
};

void onDecode(void*, const uint8_t* buffer, int length, const DecodeFrameInfo* info, void* user) {
    auto* r = static_cast<Received*>(user);
    r->md5.push_back(test_support::md5Hex(buffer, static_cast<size_t>(length)));
    r->widths.push_back(info->width);
}

// A player fed and served by the test (no decoder thread).
class Limits : public testing::Test {
protected:
    Limits() : player(nullptr, &pool) {
        player.open();
        player.setQueueCapacity(1000);
        player.setUseTimestampForVideo(false);
        player.setDecodeCallBack(nullptr, onDecode, &received);
    }

    void input(const uint8_t* data, size_t size, int codec, bool key, uint32_t number) {
        // The copy in the queue carries FFmpeg's padding after the data.
        MediaFrame f;
        videoFrame(f, data, size, codec, key, number, 0, 64, 64);
        ASSERT_EQ(player.inputFrame(&f), 0);
    }
    void drain() {
        while (!player.isQueueEmpty()) {
            player.decodeOneFrame();
        }
    }

    DecoderThreadPool pool{0};
    H264VideoPlayer player;
    Received received;
};

struct Hostile {
    const char* name;
    const char* file;
    int codec;
    uint32_t width, height;
};

// A hostile device's 16000 × 16000 (20000 × 20000 for JPEG), pictures whose area is
// beyond the limit, and pictures with a side beyond it.
const Hostile kHostile[] = {
    {"H.264 16000 x 16000", "h264_baseline.264", 1, 16000, 16000},
    {"H.264 8192 x 8192", "h264_baseline.264", 1, 8192, 8192},
    {"H.264 9216 x 64", "h264_baseline.264", 1, 9216, 64},
    {"H.265 16000 x 16000", "h265_main.265", 7, 16000, 16000},
    {"H.265 8192 x 8192", "h265_main.265", 8, 8192, 8192},
    {"H.265 9216 x 64", "h265_main.265", 9, 9216, 64},
    {"JPEG 20000 x 20000", "mjpeg_420.mjpeg", 2, 20000, 20000},
    {"JPEG 8192 x 8192", "mjpeg_420.mjpeg", 2, 8192, 8192},
    {"JPEG 9216 x 64", "mjpeg_420.mjpeg", 2, 9216, 64},
};

std::vector<uint8_t> craft(const Hostile& c, const Stream& s) {
    const uint8_t* first = s.data(s.frames[0]);
    if (c.codec == 2) {
        return decode_test::withJpegSize(std::vector<uint8_t>(first, first + s.frames[0].size),
                                         static_cast<uint16_t>(c.width),
                                         static_cast<uint16_t>(c.height));
    }
    return decode_test::withAnnouncedSize(first, s.frames[0].size, c.codec != 1, c.width, c.height);
}

// The crafted parameter sets say what they should, as ffmpeg's header trace
// reads them (the small pictures only: ffmpeg also decodes what it probes).
TEST(CraftedFrames, AnnounceTheirSizeAsFfmpegReadsIt) {
    for (const Hostile& c : kHostile) {
        if (c.codec == 2 || c.height > 64) {
            continue;
        }
        SCOPED_TRACE(c.name);
        const Stream s = decode_test::loadStream(c.file);
        const std::vector<uint8_t> crafted = craft(c, s);
        const std::string path = tempDir() + "/crafted" + std::to_string(c.codec);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(crafted.data()),
                   static_cast<std::streamsize>(crafted.size()));
        const std::vector<uint8_t> out = test_support::commandOutput(
            std::string("ffmpeg -hide_banner -v info -f ") + (c.codec == 1 ? "h264" : "hevc") +
            " -i '" + path + "' -c copy -bsf:v trace_headers -f null - 2>&1");
        const std::string trace(out.begin(), out.end());
        if (c.codec == 1) {
            EXPECT_EQ(tracedField(trace, "pic_width_in_mbs_minus1"), c.width / 16 - 1);
            EXPECT_EQ(tracedField(trace, "pic_height_in_map_units_minus1"), c.height / 16 - 1);
        } else {
            EXPECT_EQ(tracedField(trace, "pic_width_in_luma_samples"), c.width);
            EXPECT_EQ(tracedField(trace, "pic_height_in_luma_samples"), c.height);
        }
    }
}

// The crafted frame comes first, then the whole good stream.
TEST_F(Limits, PicturesBeyondTheLimitAreRefusedBeforeAllocating) {
    if (!AllocationMeter::available()) {
        GTEST_SKIP() << "allocations are measured through the sanitizer's hooks";
    }
    for (const Hostile& c : kHostile) {
        SCOPED_TRACE(c.name);
        player.close();
        player.open();
        player.setDecodeCallBack(nullptr, onDecode, &received);
        received = Received{};
        Stream s = decode_test::loadStream(c.file);
        const std::vector<uint8_t> crafted = craft(c, s);
        input(crafted.data(), crafted.size(), c.codec, true, 1);
        {
            AllocationMeter meter;
            drain();
            EXPECT_LT(meter.largest(), 1 * kMiB);
            EXPECT_LT(meter.total(), 4 * kMiB);
        }
        EXPECT_TRUE(received.md5.empty());
        for (size_t i = 0; i < s.frames.size(); ++i) {
            input(s.data(s.frames[i]), s.frames[i].size, c.codec, s.frames[i].key,
                  static_cast<uint32_t>(i + 2));
        }
        drain();
        std::string name = c.file;
        name = name.substr(0, name.rfind('.'));
        if (c.codec == 2) {
            EXPECT_EQ(received.md5.size(), s.frames.size());
            continue;
        }
        const auto expected = decode_test::loadMd5(name);
        ASSERT_GE(received.md5.size(), s.frames.size() - 3);
        for (size_t i = 0; i < received.md5.size() && i < expected.size(); ++i) {
            EXPECT_EQ(received.md5[i], expected[i]) << "picture " << i;
        }
    }
}

// The limit itself is no refusal: a stream announcing the largest device
// picture is decoded at that size.
TEST_F(Limits, TheLargestDevicePictureIsDecoded) {
    Stream s = decode_test::loadStream("h264_baseline.264");
    const std::vector<uint8_t> large =
        decode_test::withAnnouncedSize(s.data(s.frames[0]), s.frames[0].size, false, 4096, 2304);
    input(large.data(), large.size(), 1, true, 1);
    drain();
    ASSERT_EQ(received.widths.size(), 1u);
    EXPECT_EQ(received.widths[0], 4096);
    const std::vector<uint8_t> jpeg =
        decode_test::makeJpeg(4096, 2304, decode_test::JpegSpace::kGrey, 20);
    input(jpeg.data(), jpeg.size(), 2, true, 2);
    drain();
    ASSERT_EQ(received.widths.size(), 2u);
    EXPECT_EQ(received.widths[1], 4096);
}

struct Port {
    explicit Port(DecoderThreadPool* pool) : player(nullptr, pool) {
        player.open();
        player.setQueueCapacity(1000);
        player.setUseTimestampForVideo(false);
        player.setDecodeCallBack(nullptr, onPicture, this);
    }
    ~Port() {
        player.stop();
        player.close();
    }
    static void onPicture(void*, const uint8_t* buffer, int length, const DecodeFrameInfo*,
                          void* user) {
        auto* port = static_cast<Port*>(user);
        std::lock_guard<std::mutex> hold(port->lock);
        port->md5.push_back(test_support::md5Hex(buffer, static_cast<size_t>(length)));
    }
    size_t pictures() {
        std::lock_guard<std::mutex> hold(lock);
        return md5.size();
    }
    void input(const uint8_t* data, size_t size, bool key, uint32_t number) {
        MediaFrame f;
        videoFrame(f, data, size, codec::kH265Own, key, number, 0, 64, 64);
        ASSERT_EQ(player.inputFrame(&f), 0);
    }

    H264VideoPlayer player;
    std::mutex lock;
    std::vector<std::string> md5;
};

// A small frame for the own H.265 decoder that announces 4096 x 4096 with a buffer of 16
// pictures costs the one picture it starts (its slot and the work maps), never the buffer it
// announces; a port on the same decoder thread decodes every frame of its stream meanwhile.
TEST(OwnH265Limits, AFrameAnnouncingALargeBufferCostsOnePictureAndStallsNoNeighbour) {
    if (!AllocationMeter::available()) {
        GTEST_SKIP() << "allocations are measured through the sanitizer's hooks";
    }
    constexpr size_t kPicture = size_t{4096} * 4096 * 3 / 2;
    const Stream s = decode_test::loadStream("h265_main.265");
    const std::vector<uint8_t> crafted =
        decode_test::withAnnouncedSize(s.data(s.frames[0]), s.frames[0].size, true, 4096, 4096, 16);
    const AnnouncedSize announced = h265AnnouncedSize(crafted.data(), crafted.size());
    ASSERT_EQ(announced.width, 4096);
    ASSERT_EQ(announced.height, 4096);
    ASSERT_EQ(announced.pictureBuffer, 16);
    DecoderThreadPool pool(1);
    Port hostile(&pool);
    Port neighbour(&pool);
    hostile.player.play();
    neighbour.player.play();
    const std::vector<std::string> expected = decode_test::loadMd5("h265_main");
    // The stream holds its last pictures back for reordering: they come with a later frame.
    const size_t shown = s.frames.size() - 2;
    {
        AllocationMeter meter;
        hostile.input(crafted.data(), crafted.size(), true, 1);
        for (size_t i = 0; i < s.frames.size(); ++i) {
            neighbour.input(s.data(s.frames[i]), s.frames[i].size, s.frames[i].key,
                            static_cast<uint32_t>(i + 1));
        }
        EXPECT_TRUE(eventually(
            [&] { return neighbour.pictures() == shown && hostile.player.isQueueEmpty(); }));
        EXPECT_LT(meter.total(), 3 * kPicture);
    }
    EXPECT_EQ(hostile.pictures(), 0u);
    ASSERT_EQ(neighbour.pictures(), shown);
    for (size_t i = 0; i < shown; ++i) {
        EXPECT_EQ(neighbour.md5[i], expected[i]) << "picture " << i;
    }
}

// A picture beyond the limit (which no decoder hands out) is not written.
TEST(LimitedSnapshots, PicturesBeyondTheLimitAreNotWritten) {
    if (!AllocationMeter::available()) {
        GTEST_SKIP() << "allocations are measured through the sanitizer's hooks";
    }
    std::vector<uint8_t> planes(64 * 64 * 3 / 2, 0x80);
    DecodedPicture picture;
    picture.planes[0] = planes.data();
    picture.planes[1] = planes.data() + 64 * 64;
    picture.planes[2] = planes.data() + 64 * 64 * 5 / 4;
    picture.strides[0] = 64;
    picture.strides[1] = picture.strides[2] = 32;
    PictureView view;
    view.h264 = &picture;
    DecodedFrame current;
    current.frame.codecType = 1;
    current.width = 20000;
    current.height = 20000;
    for (const char* format : {"BMP", "BMP32", "JPG"}) {
        SCOPED_TRACE(format);
        const std::string path = tempDir() + "/huge." + format;
        AllocationMeter meter;
        EXPECT_EQ(capturePicture(&current, view, path, format),
                  std::string(format) == "JPG" ? -657 : -153);
        EXPECT_LT(meter.total(), 1 * kMiB);
        EXPECT_NE(access(path.c_str(), F_OK), 0);
    }
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Damaged {
    const char* file;
    int codec;
    const char* decoderName;
};

// Frames whose slice data is wiped make FFmpeg complain on every frame: the
// complaints reach the library's log with their level, and nothing reaches
// the standard error stream.
TEST_F(Limits, FfmpegsComplaintsGoToTheLibraryLog) {
    const std::string log = tempDir() + "/player.log";
    levelLogger().configure(2, log);
    const Damaged cases[] = {{"h264_baseline.264", 1, "h264"}, {"h265_main.265", 7, "hevc"}};
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.file);
        player.close();
        player.open();
        Stream s = decode_test::loadStream(c.file);
        testing::internal::CaptureStderr();
        for (size_t i = 0; i < s.frames.size(); ++i) {
            std::vector<uint8_t> frame(s.data(s.frames[i]), s.data(s.frames[i]) + s.frames[i].size);
            if (i > 0) {
                std::fill(frame.begin() + static_cast<ptrdiff_t>(frame.size() / 3), frame.end(),
                          0x00);
            }
            input(frame.data(), frame.size(), c.codec, s.frames[i].key,
                  static_cast<uint32_t>(i + 1));
        }
        drain();
        const std::string stderrText = testing::internal::GetCapturedStderr();
        EXPECT_EQ(stderrText.find(std::string("[") + c.decoderName + " @"), std::string::npos)
            << stderrText;
        const std::string written = readText(log);
        EXPECT_NE(written.find(std::string("[FFmpeg] [ERROR ] :[") + c.decoderName + " @"),
                  std::string::npos)
            << written;
    }
}

// A hardware choice without such a device here falls back to software for
// every preview: the decoder's word about it is a warning in the library's
// log, never a line on the standard error stream.
TEST_F(Limits, HardwareFallbackMessagesGoToTheLibraryLog) {
    const std::string log = tempDir() + "/hardware.log";
    levelLogger().configure(3, log);
    const Damaged cases[] = {{"h264_baseline.264", 10, "h264"}, {"h265_main.265", 12, "hevc"}};
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.file);
        player.close();
        player.open();
        player.setDecodeCallBack(nullptr, onDecode, &received);  // a close clears it
        received = Received{};
        Stream s = decode_test::loadStream(c.file);
        testing::internal::CaptureStderr();
        for (size_t i = 0; i < s.frames.size(); ++i) {
            input(s.data(s.frames[i]), s.frames[i].size, c.codec, s.frames[i].key,
                  static_cast<uint32_t>(i + 1));
        }
        drain();
        const std::string stderrText = testing::internal::GetCapturedStderr();
        const std::string message =
            std::string("Decoder ") + c.decoderName + " does not support device type";
        EXPECT_EQ(stderrText.find(message), std::string::npos) << stderrText;
        EXPECT_NE(readText(log).find(message), std::string::npos) << readText(log);
        EXPECT_FALSE(received.md5.empty());  // decoded in software
    }
}

}  // namespace
