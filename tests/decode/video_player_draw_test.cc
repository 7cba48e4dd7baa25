/*
 * Follows decoded pictures to a fake renderer that records each open and draw. Tests queue frames
 * with input and call step, which decodes and draws on the test's own thread because the pool has
 * none. The player opens the renderer for the first picture and again when it finds it closed; an
 * invalid pixel format answer, scripted through openAnswers or drawAnswers, makes it use RGB from
 * then on. The recorded lists keep growing through a test, so later counts depend on earlier
 * steps.
 */
#include <gtest/gtest.h>

#include <memory>

#include "player/decode/decoder_thread_pool.h"
#include "player/decode/fit_rect.h"
#include "player/decode/h264_video_player.h"
#include "player/engine/player_result.h"
#include "tests/decode/decode_fixtures.h"
#include "tests/decode/player_fakes.h"

namespace {

using decode_test::FakeRender;
using decode_test::FakeWindow;
using decode_test::Stream;
using decode_test::videoFrame;

// The ratio is height over width, and fractions are cut. At 100 / 176 the full 640 width gives a
// height of 363, so the top is (480 - 363) / 2 = 58 and the bottom 421. In the 400 × 200 rectangle
// the height limits: 200 / 0.75 gives 266, and the left edge is 10 + 67 = 77.
TEST(FitRectInside, CentresTheLargestRectangleOfTheRatio) {
    struct Case {
        PictureRect outer;
        double ratio;
        PictureRect fitted;
    } cases[] = {
        {{0, 0, 640, 480}, 0.75, {0, 0, 640, 480}},
        {{0, 0, 640, 480}, 100.0 / 176, {0, 58, 640, 421}},
        {{10, 20, 410, 220}, 0.75, {77, 20, 343, 220}},
        {{0, 0, 100, 100}, 2.0, {25, 0, 75, 100}},
        {{0, 0, 0, 0}, 0.75, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fitRectInside(c.outer, c.ratio), c.fitted)
            << c.outer.left << "," << c.outer.top << "," << c.outer.right << "," << c.outer.bottom;
    }
}

// The player owns the renderer; render is a plain pointer for looking into it, valid only while
// player lives. It is declared before player because the constructor hands it on.
class Drawing : public testing::Test {
protected:
    Drawing() : render(new FakeRender), player(std::unique_ptr<IVideoRender>(render), &pool) {
        player.open();
        player.setQueueCapacity(100);
        player.setUseTimestampForVideo(false);
        player.setDisplayWindow(&window, 0, 0, 640, 480);
        h264 = decode_test::loadStream("h264_baseline.264");
    }

    // Frame numbers are the index plus one. A failed assertion here ends only this helper, not the
    // calling test.
    void input(const Stream& s, size_t i, int codec = 1, int w = 176, int h = 100) {
        MediaFrame f;
        videoFrame(f, s.data(s.frames[i]), s.frames[i].size, codec, s.frames[i].key,
                   static_cast<uint32_t>(i + 1), 0, w, h);
        ASSERT_EQ(player.inputFrame(&f), 0);
    }
    // One pass's work for this player: pop, decode, draw.
    int step() { return player.decodeOneFrame() ? player.playOneFrame() : 1; }

