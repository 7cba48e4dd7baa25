/*
 * Checks the arithmetic that picks which part of a picture is shown, with exact rectangles. The
 * Zoom fixture first draws a 640 × 480 picture, because a selection needs a known picture size.
 * After that the tests zoom, select or move and read the outcome through published, or through
 * sourceFor, which also adapts the rectangle when the picture size changes.
 */
#include <gtest/gtest.h>

#include "player/decode/fit_rect.h"
#include "player/decode/video_zoom.h"

namespace {

PictureRect published(const VideoZoom& zoom) {
    PictureRect r;
    zoom.getZoomPicRect(&r.left, &r.top, &r.right, &r.bottom);
    return r;
}

// A zoom that has drawn one 640 × 480 picture 1:1.
class Zoom : public testing::Test {
protected:
    Zoom() { EXPECT_EQ(draw(), (PictureRect{0, 0, 640, 480})); }
    PictureRect draw(int w = 640, int h = 480) {
        return zoom.sourceFor(w, h, PictureRect{0, 0, 640, 480});
    }

    VideoZoom zoom;
};

TEST(FitRectAround, SmallestRectangleOfTheRatioAroundTheSelection) {
    // The ratio is height over width. A 10 × 10 selection at 0.75 needs a width of 13, and the 3
    // extra columns go to both sides: 99 to 112. A 40 × 10 one grows to a height of 30 and is
    // pushed down from -10 to 0.
    struct Case {
        PictureRect inner;
        double ratio;
        PictureRect fitted;
    } cases[] = {
        {{100, 100, 110, 110}, 0.75, {99, 100, 112, 110}},
        {{0, 0, 40, 10}, 0.75, {0, 0, 40, 30}},  // kept at the top edge
        {{0, 0, 640, 480}, 0.75, {0, 0, 640, 480}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fitRectAround(c.inner, c.ratio), c.fitted) << c.inner.left << "," << c.inner.top;
    }
}

TEST_F(Zoom, StepsInAndBackOut) {
    EXPECT_EQ(zoom.zoomInVideo(), 0);
    // A step in cuts a tenth off each side: 64 of 640 and 48 of 480.
    EXPECT_EQ(published(zoom), (PictureRect{64, 48, 576, 432}));
    EXPECT_EQ(draw(), (PictureRect{64, 48, 576, 432}));
    EXPECT_EQ(zoom.zoomOutVideo(), 0);
    // A step out adds a tenth of the current size, 51 of 512, so it does not undo a step in
    // exactly. The second one reaches the whole picture and says so with 1.
    EXPECT_EQ(published(zoom), (PictureRect{12, 9, 626, 470}));
    EXPECT_EQ(zoom.zoomOutVideo(), 1);
    EXPECT_EQ(published(zoom), (PictureRect{0, 0, 640, 480}));
    zoom.restoreVideo();
    EXPECT_EQ(draw(), (PictureRect{0, 0, 640, 480}));
}

TEST_F(Zoom, StopsBeforeTheRectangleGetsTooSmall) {
    // Unlimited steps of 0.8 would shrink 640 to less than a pixel; the calls still answer 0 once
    // the limit holds.
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(zoom.zoomInVideo(), 0);
    }
    const PictureRect r = published(zoom);
    EXPECT_GT(r.width(), 20);
    EXPECT_GT(r.height(), 20);
    EXPECT_LT(r.width(), 40);
}

TEST_F(Zoom, SelectionsAreCheckedAndFitted) {
    EXPECT_EQ(zoom.zoomInVideoEx(100, 100, 10, 10), -58);
    EXPECT_EQ(zoom.zoomInVideoEx(100, 100, 0, 50), -58);
    // 200 × 150 already has the picture's shape, so fitting leaves it alone.
    EXPECT_EQ(zoom.zoomInVideoEx(100, 100, 200, 150), 0);
    EXPECT_EQ(published(zoom), (PictureRect{100, 100, 300, 250}));
    // Zooming in again stays inside the selection's anchor, zooming out
    // returns to it before the whole picture.
    EXPECT_EQ(zoom.zoomInVideo(), 0);
    EXPECT_EQ(published(zoom), (PictureRect{120, 115, 280, 235}));
    EXPECT_EQ(zoom.zoomOutVideo(), 0);
    EXPECT_EQ(published(zoom), (PictureRect{104, 103, 296, 247}));
    EXPECT_EQ(zoom.zoomOutVideo(), 0);
    // Another tenth would pass the selection, so the step ends there; the answer is 0 because this
    // is not yet the whole picture.
    EXPECT_EQ(published(zoom), (PictureRect{100, 100, 300, 250}));
}

TEST(ZoomBeforeAPicture, SelectionsAnswerNoPicture) {
    VideoZoom zoom;
    EXPECT_EQ(zoom.zoomInVideoEx(0, 0, 100, 100), -56);
    EXPECT_EQ(zoom.zoomInVideo(), 0);
    EXPECT_EQ(published(zoom), (PictureRect{0, 0, 0, 0}));
}

TEST_F(Zoom, MovesStopAtThePictureEdges) {
    // The cases show 0 as up, 1 as right, 2 as down and 3 as left. At an edge the step is cut
    // short and the size kept: from 500 to 600 a move of 100 ends at 540 to 640.
    struct Case {
        int direction;
        int step;
        PictureRect from;
        PictureRect to;
    } cases[] = {
        {1, 100, {500, 0, 600, 100}, {540, 0, 640, 100}},
        {1, 10, {500, 0, 600, 100}, {510, 0, 610, 100}},
        {3, 100, {50, 0, 150, 100}, {0, 0, 100, 100}},
        {0, 100, {0, 50, 100, 150}, {0, 0, 100, 100}},
        {0, 10, {0, 50, 100, 150}, {0, 40, 100, 140}},
        {2, 100, {0, 400, 100, 450}, {0, 430, 100, 480}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zoom.setZoomPicRect(&c.from.left, &c.from.top, &c.from.right, &c.from.bottom), 1);
        EXPECT_EQ(zoom.moveZoomRect(&c.direction, c.step), 0);
        EXPECT_EQ(published(zoom), c.to) << c.direction << " by " << c.step;
    }
    const int bad = 4;
    EXPECT_EQ(zoom.moveZoomRect(&bad, 10), -58);
    EXPECT_EQ(zoom.moveZoomRect(nullptr, 10), -58);
}

TEST_F(Zoom, APictureSizeChangeKeepsTheSamePartInView) {
    ASSERT_EQ(zoom.zoomInVideoEx(320, 240, 320, 240), 0);
    EXPECT_EQ(draw(), (PictureRect{320, 240, 640, 480}));
    // Twice the size: the same quarter of the picture.
    EXPECT_EQ(draw(1280, 960), (PictureRect{640, 480, 1280, 960}));
    EXPECT_EQ(published(zoom), (PictureRect{640, 480, 1280, 960}));
    // Drawing the same size again must not scale the rectangle a second time.
    EXPECT_EQ(draw(1280, 960), (PictureRect{640, 480, 1280, 960}));
}

}  // namespace
