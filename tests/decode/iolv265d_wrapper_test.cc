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
    int noPicture = 0;          // frames that gave none
    std::vector<size_t> frame;  // the frame each picture came with
};

void record(Decoded& d, const IOLV265DWrapper& wrapper, const DecodedPicture* picture,
            size_t frame) {
    EXPECT_NE(picture, nullptr);
    if (!picture) {
        return;
    }
    EXPECT_EQ(picture->format, picture_format::kPlanarYuv420);
    EXPECT_EQ(picture->strides[0], wrapper.width());
    EXPECT_EQ(picture->strides[1], wrapper.width() / 2);
    EXPECT_EQ(picture->strides[2], wrapper.width() / 2);
    d.md5.push_back(pictureMd5(*picture, wrapper.width(), wrapper.height()));
    d.frame.push_back(frame);
}

// Every frame of the stream through the wrapper, each frame's pictures as it
// gives them; the pictures' checksums.
Decoded decodeAll(IOLV265DWrapper& wrapper, const Stream& stream) {
    Decoded d;
    for (size_t i = 0; i < stream.frames.size(); ++i) {
        const auto& frame = stream.frames[i];
        DecodedPicture* picture = nullptr;
        int result = wrapper.decode(stream.data(frame), static_cast<int>(frame.size), &picture);
        if (result < 0) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(picture, nullptr);
            ++d.noPicture;
            continue;
        }
        for (; result >= 0; result = wrapper.next(&picture)) {
            record(d, wrapper, picture, i);
        }
        EXPECT_EQ(picture, nullptr);
    }
    return d;
}

// The pictures the wrapper still holds at the end of the stream.
void drainAll(IOLV265DWrapper& wrapper, Decoded& d, size_t frames) {
    DecodedPicture* picture = nullptr;
    for (int result = wrapper.drain(&picture); result >= 0; result = wrapper.drain(&picture)) {
        record(d, wrapper, picture, frames);
    }
    EXPECT_EQ(picture, nullptr);
}

// A device stream of tests/fixtures/live, cut into frames as NAME.index
// cuts it.
Stream loadLive(const std::string& name) {
    Stream s;
    s.bytes = test_support::readFile(test_support::fixturePath("live", name + ".265"));
    std::ifstream index(test_support::fixturePath("live", name + ".index"));
    size_t offset = 0;
    size_t size = 0;
    int key = 0;
    std::string sum;
    while (index >> size >> key >> sum) {
        s.frames.push_back({offset, size, key == 1});
        offset += size;
    }
    EXPECT_EQ(offset, s.bytes.size()) << name;
    return s;
}

struct StreamCase {
    const char* folder;  // of tests/fixtures
    const char* name;
    int width;
    int height;
    // Pictures the stream holds back for reordering: the last ones come only
    // at the end of the stream.
    size_t reordered;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.folder << "/" << c.name;
}

class OwnH265Streams : public testing::TestWithParam<StreamCase> {};

// Each picture equals ffmpeg's as planar 8-bit 4:2:0 (10-bit pictures
// converted as ffmpeg converts them), in display order, none lost. A picture
// comes as soon as the reordering allows: with none, each with its own frame;
// those held at the end come with the drain, after which the decoder
// decodes the stream again from its start.
TEST_P(OwnH265Streams, PicturesEqualFfmpegFrameByFrame) {
    const StreamCase& c = GetParam();
    const std::string name = c.name;
    const bool live = std::string(c.folder) == "live";
    const Stream stream = live ? loadLive(name) : loadStream(name + ".265");
    const std::vector<std::string> expected =
        test_support::readMd5List(test_support::fixturePath(c.folder, name + ".md5"));
    ASSERT_EQ(expected.size(), stream.frames.size());
    IOLV265DWrapper wrapper;
    ASSERT_EQ(wrapper.create(c.width, c.height), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Decoded d = decodeAll(wrapper, stream);
        ASSERT_EQ(d.md5.size(), stream.frames.size() - c.reordered);
        for (size_t i = 0; i < d.frame.size(); ++i) {
            EXPECT_EQ(d.frame[i], i + c.reordered) << "picture " << i;
        }
        drainAll(wrapper, d, stream.frames.size());
        ASSERT_EQ(d.md5.size(), expected.size());
        for (size_t i = 0; i < d.md5.size(); ++i) {
            EXPECT_EQ(d.md5[i], expected[i]) << "picture " << i;
        }
        EXPECT_EQ(wrapper.width(), c.width);
        EXPECT_EQ(wrapper.height(), c.height);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OwnH265Streams,
                         testing::Values(StreamCase{"decode", "h265_main", 200, 120, 2},
                                         StreamCase{"decode", "h265_main10", 200, 120, 2},
                                         StreamCase{"live", "h265_qcif", 176, 144, 0},
                                         StreamCase{"live", "h265_crop", 180, 100, 0}),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                             return std::string(info.param.name);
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