    DecoderThreadPool pool{0};
    FakeWindow window;
    FakeRender* render;
    H264VideoPlayer player;
    Stream h264;
};

TEST_F(Drawing, YuvPicturesGoToTheRendererUnconverted) {
    input(h264, 0);
    input(h264, 1);
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(step(), 0);
    ASSERT_EQ(render->opens.size(), 1u);  // same size, codec and format: opened once
    EXPECT_TRUE(render->opens[0].yuv);
    EXPECT_EQ(render->opens[0].width, 176);
    EXPECT_EQ(render->opens[0].format, 11);
    ASSERT_EQ(render->draws.size(), 2u);
    EXPECT_NE(render->draws[0].yuv, nullptr);
    EXPECT_EQ(render->draws[0].packed, nullptr);
    EXPECT_EQ(render->draws[0].source, (PictureRect{0, 0, 176, 100}));
    EXPECT_EQ(render->draws[0].destination, (PictureRect{0, 58, 640, 421}));
    EXPECT_GE(window.repaints, 2);  // at the renderer's open and the first draw

    player.setStretchMode(true);
    input(h264, 2);
    step();
    EXPECT_EQ(render->draws.back().destination, (PictureRect{0, 0, 640, 480}));
}

TEST_F(Drawing, RefusedYuvSurfacesSwitchToRgbForGood) {
    // Only the first open is refused. The second follows within the same step, so the picture that
    // met the refusal is still drawn.
    render->openAnswers = {IVideoRender::kInvalidPixelFormat};
    input(h264, 0);
    input(h264, 1);
    EXPECT_EQ(step(), 0);
    ASSERT_EQ(render->opens.size(), 2u);
    EXPECT_TRUE(render->opens[0].yuv);
    EXPECT_FALSE(render->opens[1].yuv);
    ASSERT_EQ(render->draws.size(), 1u);
    EXPECT_EQ(render->draws[0].yuv, nullptr);
    ASSERT_NE(render->draws[0].packed, nullptr);
    // BGRA from libswscale: opaque, and not a blank buffer.
    const auto& px = render->draws[0].firstBytes;
    EXPECT_EQ(px[3], 255);
    EXPECT_EQ(px[7], 255);
    EXPECT_NE(px[0] | px[1] | px[2], 0);
    render->close();  // the next picture reopens: RGB again
    step();
    EXPECT_FALSE(render->opens.back().yuv);
}

TEST_F(Drawing, RendererFailuresAreReportedAndFailedDrawsReopen) {
    // A failure other than the pixel format one gets no second try in the same step; the next
    // picture tries again.
    render->openAnswers = {1};
    input(h264, 0);
    EXPECT_EQ(step(), OLV_PLAYER_RENDERER_NOT_OPENED);
    EXPECT_TRUE(render->draws.empty());

    input(h264, 1);
    // The step still returns 0, although the one recorded draw is the refused one: the reopened
    // renderer serves later pictures.
    render->drawAnswers = {IVideoRender::kInvalidPixelFormat};
    EXPECT_EQ(step(), 0);
    ASSERT_EQ(render->opens.size(), 3u);  // failed, then opened, then reopened after the draw
    EXPECT_FALSE(render->opens[2].yuv);   // the failed draw set the fallback
    EXPECT_EQ(render->draws.size(), 1u);  // not drawn again in that call
}

TEST_F(Drawing, NothingIsDrawnWithoutAWindowOrAPlace) {
    // Never given a window, so it has nowhere to draw, which playOneFrame does not count as an
    // error.
    H264VideoPlayer bare(std::unique_ptr<IVideoRender>(new FakeRender), &pool);
    bare.open();
    bare.setUseTimestampForVideo(false);
    MediaFrame f;
    videoFrame(f, h264.data(h264.frames[0]), h264.frames[0].size, 1, true, 1, 0);
    bare.inputFrame(&f);
    ASSERT_TRUE(bare.decodeOneFrame());
    EXPECT_EQ(bare.playOneFrame(), 0);

    player.setDisplayRect(0, 0, 0, 0);
    input(h264, 0);
    step();
    EXPECT_EQ(render->opens.size(), 1u);
    EXPECT_TRUE(render->draws.empty());

    // The place now comes from the window's client area at draw time, not from the empty rectangle
    // set above. A negative edge there, as tried next, also stops the draw.
    player.setAutoResizeFlag(true);
    window.client = {0, 0, 320, 240};
    input(h264, 1);
    step();
    ASSERT_EQ(render->draws.size(), 1u);
    EXPECT_EQ(render->draws[0].destination, (PictureRect{0, 29, 320, 210}));
    window.client = {-5, 0, 320, 240};
    input(h264, 2);
    step();
    EXPECT_EQ(render->draws.size(), 1u);

    // A usable place is restored first, so that only the disabled drawing can explain the missing
    // draw.
    player.setAutoResizeFlag(false);
    player.setDisplayRect(0, 0, 640, 480);
    player.setDrawEnable(false);
    input(h264, 3);
    step();
    EXPECT_EQ(render->draws.size(), 1u);
}

TEST_F(Drawing, MjpegIsConvertedFromRgb) {
    Stream jpeg = decode_test::loadStream("mjpeg_444.mjpeg");
    input(jpeg, 0, 2, 96, 64);
    EXPECT_EQ(step(), 0);
    ASSERT_EQ(render->opens.size(), 1u);
    EXPECT_FALSE(render->opens[0].yuv);
    EXPECT_EQ(render->opens[0].format, 0);
    ASSERT_EQ(render->draws.size(), 1u);
    ASSERT_NE(render->draws[0].packed, nullptr);
    EXPECT_EQ(render->draws[0].firstBytes[3], 255);
}

TEST_F(Drawing, TheZoomedPartIsWhatTheRendererShows) {
    input(h264, 0);
    step();
    ASSERT_EQ(player.zoom().zoomInVideo(), 0);
    input(h264, 1);
    step();
    // A zoom shows up as the source rectangle of the next picture drawn, while the picture itself
    // keeps its size.
    PictureRect zoomed;
    player.zoom().getZoomPicRect(&zoomed.left, &zoomed.top, &zoomed.right, &zoomed.bottom);
    ASSERT_EQ(render->draws.size(), 2u);
    EXPECT_EQ(render->draws[1].source, zoomed);
    EXPECT_LT(zoomed.width(), 176);
    player.zoom().restoreVideo();
    input(h264, 2);
    step();
    EXPECT_EQ(render->draws[2].source, (PictureRect{0, 0, 176, 100}));
}

TEST_F(Drawing, ColourValuesActOnMjpegPicturesOnlyAfterTheFallback) {
    Stream jpeg = decode_test::loadStream("mjpeg_444.mjpeg");
    // Set before the first draw, which comes out unchanged all the same: the value waits for the
    // fallback.
    player.color().set(ColorValue::kBrightness, 25);  // halves each channel
    input(jpeg, 0, 2, 96, 64);
    step();
    ASSERT_EQ(render->draws.size(), 1u);
    // A copy, so that it stays good while the list of draws grows.
    const std::vector<uint8_t> asDecoded = render->draws[0].firstBytes;

    render->openAnswers = {IVideoRender::kInvalidPixelFormat};
    render->close();  // the next picture reopens and meets the refusal
    input(jpeg, 0, 2, 96, 64);
    step();
    ASSERT_EQ(player.color().stored().brightness, 50);
    ASSERT_EQ(render->draws.size(), 2u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(render->draws[1].firstBytes[c], asDecoded[c] / 2) << c;
    }
}

TEST_F(Drawing, PausedPlayersRedrawTheirLastPictureAndStepsDrawOne) {
    input(h264, 0);
    input(h264, 1);
    step();
    player.pause();
    EXPECT_FALSE(render->drawEnabled);
    // Draws although the pause has turned the renderer's drawing off, and hands over the same
    // picture, as the equal pointers show.
    player.redrawPaused();
    ASSERT_EQ(render->draws.size(), 2u);
    EXPECT_EQ(render->draws[1].yuv, render->draws[0].yuv);
    EXPECT_TRUE(render->draws[0].callbackOn);
    EXPECT_FALSE(render->draws[1].callbackOn) << "a paused redraw runs no draw callback";

    player.play();
    EXPECT_TRUE(render->drawEnabled);
    // Called during play, a step also pauses. It takes the second queued frame, hence number 2.
    player.stepOneFrame();
    EXPECT_TRUE(player.isPaused());
    EXPECT_EQ(render->draws.size(), 3u);
    EXPECT_EQ(player.getCurrentFrameNumber(), 2);
    player.stepOneFrame();  // nothing queued: the current picture again
    EXPECT_EQ(render->draws.size(), 4u);
    // A step draws as play does, callback and all; the pause holds after it.
    EXPECT_TRUE(render->draws[2].callbackOn);
    EXPECT_TRUE(render->draws[3].callbackOn);
    EXPECT_FALSE(render->drawEnabled);
    player.redrawPaused();
    ASSERT_EQ(render->draws.size(), 5u);
    EXPECT_FALSE(render->draws[4].callbackOn);
}

TEST_F(Drawing, CloseReleasesTheRenderer) {
    input(h264, 0);
    step();
    // Shuts the renderer but keeps the object, so render can still be read below.
    player.close();
    EXPECT_FALSE(render->opened);
    EXPECT_GE(render->drawFuncClears, 1);
    player.redrawPaused();
    EXPECT_EQ(render->draws.size(), 1u);
}

}  // namespace
