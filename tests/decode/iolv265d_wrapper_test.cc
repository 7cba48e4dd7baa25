// The own H.265 decoder behind IOLV265DWrapper, frame by frame as the player
// feeds it, against ffmpeg's decode of the same streams.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "player/decode/announced_size.h"
#include "player/decode/iolv265d_wrapper.h"
#include "player/decode/picture_limit.h"
#include "tests/decode/decode_fixtures.h"
#include "tests/support/files.h"

namespace {

using decode_test::loadMd5;
using decode_test::loadStream;
using decode_test::pictureMd5;
using decode_test::Stream;

struct Decoded {
    std::vector<std::string> md5;
    int noPicture = 0;
};

// Every frame of the stream through the wrapper; the pictures' checksums.
Decoded decodeAll(IOLV265DWrapper& wrapper, const Stream& stream) {
    Decoded d;
    for (const auto& frame : stream.frames) {
        DecodedPicture* picture = nullptr;
        const int result =
            wrapper.decode(stream.data(frame), static_cast<int>(frame.size), &picture);
        if (result < 0) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(picture, nullptr);
            ++d.noPicture;
            continue;
        }
        EXPECT_NE(picture, nullptr);
        if (!picture) {
            continue;
        }
        EXPECT_EQ(picture->format, picture_format::kPlanarYuv420);
        EXPECT_EQ(picture->strides[0], wrapper.width());
        EXPECT_EQ(picture->strides[1], wrapper.width() / 2);
        EXPECT_EQ(picture->strides[2], wrapper.width() / 2);
        d.md5.push_back(pictureMd5(*picture, wrapper.width(), wrapper.height()));
    }
    return d;
}

struct StreamCase {
    const char* file;
    int width;
    int height;
    // Pictures the decoder still holds when the stream ends: those held back
    // for reordering, and the last one, which it finishes only when the next
    // begins.
    size_t held;
};

class OwnH265Streams : public testing::TestWithParam<StreamCase> {};

// Each picture equals ffmpeg's as planar 8-bit 4:2:0 (10-bit pictures
// converted as ffmpeg converts them), in display order, none lost but those
// still held at the end. The first frame gives none: its picture comes with
// the next one.
TEST_P(OwnH265Streams, PicturesEqualFfmpegFrameByFrame) {
    const StreamCase& c = GetParam();
    const Stream stream = loadStream(c.file);
    std::string name = c.file;
    const std::vector<std::string> expected = loadMd5(name.substr(0, name.rfind('.')));
    IOLV265DWrapper wrapper;
    ASSERT_EQ(wrapper.create(c.width, c.height), 0);
    DecodedPicture* picture = nullptr;
    const auto& first = stream.frames[0];
    EXPECT_EQ(wrapper.decode(stream.data(first), static_cast<int>(first.size), &picture), -1);
    EXPECT_EQ(picture, nullptr);
    Stream rest = stream;
    rest.frames.erase(rest.frames.begin());
    const Decoded d = decodeAll(wrapper, rest);
    ASSERT_EQ(d.md5.size(), stream.frames.size() - c.held);
    for (size_t i = 0; i < d.md5.size(); ++i) {
        EXPECT_EQ(d.md5[i], expected[i]) << "picture " << i;
    }
    EXPECT_EQ(wrapper.width(), c.width);
    EXPECT_EQ(wrapper.height(), c.height);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OwnH265Streams,
                         testing::Values(StreamCase{"h265_main.265", 200, 120, 3},
                                         StreamCase{"h265_main10.265", 200, 120, 3}),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.rfind('.'));
                         });

// The decoder accepts pictures up to its own rounded maximum, which is more
// than the buffers made for the size given: such a picture is not copied
// (no picture rather than a write beyond the buffers), and a wrapper made
// for the stream's size shows it.
TEST(OwnH265, APictureLargerThanItsBuffersIsNeverCopied) {
    const Stream stream = loadStream("h265_main.265");
    IOLV265DWrapper wrapper;
    ASSERT_EQ(wrapper.create(196, 116), 0);
    Decoded d = decodeAll(wrapper, stream);
    EXPECT_TRUE(d.md5.empty());
    EXPECT_EQ(d.noPicture, static_cast<int>(stream.frames.size()));
    ASSERT_EQ(wrapper.create(200, 120), 0);
    d = decodeAll(wrapper, stream);
    const std::vector<std::string> expected = loadMd5("h265_main");
    ASSERT_FALSE(d.md5.empty());
    for (size_t i = 0; i < d.md5.size(); ++i) {
        EXPECT_EQ(d.md5[i], expected[i]) << "picture " << i;
    }
}

