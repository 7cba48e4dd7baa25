/*
 * Tests the H.264, H.265 and MJPEG decoders against ffmpeg's reading of the same recorded streams.
 * The H.264 and H.265 pictures must match exactly, so their MD5 sums are compared with stored
 * lists; MJPEG pictures are compared byte by byte within a tolerance, against output of the ffmpeg
 * program run during the test. The remaining cases cover the life of a decoder: calls before open
 * or create and after close or destroy, refused input, and whether the same object still works
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "player/decode/h264_decoder.h"
#include "player/decode/h265_decoder.h"
#include "player/decode/izr_decoder.h"
#include "player/decode/mjpeg_decoder.h"
#include "tests/decode/decode_fixtures.h"
#include "tests/decode/jpeg_writer.h"
#include "tests/support/files.h"

namespace {

using decode_test::loadMd5;
using decode_test::loadStream;
using decode_test::pictureMd5;
using decode_test::Stream;

// Width and height are those of the visible picture: 100 lines is not a multiple of 16, so the
// coded picture is larger.
struct StreamCase {
    const char* file;
    bool hevc;
    int width;
    int height;
};

// Cuts at the last dot: "h264_main_b.264" becomes "h264_main_b". Without a dot rfind gives npos
// and the whole name is kept.
std::string nameOf(const char* file) {
    std::string name = file;
    return name.substr(0, name.rfind('.'));
}

// googletest finds this overload by the argument's type and uses it in messages in place of a dump
// of the struct's bytes.
void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.file;
}

// Every picture that comes out, one per packet at most, equals ffmpeg's
// decode (planar 8-bit 4:2:0) in display order; only the pictures the
// decoder still holds back at the end of the stream are missing.
class DecoderFixture : public testing::TestWithParam<StreamCase> {};

TEST_P(DecoderFixture, PicturesEqualFfmpegFrameByFrame) {
    const StreamCase& c = GetParam();
    Stream stream = loadStream(c.file);
    const std::vector<std::string> expected = loadMd5(nameOf(c.file));
    H264Decoder h264;
    H265Decoder h265;
    // The two classes have no common type for the conditional operator until one side is cast to
    // the base; the other side then converts by itself. Both objects exist, but only the chosen
    // one is opened.
    IZRDecoder& decoder = c.hevc ? static_cast<IZRDecoder&>(h265) : h264;
    ASSERT_EQ(decoder.open(nullptr, 0, hardware_mode::kSoftware), 0);
    EXPECT_TRUE(decoder.isOpen());
    std::vector<std::string> got;
    for (const auto& frame : stream.frames) {
        DecodedPicture* picture = nullptr;
        int result = decoder.decode(stream.data(frame), static_cast<int>(frame.size), &picture);
        // The packet was taken but its picture is held back for reordering. Skipping it leaves no
        // gap in got, which therefore counts pictures and not packets.
        if (result == decoder_result::kNoPicture) {
            continue;
        }
        ASSERT_EQ(result, 0) << "frame " << got.size();
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->format, picture_format::kPlanarYuv420);
        EXPECT_EQ(decoder.width(), c.width);
        EXPECT_EQ(decoder.height(), c.height);
        // Hashing at once means that nothing depends on the picture after the next decode call.
        got.push_back(pictureMd5(*picture, decoder.width(), decoder.height()));
    }
    ASSERT_LE(got.size(), expected.size());
    // Up to four pictures may stay inside the decoder, as nothing drains it at the end: of 50
    // expected, 46 are enough. Adding 4 on the left avoids an unsigned subtraction that would wrap
    // for short lists.
    EXPECT_GE(got.size() + 4, expected.size());
    // Comparing by index works because pictures may be missing only at the end; one lost in the
    // middle would shift all later ones and fail.
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], expected[i]) << c.file << " picture " << i;
    }
    decoder.close();
    EXPECT_FALSE(decoder.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Streams, DecoderFixture,
                         testing::Values(StreamCase{"h264_baseline.264", false, 176, 100},
                                         StreamCase{"h264_main_b.264", false, 320, 240},
                                         StreamCase{"h264_high_vui.264", false, 200, 120},
                                         StreamCase{"h264_high10.264", false, 176, 100},
                                         StreamCase{"h264_high422.264", false, 176, 100},
                                         StreamCase{"h264_interlaced.264", false, 176, 100},
                                         StreamCase{"h265_main.265", true, 200, 120},
                                         StreamCase{"h265_main10.265", true, 200, 120}),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                             return nameOf(info.param.file);
                         });

TEST(IZRDecoder, CodecIdentifiers) {
    IZRDecoder plain;
    H264Decoder h264;
    H265Decoder h265;
    // The base class answers with the same identifier as the H.265 decoder; H264Decoder is the one
    // that differs.
    EXPECT_EQ(plain.codecId(), 173);
    EXPECT_EQ(h264.codecId(), 27);
    EXPECT_EQ(h265.codecId(), 173);
}

TEST(IZRDecoder, DecodeOutsideOpenAnswersNotOpen) {
    Stream stream = loadStream("h264_baseline.264");
    const auto& first = stream.frames.front();
    H264Decoder decoder;
    DecodedPicture* picture = nullptr;
    EXPECT_EQ(decoder.decode(stream.data(first), static_cast<int>(first.size), &picture),
              decoder_result::kNotOpen);
    ASSERT_EQ(decoder.open(nullptr, 0, 0), 0);
    // This stream gives a picture for its very first packet, so 0 is expected here and not
    // kNoPicture.
    EXPECT_EQ(decoder.decode(stream.data(first), static_cast<int>(first.size), &picture), 0);
    decoder.close();
    // A second close must do no harm and leave the decoder in the same closed state.
    decoder.close();
    EXPECT_EQ(decoder.decode(stream.data(first), static_cast<int>(first.size), &picture),
              decoder_result::kNotOpen);
}

TEST(IZRDecoder, HardwareModesWithoutADeviceRefuseToOpen) {
    // No DXVA2 or Direct3D 11 device exists here: opening must fail rather
    // than hand out software pictures as hardware ones.
    for (int mode : {hardware_mode::kDxva2, hardware_mode::kD3d11}) {
        H264Decoder h264;
        H265Decoder h265;
        EXPECT_EQ(h264.open(nullptr, 0, mode), decoder_result::kNoDecoder) << mode;
        EXPECT_FALSE(h264.isOpen());
        EXPECT_EQ(h265.open(nullptr, 0, mode), decoder_result::kNoDecoder) << mode;
        EXPECT_FALSE(h265.isOpen());
        // A refused open must leave the object reusable: the same decoder then opens in software
        // mode and reports that mode.
        EXPECT_EQ(h264.open(nullptr, 0, hardware_mode::kSoftware), 0);
        EXPECT_EQ(h264.hardwareMode(), hardware_mode::kSoftware);
    }
}

TEST(IZRDecoder, ReorderedStreamGivesNoPictureForItsFirstPackets) {
    Stream stream = loadStream("h264_main_b.264");
    H264Decoder decoder;
    ASSERT_EQ(decoder.open(nullptr, 0, 0), 0);
    DecodedPicture* picture = nullptr;
    const auto& first = stream.frames[0];
    EXPECT_EQ(decoder.decode(stream.data(first), static_cast<int>(first.size), &picture),
              decoder_result::kNoPicture);
    // Having no picture yet is a result of its own, and the caller's pointer must stay null with
    // it.
    EXPECT_EQ(picture, nullptr);
}

TEST(IZRDecoder, GarbageIsAnErrorAndTheNextKeyFrameDecodes) {
    Stream stream = loadStream("h264_baseline.264");
    H264Decoder decoder;
    ASSERT_EQ(decoder.open(nullptr, 0, 0), 0);
    // The extra kPadding zero bytes lie beyond the 4096 passed as the length, so a reader that
    // runs a little past the end stays inside the vector.
    std::vector<uint8_t> garbage(4096 + decode_test::kPadding, 0);
    for (size_t i = 0; i < 4096; ++i) {
        // A fixed formula gives the same bytes on every run; byte 4, for example, is (4 * 131 + 7)
        // mod 256 = 19.
        garbage[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    // The first four bytes become a start code, so the noise behind it is presented as a unit.
    garbage[0] = garbage[1] = garbage[2] = 0;
    garbage[3] = 1;
    DecodedPicture* picture = nullptr;
    EXPECT_LT(decoder.decode(garbage.data(), 4096, &picture), 0);
    EXPECT_LT(decoder.decode(nullptr, 0, &picture), 0);
    // A key frame needs no earlier picture, so it can follow the errors directly. The assertion
    // guards the choice of index 4 in case the stream is replaced.
    const auto& key = stream.frames[4];
    ASSERT_TRUE(key.key);
    int result = decoder.decode(stream.data(key), static_cast<int>(key.size), &picture);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(decoder.width(), 176);
}

// ffmpeg's own JPEG decoder, converted to RGB24: an independent reading.
std::vector<uint8_t> ffmpegRgb(const std::string& file) {
    // The pictures arrive as bare RGB bytes, one after the other without headers, so callers find
    // picture i at i times the picture size. The ffmpeg program must be installed where the test
    // runs.
    return test_support::commandOutput(
        "ffmpeg -v error -idct int -i '" + decode_test::fixturePath(file) +
        "' -sws_flags accurate_rnd+full_chroma_int+bitexact -pix_fmt rgb24 -f rawvideo -");
}

struct Difference {
    int max = 0;
    double mean = 0;
};

// Works on single colour bytes, not pixels: the differences 0, 3 and 0 give a maximum of 3 and a
// mean of 1. An empty range gives 0 and avoids the division.
Difference compare(const uint8_t* a, const uint8_t* b, size_t size) {
    Difference d;
    double sum = 0;
    for (size_t i = 0; i < size; ++i) {
        int diff = std::abs(a[i] - b[i]);
        d.max = std::max(d.max, diff);
        sum += diff;
    }
    d.mean = size ? sum / size : 0;
    return d;
}

// The decoders differ in their inverse transform and colour conversion:
// without chroma subsampling they agree within 3 levels; with 4:2:0 their
// chroma upsampling differs at edges, so only the average is close.
TEST(MjpegDecoder, PicturesMatchFfmpegsDecode) {
    struct Case {
        const char* file;
        int width, height, maxDiff;
        double meanDiff;
    } cases[] = {{"mjpeg_444.mjpeg", 96, 64, 3, 0.5}, {"mjpeg_420.mjpeg", 160, 120, 64, 4.0}};
    for (const Case& c : cases) {
        Stream stream = loadStream(c.file);
        const std::vector<uint8_t> reference = ffmpegRgb(c.file);
        const size_t pictureSize = static_cast<size_t>(c.width) * c.height * 3;
        // Also proves that both sides have the same number of pictures, so the offsets below stay
        // inside the reference. One 96 × 64 picture takes 18432 bytes.
        ASSERT_EQ(reference.size(), pictureSize * stream.frames.size()) << c.file;
        MjpegDecoder decoder;
        decoder.create();
        for (size_t i = 0; i < stream.frames.size(); ++i) {
            const uint8_t* rgb = nullptr;
            int length = 0;
            ASSERT_TRUE(decoder.decode(stream.data(stream.frames[i]), stream.frames[i].size, &rgb,
                                       &length));
            EXPECT_EQ(decoder.width(), c.width);
            EXPECT_EQ(decoder.height(), c.height);
            EXPECT_EQ(length, c.width * (c.height + 1) * 3);
            // Only the visible rows are compared; the spare row counted in length has no
            // counterpart in the reference.
            Difference d = compare(rgb, reference.data() + i * pictureSize, pictureSize);
            EXPECT_LE(d.max, c.maxDiff) << c.file << " picture " << i;
            EXPECT_LE(d.mean, c.meanDiff) << c.file << " picture " << i;
        }
    }
}

TEST(MjpegDecoder, ReportsTheBufferLengthWithItsSpareRow) {
    const std::vector<uint8_t> jpeg = decode_test::makeJpeg(640, 480, decode_test::JpegSpace::kRgb);
    MjpegDecoder decoder;
    decoder.create();
    const uint8_t* rgb = nullptr;
    int length = 0;
    ASSERT_TRUE(decoder.decode(jpeg.data(), jpeg.size(), &rgb, &length));
    // 640 * (480 + 1) * 3 = 923520, while the reported height stays 480.
    EXPECT_EQ(length, 923520);
    EXPECT_EQ(decoder.width(), 640);
    EXPECT_EQ(decoder.height(), 480);
}

TEST(MjpegDecoder, GreyPicturesComeOutAsRgbTriplets) {
    const std::vector<uint8_t> jpeg = decode_test::makeJpeg(64, 48, decode_test::JpegSpace::kGrey);
    MjpegDecoder decoder;
    decoder.create();
    const uint8_t* rgb = nullptr;
    int length = 0;
    ASSERT_TRUE(decoder.decode(jpeg.data(), jpeg.size(), &rgb, &length));
    EXPECT_EQ(length, 64 * 49 * 3);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const uint8_t* p = rgb + (y * 64 + x) * 3;
            ASSERT_EQ(p[0], p[1]);
            ASSERT_EQ(p[1], p[2]);
            // The expected ramp wraps at 256: at x = 40, y = 0 it is 280 - 256 = 24. The margin of
            // 40 allows for the loss of the JPEG coding.
            ASSERT_NEAR(p[0], (x * 7 + y * 3) & 255, 40) << x << "," << y;
        }
    }
}

TEST(MjpegDecoder, RefusesWhatItCannotTurnIntoRgb) {
    // A CMYK picture has four components: decoding it into the three-byte
    // rows would overrun the buffer, so it is refused.
    MjpegDecoder decoder;
    const std::vector<uint8_t> good = decode_test::makeJpeg(32, 16, decode_test::JpegSpace::kRgb);
    const uint8_t* rgb = nullptr;
    int length = 0;
    EXPECT_FALSE(decoder.decode(good.data(), good.size(), &rgb, &length));  // not created
    decoder.create();
    const std::vector<uint8_t> cmyk = decode_test::makeJpeg(64, 48, decode_test::JpegSpace::kCmyk);
    EXPECT_FALSE(decoder.decode(cmyk.data(), cmyk.size(), &rgb, &length));

    std::vector<uint8_t> noMarker = good;
    // A JPEG starts with the bytes FF D8; changing the second one removes the start marker and
    // leaves the rest intact.
    noMarker[1] = 0xD9;
    EXPECT_FALSE(decoder.decode(noMarker.data(), noMarker.size(), &rgb, &length));
    EXPECT_FALSE(decoder.decode(nullptr, 100, &rgb, &length));
    // Forty bytes end long before the scan data, so there is no picture to give out.
    std::vector<uint8_t> brokenHeader(good.begin(), good.begin() + 40);
    EXPECT_FALSE(decoder.decode(brokenHeader.data(), brokenHeader.size(), &rgb, &length));

    // The decompressor stays usable after every refusal.
    ASSERT_TRUE(decoder.decode(good.data(), good.size(), &rgb, &length));
    EXPECT_EQ(decoder.width(), 32);
    // A picture cut in its scan data ends early but is still a picture.
    const std::vector<uint8_t> large =
        decode_test::makeJpeg(256, 192, decode_test::JpegSpace::kRgb);
    // Three quarters of the file keep the whole header, so the full height of 192 is reported
    // although the last rows were never read.
    std::vector<uint8_t> cut(large.begin(), large.begin() + large.size() * 3 / 4);
    EXPECT_TRUE(decoder.decode(cut.data(), cut.size(), &rgb, &length));
    EXPECT_EQ(decoder.height(), 192);
    decoder.destroy();
    // The same bytes were accepted above, so the refusal comes from destroy alone.
    EXPECT_FALSE(decoder.decode(good.data(), good.size(), &rgb, &length));
}

TEST(MjpegDecoder, ReusesItsBufferWhilePicturesDoNotGrow) {
    MjpegDecoder decoder;
    decoder.create();
    const std::vector<uint8_t> big = decode_test::makeJpeg(128, 96, decode_test::JpegSpace::kRgb);
    const std::vector<uint8_t> small = decode_test::makeJpeg(64, 32, decode_test::JpegSpace::kRgb);
    const uint8_t* first = nullptr;
    const uint8_t* second = nullptr;
    int length = 0;
    ASSERT_TRUE(decoder.decode(big.data(), big.size(), &first, &length));
    ASSERT_TRUE(decoder.decode(small.data(), small.size(), &second, &length));
    // Both pictures share one buffer, so the second decode overwrites the first; a caller that
    // needs a picture longer must copy it.
    EXPECT_EQ(first, second);
    // The length follows the current picture, 64 * 33 * 3 = 6336, not the larger buffer left from
    // the first one.
    EXPECT_EQ(length, 64 * 33 * 3);
}

}  // namespace
