/*
 * Recorded streams are fed frame by frame to a player whose queue the test itself pops, and the
 * MD5 of each delivered picture is compared with a stored list. The fixture registers a plain and
 * an extended callback that both write into one Received, so a test feeds, drains and then reads
 * that record. Where endOfStream is not called, the checks mostly allow for up to three pictures
 * still held in the decoder. After close and open the tests register the callback again before
 * they feed more frames. The last two tests leave out the player and fire DecodeCallbacks directly
 * with hand-made planes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/debug_output.h"
#include "player/decode/decode_callbacks.h"
#include "player/decode/decoder_thread_pool.h"
#include "player/decode/fit_rect.h"
#include "player/decode/h264_video_player.h"
#include "tests/decode/decode_fixtures.h"
#include "tests/decode/player_fakes.h"
#include "tests/support/files.h"

namespace {

using decode_test::FakeRender;
using decode_test::FakeWindow;
using decode_test::Stream;
using decode_test::videoFrame;

// The three vectors grow together, so index i means the same picture in each. Tests reset the
// record by assigning a fresh value, which keeps its address and so the user pointer held by the
// player.
struct Received {
    std::vector<std::string> md5;
    std::vector<DecodeFrameInfo> info;
    std::vector<int> lengths;
    int extended = 0;
    const uint8_t* const* planes = nullptr;
};

// Hashes the picture during the call, so nothing depends on the buffer after the return. The
// context check shows that the pointer given at registration comes back unchanged.
void onDecode(void* context, const uint8_t* buffer, int length, const DecodeFrameInfo* info,
              void* user) {
    auto* r = static_cast<Received*>(user);
    EXPECT_EQ(context, reinterpret_cast<void*>(0x1234));
    r->md5.push_back(test_support::md5Hex(buffer, static_cast<size_t>(length)));
    r->info.push_back(*info);
    r->lengths.push_back(length);
}

void onDecodeEx(void*, uint8_t* const* planes, const int*, const DecodeFrameInfo*, void* user) {
    auto* r = static_cast<Received*>(user);
    ++r->extended;
    r->planes = planes;
}

// A player fed by the test and served by the test (no decoder thread).
class Pipeline : public testing::Test {
protected:
    // The raw render pointer is kept for the counters read by the tests, while ownership goes to
    // the player through the unique_ptr. Members are built in declaration order, so pool and
    // render are ready before the player uses them.
    Pipeline() : render(new FakeRender), player(std::unique_ptr<IVideoRender>(render), &pool) {
        player.open();
        // Large enough to queue a whole test stream before the first pop; a full queue would make
        // the assertion in feed fail.
        player.setQueueCapacity(1000);
        player.setUseTimestampForVideo(false);
        player.setDecodeCallBack(reinterpret_cast<void*>(0x1234), onDecode, &received);
        player.setDecodeCallBackEx(nullptr, onDecodeEx, &received);
    }

    // Inputs frames [first, last) of a stream, announced with the given size.
    void feed(const Stream& s, int codec, size_t first, size_t last, int width, int height) {
        // The second condition lets last run past the end of the stream. Frame i gets number i + 1
        // and timestamp i × 40000, so index 7 carries number 8 and timestamp 280000.
        for (size_t i = first; i < last && i < s.frames.size(); ++i) {
            MediaFrame f;
            videoFrame(f, s.data(s.frames[i]), s.frames[i].size, codec, s.frames[i].key,
                       static_cast<uint32_t>(i + 1), static_cast<int64_t>(i) * 40000, width,
                       height);
            // A failed ASSERT leaves only this helper; the calling test carries on with fewer
            // frames queued.
            ASSERT_EQ(player.inputFrame(&f), 0);
        }
    }
    // Pops everything; answers how many pictures were to be drawn.
    int drain() {
        int drawn = 0;
        while (!player.isQueueEmpty()) {
            // False means there is nothing to draw for this pop, as with a frame that was dropped,
            // so playOneFrame follows only a true result.
            if (player.decodeOneFrame()) {
                ++drawn;
                player.playOneFrame();
            }
        }
        return drawn;
    }
    // Compares received picture i with stored picture firstPicture + i. The lower bound catches
    // lost pictures, and the upper bound keeps the index inside the stored list.
    void expectPictures(const std::string& name, size_t firstPicture, size_t atLeast) {
        const auto expected = decode_test::loadMd5(name);
        ASSERT_GE(received.md5.size(), atLeast) << name;
        ASSERT_LE(firstPicture + received.md5.size(), expected.size()) << name;
        for (size_t i = 0; i < received.md5.size(); ++i) {
            EXPECT_EQ(received.md5[i], expected[firstPicture + i]) << name << " picture " << i;
        }
    }

    // Declared before the player, which is handed its address, so it is destroyed after the
    // player.
    DecoderThreadPool pool{0};
    FakeRender* render;  // owned by the player
    H264VideoPlayer player;
    Received received;
};

// One file appears under several codec numbers, and each of them has to give the same pictures.
struct CodecCase {
    const char* file;
    int codec;
    int width, height;
};

// GoogleTest finds this by argument lookup and prints it for a failing parameter in place of raw
// bytes.
void PrintTo(const CodecCase& c, std::ostream* os) {
    *os << c.file << ", codec " << c.codec;
}

class PipelineCodecs : public Pipeline, public testing::WithParamInterface<CodecCase> {};

// The plain callback's packed planar copy of every picture equals ffmpeg's
// decode, every one of them: at the end of the stream the decoders give out
// what they still hold. The hardware codes decode in software here, as
// planar pictures.
TEST_P(PipelineCodecs, PicturesReachTheCallbacksAsFfmpegDecodesThem) {
    const CodecCase& c = GetParam();
    Stream s = decode_test::loadStream(c.file);
    feed(s, c.codec, 0, s.frames.size(), c.width, c.height);
    // Needed for the strict count below: without it the last pictures could stay in the decoder
    // and fewer than s.frames.size() would arrive.
    player.endOfStream();
    drain();
    std::string name = c.file;
    // Cuts the extension to get the name of the MD5 list: h264_baseline.264 becomes h264_baseline.
    name = name.substr(0, name.rfind('.'));
    expectPictures(name, 0, s.frames.size());
    for (size_t i = 0; i < received.info.size(); ++i) {
        EXPECT_EQ(received.info[i].width, c.width);
        EXPECT_EQ(received.info[i].height, c.height);
        EXPECT_EQ(received.info[i].pictureFormat, 5);
        EXPECT_EQ(received.info[i].frameRate, 25);
        // Planar 4:2:0 at one byte a sample: 176 × 100 × 3 / 2 = 26400 bytes. The h264_high10 and
        // h265_main10 files are held to the same size.
        EXPECT_EQ(received.lengths[i], c.width * c.height * 3 / 2);
    }
    // Both callbacks have to fire once for each picture.
    EXPECT_EQ(received.extended, static_cast<int>(received.md5.size()));
    EXPECT_FALSE(player.hardwarePicture());
    int w = 0, h = 0;
    player.getPictureSize(&w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PipelineCodecs,
    testing::Values(
        CodecCase{"h264_baseline.264", 1, 176, 100}, CodecCase{"h264_baseline.264", 4, 176, 100},
        CodecCase{"h264_baseline.264", 10, 176, 100}, CodecCase{"h264_baseline.264", 11, 176, 100},
        CodecCase{"h264_main_b.264", 5, 320, 240}, CodecCase{"h264_high10.264", 1, 176, 100},
        CodecCase{"h265_main.265", 7, 200, 120}, CodecCase{"h265_main.265", 6, 200, 120},
        CodecCase{"h265_main.265", 12, 200, 120}, CodecCase{"h265_main.265", 9, 200, 120},
        CodecCase{"h265_main10.265", 8, 200, 120}, CodecCase{"h265_main10.265", 9, 200, 120}),
    [](const testing::TestParamInfo<CodecCase>& info) {
        // Test names must be unique and may not contain a dot, so the extension goes and the codec
        // number is added, as in h264_baseline_code4.
        std::string name = info.param.file;
        return name.substr(0, name.rfind('.')) + "_code" + std::to_string(info.param.codec);
    });

TEST_F(Pipeline, H264WaitsForASequenceParameterSet) {
    Stream s = decode_test::loadStream("h264_baseline.264");
    int w = 0, h = 0;
    player.getPictureSize(&w, &h);
    // The size is -1 until a decoder has produced one, although the fixture has already opened the
    // player.
    EXPECT_EQ(w, -1);
    feed(s, 1, 1, 4, 176, 100);  // no SPS in these
    EXPECT_EQ(drain(), 0);
    // Frames 1 to 3 were popped without being decoded, so the current number has not moved from
    // its start value.
    EXPECT_EQ(player.getCurrentFrameNumber(), -1);
    feed(s, 1, 4, s.frames.size(), 176, 100);
    drain();
    // Decoding starts at frame 4, so the first picture received is compared with entry 4 of the
    // list. At least four are expected without endOfStream, so this stream must not hold any back.
    expectPictures("h264_baseline", 4, 4);
    EXPECT_EQ(player.getCurrentFrameNumber(), 8);
    // The last frame has index 7, which feed stamped with number 8 and 7 × 40000 = 280000.
    EXPECT_EQ(player.getCurrentTimestamp(), 7 * 40000);
}

TEST_F(Pipeline, TheDecodersSizeWinsOverTheAnnouncedOne) {
    // H.264 announced larger than coded, H.265 announced at 1920 × 1080:
    // every picture is 200 × 120 and the packed copies read nothing beyond.
    struct Case {
        const char* file;
        int codec;
    } cases[] = {{"h264_high_vui.264", 1}, {"h265_main.265", 7}};
    for (const Case& c : cases) {
        Stream s = decode_test::loadStream(c.file);
        received = Received{};
        feed(s, c.codec, 0, s.frames.size(), 1920, 1080);
        drain();
        ASSERT_FALSE(received.info.empty()) << c.file;
        for (size_t i = 0; i < received.info.size(); ++i) {
            EXPECT_EQ(received.info[i].width, 200) << c.file;
            EXPECT_EQ(received.info[i].height, 120) << c.file;
            // 200 × 120 × 3 / 2 = 36000. A copy sized by the announced 1920 × 1080 would be
            // 3110400 bytes long.
            EXPECT_EQ(received.lengths[i], 36000) << c.file;
        }
        std::string name = c.file;
        // The queue is drained without endOfStream, so up to three pictures may still be inside
        // the decoder.
        expectPictures(name.substr(0, name.rfind('.')), 0, s.frames.size() - 3);
        int w = 0, h = 0;
        player.getPictureSize(&w, &h);
        EXPECT_EQ(w, 200);
        EXPECT_EQ(h, 120);
        // Gives the next stream a newly opened player, so the size and decoder of this one do not
        // carry over.
        player.close();
        player.open();
        player.setDecodeCallBack(reinterpret_cast<void*>(0x1234), onDecode, &received);
    }
}

// Counts the decoder opens while it lives.
class OpenCounter {
public:
    OpenCounter() {
        // Opens are recognised by the exact debug text, line ending included. A change of that
        // message in the decoder would leave the count at zero.
        platform::SetDebugSink([this](std::string_view text) {
            if (text == "dec open success\r\n") {
                ++opens;
            }
        });
    }
    // The sink captured this, so it has to go before the counter does; a later debug message would
    // otherwise write to a dead object.
    ~OpenCounter() { platform::SetDebugSink(nullptr); }

    int opens = 0;
};

// The header function is asked once for each frame index, which lets a case change the announced
// size at one frame or alternate it.
struct HeaderCase {
    const char* name;
    const char* file;
    int codec;
    // The device header's width and height for frame i.
    std::function<std::pair<int, int>(size_t)> header;
};

// The device header may disagree with the stream, once or from frame to
// frame: the decoder is opened once and every picture comes out as ffmpeg
// decodes it.
TEST_F(Pipeline, TheHeaderSizeNeverReopensTheDecoders) {
    const HeaderCase cases[] = {
        {"H.264, a new size from frame 2 on", "h264_baseline.264", 1,
         [](size_t i) {
             return i < 2 ? std::pair{176, 100} : std::pair{352, 200};
         }},
        {"H.264, the width flickers", "h264_baseline.264", 1,
         [](size_t i) {
             return std::pair{i % 2 ? 352 : 176, 100};
         }},
        {"H.265, a new size from frame 5 on", "h265_main.265", 7,
         [](size_t i) {
             return i < 5 ? std::pair{200, 120} : std::pair{640, 480};
         }},
        {"H.265, the width flickers", "h265_main.265", 7,
         [](size_t i) {
             return std::pair{i % 2 ? 400 : 200, 120};
         }},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        player.close();
        player.open();
        player.setDecodeCallBack(reinterpret_cast<void*>(0x1234), onDecode, &received);
        received = Received{};
        // Created after close and open and before the first frame, so it counts just the opens
        // that this case's frames cause.
        OpenCounter counter;
        Stream s = decode_test::loadStream(c.file);
        for (size_t i = 0; i < s.frames.size(); ++i) {
            const auto [width, height] = c.header(i);
            // Feeds the single frame [i, i + 1) so that it can carry its own header size, while
            // its number and timestamp still follow its index.
            feed(s, c.codec, i, i + 1, width, height);
        }
        drain();
        std::string name = c.file;
        expectPictures(name.substr(0, name.rfind('.')), 0, s.frames.size() - 3);
        EXPECT_EQ(counter.opens, 1);
    }
}

// A stream that really changes its size reopens at its parameter set; the
// old decoder first gives out what it still holds: no picture is lost.
TEST_F(Pipeline, AStreamOfAnotherSizeReopensAtItsParameterSet) {
    OpenCounter counter;
    Stream first = decode_test::loadStream("h264_main_b.264");
    Stream second = decode_test::loadStream("h264_baseline.264");
    // Both streams are announced as 176 × 100, though this one is coded as 320 × 240. The change
    // of size is therefore visible only in the stream data.
    feed(first, 1, 0, first.frames.size(), 176, 100);
    drain();
    feed(second, 1, 0, second.frames.size(), 176, 100);
    // Flushes only the second stream. Pictures held from the first one have to come out when the
    // decoder is reopened.
    player.endOfStream();
    drain();
    std::vector<std::string> expected = decode_test::loadMd5("h264_main_b");
    const std::vector<std::string> then = decode_test::loadMd5("h264_baseline");
    expected.insert(expected.end(), then.begin(), then.end());
    // Comparing whole vectors checks count and order too: the first stream's pictures must all
    // arrive before those of the second.
    EXPECT_EQ(received.md5, expected);
    ASSERT_FALSE(received.info.empty());
    EXPECT_EQ(received.info.front().width, 320);
    EXPECT_EQ(received.info.back().width, 176);
    EXPECT_EQ(counter.opens, 2);
}

TEST_F(Pipeline, CloseAndOpenDecodesTheSameStreamAgain) {
    Stream s = decode_test::loadStream("h265_main.265");
    for (int round = 0; round < 2; ++round) {
        // Cleared in each round, so the second has to deliver its own pictures from the start of
        // the list.
        received = Received{};
        feed(s, 7, 0, s.frames.size(), 200, 120);
        drain();
        expectPictures("h265_main", 0, s.frames.size() - 3);
        player.close();
        player.open();
        player.setDecodeCallBack(reinterpret_cast<void*>(0x1234), onDecode, &received);
    }
}

TEST_F(Pipeline, MjpegPicturesGoToThePlainCallbackWithMilliseconds) {
    Stream s = decode_test::loadStream("mjpeg_444.mjpeg");
    for (size_t i = 0; i < s.frames.size(); ++i) {
        MediaFrame f;
        videoFrame(f, s.data(s.frames[i]), s.frames[i].size, 2, true, 0,
                   1000000000 + static_cast<int64_t>(i) * 40000, 96, 64, 25);
        player.inputFrame(&f);
    }
    drain();
    ASSERT_EQ(received.info.size(), s.frames.size());
    for (size_t i = 0; i < s.frames.size(); ++i) {
        // Timestamps go in as microseconds and come out divided by 1000: frame 1 has 1000040000
        // and reports 1000040.
        EXPECT_EQ(received.info[i].time, 1000000 + static_cast<int>(i) * 40);
        EXPECT_EQ(received.info[i].pictureFormat, 8);
        EXPECT_EQ(received.info[i].width, 96);
        // The length covers one row more than the picture's 64: 96 × 65 × 3 = 18720 bytes, against
        // 18432 for 64 rows.
        EXPECT_EQ(received.lengths[i], 96 * 65 * 3);
    }
    // The fixture registered the extended callback as well, but these pictures must not reach it.
    EXPECT_EQ(received.extended, 0);
}

TEST_F(Pipeline, UnknownCodecsAreDroppedUndecoded) {
    const uint8_t data[] = {1, 2, 3, 4};
    MediaFrame f;
    videoFrame(f, data, sizeof data, 3, true, 1, 0);
    player.inputFrame(&f);
    // The frame leaves the queue even though it is not decoded. Loops that pop until the queue is
    // empty rely on this.
    EXPECT_FALSE(player.decodeOneFrame());
    EXPECT_TRUE(player.isQueueEmpty());
    EXPECT_TRUE(received.md5.empty());
}

TEST_F(Pipeline, ALaggingLivePlayerDrawsEveryOtherPicture) {
    Stream s = decode_test::loadStream("h264_baseline.264");
    player.setLivePlayFlag(true);
    // Has to follow setLivePlayFlag, which sets a capacity of its own and would replace this one.
    player.setQueueCapacity(100);
    player.setMaxDelayTime(0);
    feed(s, 1, 0, 8, 176, 100);
    std::vector<bool> drawn;
    while (!player.isQueueEmpty()) {
        drawn.push_back(player.decodeOneFrame());
    }
    // Queued after each pop: 7 6 5 4 3 2 1 0. Above five, every other one.
    const std::vector<bool> expected = {true, false, true, true, true, true, true, true};
    EXPECT_EQ(drawn, expected);
}

TEST_F(Pipeline, StopKeepsOnlyTheExtendedCallback) {
    Stream s = decode_test::loadStream("h264_baseline.264");
    feed(s, 1, 0, 2, 176, 100);
    drain();
    ASSERT_EQ(received.md5.size(), 2u);
    player.stop();
    EXPECT_EQ(player.getCurrentTimestamp(), -1);
    // Stopping clears the draw function on the render exactly once.
    EXPECT_EQ(render->drawFuncClears, 1);
    feed(s, 1, 0, 2, 176, 100);  // a key frame first: the stop armed the drop
    drain();
    EXPECT_EQ(received.md5.size(), 2u);
    // Two calls before the stop and two after it, while the plain callback stays at its first two.
    EXPECT_EQ(received.extended, 4);
}

TEST(DecodeCallbacks, PacksPlanarRowsWithoutTheirPadding) {
    // 720 × 576 with a luma stride of 768.
    std::vector<uint8_t> y(768 * 576), u(384 * 288), v(384 * 288);
    for (size_t i = 0; i < y.size(); ++i) {
        // Visible samples stay below 200, so 0xEE can only come from the padding. As 768 is no
        // multiple of 200, neighbouring rows start differently (0, then 168), and a copy from the
        // wrong row shows up.
        y[i] = static_cast<uint8_t>((i % 768) < 720 ? i % 200 : 0xEE);
    }
    std::fill(u.begin(), u.end(), 0x11);
    std::fill(v.begin(), v.end(), 0x22);
    for (size_t i = 0; i < u.size(); i += 384) {
        // Chroma rows have 360 visible samples and 24 of padding in a stride of 384.
        std::fill(u.begin() + i + 360, u.begin() + i + 384, 0xEE);
        std::fill(v.begin() + i + 360, v.begin() + i + 384, 0xEE);
    }
    DecodedPicture picture;
    picture.planes[0] = y.data();
    picture.planes[1] = u.data();
    picture.planes[2] = v.data();
    picture.strides[0] = 768;
    picture.strides[1] = picture.strides[2] = 384;
    picture.format = picture_format::kPlanarYuv420;
    // Static because the callback is a plain function pointer: the lambda may not capture, but it
    // can use a static.
    static std::vector<uint8_t> packed;
    DecodeCallbacks callbacks;
    callbacks.setDecodeCallBack(
        nullptr,
        [](void*, const uint8_t* buffer, int length, const DecodeFrameInfo* info, void*) {
            packed.assign(buffer, buffer + length);
            // 1234567 microseconds divided by 1000, with the fraction dropped.
            EXPECT_EQ(info->time, 1234);
            EXPECT_EQ(info->pictureFormat, 5);
            EXPECT_EQ(info->frameRate, 25);
        },
        nullptr);
    MediaFrameInfo frame;
    frame.rate = 25;
    frame.timestamp = 1234567;
    callbacks.fire(picture, 720, 576, frame);
    // 720 × 576 luma bytes plus two chroma planes of 360 × 288: 414720 + 2 × 103680 = 622080.
    ASSERT_EQ(packed.size(), 622080u);
    for (int row = 0; row < 576; ++row) {
        // The first and last visible columns of each row are enough to show a wrong stride or a
        // shifted row.
        ASSERT_EQ(packed[row * 720 + 719], y[row * 768 + 719]) << row;
        ASSERT_EQ(packed[row * 720], y[row * 768]) << row;
    }
    EXPECT_EQ(std::count(packed.begin(), packed.end(), 0xEE), 0);
    // The first chroma plane begins right after the luma at 414720, and the second 103680 bytes
    // later at 518400.
    EXPECT_EQ(std::count(packed.begin() + 414720, packed.begin() + 518400, 0x11), 103680);
    EXPECT_EQ(std::count(packed.begin() + 518400, packed.end(), 0x22), 103680);
}

TEST(DecodeCallbacks, TwoPlanePicturesKeepTheirInterleavedChroma) {
    std::vector<uint8_t> y(64 * 32, 0x40), uv(64 * 16);
    for (size_t i = 0; i < uv.size(); ++i) {
        // The two chroma values differ, so splitting or swapping the interleaved pairs would
        // change the packed bytes.
        uv[i] = i % 2 ? 0x80 : 0x90;
    }
    DecodedPicture picture;
    picture.planes[0] = y.data();
    picture.planes[1] = uv.data();
    picture.strides[0] = 64;
    picture.strides[1] = 64;
    picture.format = picture_format::kNv12;
    static std::vector<uint8_t> packed;
    static int thirdStride = -1;
    // Starts as a non-null value, as thirdStride starts at -1, so the checks fail if the extended
    // callback never runs.
    static const uint8_t* thirdPlane = reinterpret_cast<const uint8_t*>(1);
    DecodeCallbacks callbacks;
    callbacks.setDecodeCallBack(
        nullptr,
        [](void*, const uint8_t* buffer, int length, const DecodeFrameInfo*, void*) {
            packed.assign(buffer, buffer + length);
        },
        nullptr);
    callbacks.setDecodeCallBackEx(
        nullptr,
        [](void*, uint8_t* const* planes, const int* strides, const DecodeFrameInfo* info, void*) {
            thirdStride = strides[2];
            thirdPlane = planes[2];
            // The reported format is 5 for this layout too, the same as for planar pictures.
            EXPECT_EQ(info->pictureFormat, 5);
        },
        nullptr);
    const MediaFrameInfo frame;
    callbacks.fire(picture, 64, 32, frame);
    ASSERT_EQ(packed.size(), 64u * 32 * 3 / 2);
    EXPECT_TRUE(std::equal(uv.begin(), uv.end(), packed.begin() + 64 * 32));
    EXPECT_EQ(thirdStride, 0);
    EXPECT_EQ(thirdPlane, nullptr);
    callbacks.clearDecodeFunction();
    // Emptied first, so that any bytes found after the second fire could only come from a callback
    // that survived the clear.
    packed.clear();
    callbacks.fire(picture, 64, 32, frame);
    EXPECT_TRUE(packed.empty());
}

}  // namespace