struct Size {
    int width;
    int height;
};

// Sizes come from the stream: none beyond the picture limit reaches the
// decoder, which would allocate for it. Only decoders that were made are
// numbered.
TEST(OwnH265, CreationRefusesSizesBeyondTheLimitAndNumbersTheDecoders) {
    const Size refused[] = {{0, 0},
                            {-16, 64},
                            {64, -16},
                            {picture_limit::kMaxSide + 1, 64},
                            {64, picture_limit::kMaxSide + 1},
                            {8192, 4096},
                            {16384, 16384}};
    IOLV265DWrapper wrapper;
    const int32_t before = IOLV265DWrapper::instancesMade();
    for (const Size& s : refused) {
        EXPECT_NE(wrapper.create(s.width, s.height), 0) << s.width << " x " << s.height;
        EXPECT_FALSE(wrapper.isCreated());
    }
    EXPECT_EQ(IOLV265DWrapper::instancesMade(), before);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(wrapper.create(64, 64), 0);
        EXPECT_TRUE(wrapper.isCreated());
        EXPECT_EQ(IOLV265DWrapper::instancesMade(), before + i);
    }
    wrapper.release();
    EXPECT_FALSE(wrapper.isCreated());
}

// Without a decoder there is nothing to decode with: no picture, whatever
// the data.
TEST(OwnH265, NoDecoderNoPicture) {
    const Stream stream = loadStream("h265_main.265");
    const auto& frame = stream.frames[0];
    IOLV265DWrapper wrapper;
    DecodedPicture* picture = reinterpret_cast<DecodedPicture*>(&wrapper);
    EXPECT_EQ(wrapper.decode(stream.data(frame), static_cast<int>(frame.size), &picture), -1);
    EXPECT_EQ(picture, nullptr);
    ASSERT_EQ(wrapper.create(200, 120), 0);
    EXPECT_EQ(wrapper.decode(nullptr, 100, &picture), -1);
    EXPECT_EQ(wrapper.decode(stream.data(frame), 0, &picture), -1);
    wrapper.release();
    for (const auto& f : stream.frames) {
        EXPECT_EQ(wrapper.decode(stream.data(f), static_cast<int>(f.size), &picture), -1);
    }
}

// The decoder is made for what the stream's first sequence parameter set
// announces: its coded size and its picture buffer, as ffmpeg reads them.
TEST(OwnH265, TheFirstFrameAnnouncesSizeAndPictureBufferAsFfmpegReadsThem) {
    for (const char* name :
         {"h265_qcif", "h265_crop", "h265_main10", "h265_bframes", "h265_refs"}) {
        SCOPED_TRACE(name);
        const std::string path = test_support::fixturePath("live", std::string(name) + ".265");
        const std::vector<uint8_t> bytes = test_support::readFile(path);
        std::ifstream index(test_support::fixturePath("live", std::string(name) + ".index"));
        size_t first = 0;
        ASSERT_TRUE(index >> first);
        ASSERT_LE(first, bytes.size());
        const AnnouncedSize announced = h265AnnouncedSize(bytes.data(), first);
        const std::vector<uint8_t> out =
            test_support::commandOutput("ffmpeg -v trace -nostdin -i '" + path +
                                        "' -c copy -bsf:v trace_headers -f null - 2>&1");
        const std::string trace(out.begin(), out.end());
        EXPECT_EQ(announced.sets, 1);
        EXPECT_FALSE(announced.refused);
        EXPECT_EQ(announced.width, decode_test::tracedField(trace, "pic_width_in_luma_samples"));
        EXPECT_EQ(announced.height, decode_test::tracedField(trace, "pic_height_in_luma_samples"));
        EXPECT_EQ(announced.pictureBuffer,
                  decode_test::tracedField(trace, "sps_max_dec_pic_buffering_minus1[0]") + 1);
    }
}

}  // namespace
