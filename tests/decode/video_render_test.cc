/*
 * Draws flat test pictures through a VideoRenderHolder into a headless window and reads the
 * window's pixels back. The Render fixture joins a TestWindow, a holder and a red picture; its
 * window hands out a FakePresenter that really presents unless a test has scripted an answer or
 * taken the presenter away. On that base the tests check opening, the retry delay, the fallback
 * path, draw callbacks and, with a second window, overlay surfaces. A holder must be opened before
 * it draws, and the mode chosen at open decides whether it takes YUV planes or packed pixels. The
 * last test runs decoded H.264 through a VideoPlayer and compares the window with ffmpeg's output.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/display/backend.h"
#include "platform/gdi/draw_context.h"
#include "player/decode/decoder_thread_pool.h"
#include "player/decode/video_player.h"
#include "player/decode/video_render_holder.h"
#include "tests/decode/decode_fixtures.h"
#include "tests/decode/player_fakes.h"
#include "tests/support/files.h"

namespace {

using decode_test::ManualClockScope;
using platform::Point;
using platform::Rect;
using platform::display::PresentResult;
using platform::display::ScaleFilter;
using platform::display::Surface;

// The picture has the 4:3 shape of the 320 × 240 test window, so filling the window stretches it
// exactly fivefold both ways.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr uint32_t kRed = 0xff0000;

// Presents into a real (headless) window, or fails on command.
class FakePresenter : public platform::display::Presenter {
public:
    explicit FakePresenter(std::shared_ptr<platform::display::Window> window)
        : Presenter(std::move(window)) {}
    // Scripted answers are used up from the front, one per call, and leave the window as it was.
    // Once the list is empty the real presenter draws again, so a test can fail one draw and let
    // the next succeed.
    PresentResult Present(const Surface& picture, const Rect& source, const Rect& dest,
                          ScaleFilter filter) override {
        // Counted before the script is looked at, so a count of zero proves that a draw was
        // refused before it got here.
        ++presents;
        if (!answers.empty()) {
            const PresentResult answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        }
        return Presenter::Present(picture, source, dest, filter);
    }

    std::vector<PresentResult> answers;
    int presents = 0;
};

// A window with a fixed 320 × 240 client area whose pixels can be read back. Clearing hasPresenter
// makes it a window that cannot show pictures, and setting it again brings the same presenter
// back.
class TestWindow : public VideoWindow {
public:
    TestWindow()
        : frame(platform::display::MakeHeadlessBackend()->CreateTopLevel(
              Rect{0, 0, 320, 240}, platform::display::WindowFrameStyle::kBorderless)),
          fake(std::make_shared<FakePresenter>(frame)) {}
    bool clientRect(PictureRect* rect) override {
        *rect = {0, 0, 320, 240};
        return true;
    }
    void repaint() override {}
    std::shared_ptr<platform::display::Presenter> presenter() override {
        return hasPresenter ? fake : nullptr;
    }
    // Reads the frame under its lock; the result is 0xRRGGBB, as kRed is written.
    uint32_t pixel(int x, int y) {
        auto locked = frame->LockFrame();
        return locked.surface().PixelAt(Point{x, y});
    }

    // Must stay declared before fake: members are initialised in the order of their declaration,
    // and fake is built from this window.
    std::shared_ptr<platform::display::Window> frame;
    std::shared_ptr<FakePresenter> fake;
    bool hasPresenter = true;
};

// A flat red picture: packed BGRX, or YUV planes.
struct RedPicture {
    // Y 81, U 90, V 240 is pure red in limited-range BT.601 and converts to about (254, 0, 0). The
    // quarter-size chroma planes hold 32 × 24 = 768 samples each.
    RedPicture()
        : packed(kWidth * kHeight * 4),
          y(kWidth * kHeight, 81),
          u(kWidth * kHeight / 4, 90),
          v(kWidth * kHeight / 4, 240) {
        for (size_t i = 0; i < packed.size(); i += 4) {
            // Byte 2 of a BGRX pixel is red; the others stay zero from the vector's
            // initialisation, which gives exactly kRed.
            packed[i + 2] = 0xff;
        }
        // The planes point into this object's own vectors, so a copy of a RedPicture would still
        // refer to the original's pixels.
        yuv.planes[0] = y.data();
        yuv.planes[1] = u.data();
        yuv.planes[2] = v.data();
        yuv.strides[0] = kWidth;
        yuv.strides[1] = yuv.strides[2] = kWidth / 2;
        yuv.format = picture_format::kPlanarYuv420;
    }
    std::vector<uint8_t> packed, y, u, v;
    DecodedPicture yuv;
};

// Compares the three colour bytes one by one and ignores the top byte. With the default tolerance
// 0xfe0000 passes for 0xff0000, while a difference of 9 in a single channel is enough to fail.
bool near(uint32_t a, uint32_t b, int tolerance = 8) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xff) -
                     static_cast<int>((b >> shift) & 0xff)) > tolerance) {
            return false;
        }
    }
    return true;
}

class Render : public testing::Test {
protected:
    // Draws the red picture in the form asked for. The source rectangle is always the full 64 ×
    // 48, while w and h are the size claimed for the picture, so a test can claim a wrong one.
    int draw(bool yuv, PictureRect dest = {0, 0, 320, 240}, int w = kWidth, int h = kHeight) {
        RenderPicture p;
        if (yuv) {
            p.yuv = &red.yuv;
        } else {
            p.packed = red.packed.data();
        }
        return holder.draw(p, &window, w, h, {0, 0, kWidth, kHeight}, dest);
    }

    // Declared before the holder and so destroyed after it, which keeps the window alive for as
    // long as the holder may refer to it.
    TestWindow window;
    VideoRenderHolder holder;
    RedPicture red;
};

TEST_F(Render, YuvAndPackedPicturesReachTheWindowStretched) {
    ASSERT_EQ(holder.open(&window, kWidth, kHeight, true, 11), 0);
    EXPECT_TRUE(holder.isOpened());
    // The mode shows in these two answers: 2 and 3 bytes after opening for YUV, 1 and 4 bytes
    // after opening for packed pixels.
    EXPECT_EQ(holder.getImageFormat(), 2);
    EXPECT_EQ(holder.getBytesPerPixel(), 3);
    // Ready at once: the first draw after a successful open succeeds.
    ASSERT_EQ(draw(true, {10, 20, 138, 116}), 0);
    // Right and bottom are exclusive: the 128 × 96 target ends at pixel (137, 115), and (138, 116)
    // stays black. The colour is compared with near because the YUV conversion rounds.
    EXPECT_TRUE(near(window.pixel(10, 20), kRed)) << std::hex << window.pixel(10, 20);
    EXPECT_TRUE(near(window.pixel(137, 115), kRed));
    EXPECT_EQ(window.pixel(138, 116), 0u);
    EXPECT_EQ(window.pixel(9, 19), 0u);

    holder.close();
    EXPECT_FALSE(holder.isOpened());
    ASSERT_EQ(holder.open(&window, kWidth, kHeight, false, 11), 0);
    EXPECT_EQ(holder.getImageFormat(), 1);
    EXPECT_EQ(holder.getBytesPerPixel(), 4);
    ASSERT_EQ(draw(false, {200, 0, 320, 90}), 0);
    // Packed pixels go through no colour conversion, and stretching a flat colour leaves it
    // unchanged, so the match must be exact.
    EXPECT_EQ(window.pixel(250, 50), kRed);
}

TEST_F(Render, ThePictureMustHaveTheSizeItWasOpenedFor) {
    ASSERT_EQ(holder.open(&window, kWidth, kHeight, true, 11), 0);
    // A claimed width of 128 against the 64 it was opened for is refused before the presenter is
    // asked.
    EXPECT_EQ(draw(true, {0, 0, 320, 240}, kWidth * 2, kHeight), 1);
    EXPECT_EQ(window.fake->presents, 0);
    // A picture with neither packed pixels nor planes is refused, with a window as well as without
    // one.
    EXPECT_EQ(holder.draw(RenderPicture{}, &window, kWidth, kHeight, {0, 0, kWidth, kHeight},
                          {0, 0, 320, 240}),
              1);
    EXPECT_EQ(holder.draw(RenderPicture{}, nullptr, kWidth, kHeight, {0, 0, kWidth, kHeight},
                          {0, 0, 320, 240}),
              1);
}

// A holder that has opened successfully before treats a missing presenter as passing trouble: it
// stays on its main path but turns down opens for a while. The manual clock makes the limit exact.
TEST_F(Render, APresenterFailureAfterSuccessRefusesOpensForOneSecond) {
    ManualClockScope clock;
    ASSERT_EQ(holder.open(&window, kWidth, kHeight, true, 11), 0);
    holder.close();
    window.hasPresenter = false;
    EXPECT_EQ(holder.open(&window, kWidth, kHeight, true, 11), 1);
    EXPECT_FALSE(holder.isOpened());
    window.hasPresenter = true;
    clock.advanceMs(999);
    // The presenter is back, yet 999 ms after the failure the open is still refused; one more
    // millisecond completes the second.
    EXPECT_EQ(holder.open(&window, kWidth, kHeight, true, 11), 1);
    clock.advanceMs(1);
    EXPECT_EQ(holder.open(&window, kWidth, kHeight, true, 11), 0);
    EXPECT_FALSE(holder.render().usesFallback());
}

// Unlike the test above, no open has succeeded yet when the presenter is missing, and that decides
// for the fallback path. The choice outlasts the presenter's return and a later close.
TEST_F(Render, TheFirstPresenterFailureSelectsTheFallbackForGood) {
    int calls = 0;
    holder.setDrawFunc(
        &calls, [](void* c, platform::gdi::DrawContext*, void*) { ++*static_cast<int*>(c); },
        nullptr, false);
    window.hasPresenter = false;
    // This open fails with a code of its own, and only the next one, for packed pictures, succeeds
    // on the fallback path.
    EXPECT_EQ(holder.open(&window, kWidth, kHeight, true, 11), IVideoRender::kInvalidPixelFormat);
    EXPECT_FALSE(holder.isOpened());
    EXPECT_TRUE(holder.render().usesFallback());
    window.hasPresenter = true;
    ASSERT_EQ(holder.open(&window, kWidth, kHeight, false, 11), 0);
    EXPECT_EQ(holder.getImageFormat(), 1);
    EXPECT_EQ(holder.getBytesPerPixel(), 4);
    EXPECT_EQ(draw(true), 1);  // only packed pictures on this path
    ASSERT_EQ(draw(false), 0);
    EXPECT_EQ(window.pixel(160, 120), kRed);
    EXPECT_EQ(calls, 0);  // no draw callback on the fallback path
    // A failed present is reported; the next draw makes the bitmap again.
    window.fake->answers = {PresentResult::kNoTarget};
    // The single scripted answer is used up here, so the following draw really presents.
    EXPECT_EQ(draw(false), 1);
    EXPECT_EQ(draw(false), 0);
    holder.close();
    // On the fallback path even an open that asks for YUV succeeds, and the holder still stays
    // there.
    EXPECT_EQ(holder.open(&window, kWidth, kHeight, true, 11), 0);
    EXPECT_TRUE(holder.render().usesFallback());
}

TEST_F(Render, PresenterAnswersMapToDrawResults) {
    ASSERT_EQ(holder.open(&window, kWidth, kHeight, false, 11), 0);
    struct Case {
        PresentResult answer;
        int result;
    } cases[] = {
        {PresentResult::kPresented, 0},
        {PresentResult::kNothingVisible, 0},  // covered or hidden: skipped, no error
        {PresentResult::kNoTarget, 1},
        {PresentResult::kInvalidArguments, 1},
    };
    for (const auto& c : cases) {
        // Refilled for each case, because the draw takes the answer out of the list.
        window.fake->answers = {c.answer};
        EXPECT_EQ(draw(false), c.result) << static_cast<int>(c.answer);
    }
}

// What the callback leaves behind for the test: how often it ran and the clip box it last saw,
// which tells the coordinate system it painted in.
struct Painted {
    int calls = 0;
    Rect clip;
};

// The context is the Painted given to setDrawFunc and must outlive the registration. The box is
// always 8 × 8 in the callback's own coordinates, so its size in the window shows whether it was
// stretched with the picture.
void paintBlueBox(void* context, platform::gdi::DrawContext* dc, void*) {
    auto* painted = static_cast<Painted*>(context);
    ++painted->calls;
    painted->clip = dc->ClipBox();
    dc->FillSolidRect(Rect{0, 0, 8, 8}, platform::gdi::Rgb(0, 0, 255));
}

TEST_F(Render, TheDrawCallbackPaintsInPictureOrDisplayCoordinates) {
    Painted painted;
    ASSERT_EQ(holder.open(&window, kWidth, kHeight, false, 11), 0);
    holder.setDrawFunc(&painted, paintBlueBox, nullptr, false);
    // Picture coordinates: the 8-pixel box is stretched fivefold.
    ASSERT_EQ(draw(false, {0, 0, 320, 240}), 0);
    // 8 × 5 = 40 window pixels: (30, 30) lies in the blue box and (45, 45) beyond it.
    EXPECT_EQ(painted.calls, 1);
    EXPECT_EQ(painted.clip, (Rect{0, 0, kWidth, kHeight}));
    EXPECT_EQ(window.pixel(30, 30), 0x0000ffu);
    EXPECT_EQ(window.pixel(45, 45), kRed);

    // With the last argument true the callback paints after the stretch, in window pixels. The box
    // now ends at 8, so (7, 7) is blue and (30, 30) shows the picture.
    holder.setDrawFunc(&painted, paintBlueBox, nullptr, true);
    ASSERT_EQ(draw(false, {0, 0, 320, 240}), 0);
    EXPECT_EQ(painted.calls, 2);
    EXPECT_EQ(painted.clip, (Rect{0, 0, 320, 240}));
    EXPECT_EQ(window.pixel(7, 7), 0x0000ffu);
    EXPECT_EQ(window.pixel(30, 30), kRed);

    // Disabling only suspends the callback and the picture is still drawn, which paints over the
    // old blue box.
    holder.setDrawEnable(false);
    ASSERT_EQ(draw(false), 0);
    EXPECT_EQ(painted.calls, 2);
    EXPECT_EQ(window.pixel(7, 7), kRed);
    // Drawing is enabled again first, so that the unchanged count below is owed to clearDrawFunc
    // alone.
    holder.setDrawEnable(true);
    holder.clearDrawFunc();
    ASSERT_EQ(draw(false), 0);
    EXPECT_EQ(painted.calls, 2);
    // Closing keeps the callback.
    holder.setDrawFunc(&painted, paintBlueBox, nullptr, false);
    holder.close();
    ASSERT_EQ(holder.open(&window, kWidth, kHeight, false, 11), 0);
    ASSERT_EQ(draw(false), 0);
    EXPECT_EQ(painted.calls, 3);
}

// Bad arguments are answered with 1 but do not count as a presenter failure: a first failure of
// that kind would have switched the holder to the fallback path.
TEST_F(Render, AnOpenNeedsAWindow) {
    EXPECT_EQ(holder.open(nullptr, kWidth, kHeight, true, 11), 1);
    EXPECT_FALSE(holder.render().usesFallback());
    EXPECT_EQ(holder.open(&window, 0, kHeight, true, 11), 1);
    EXPECT_FALSE(holder.isMonitorChanged());
}

// Overlay surfaces: pictures of their own shown in other windows.
class Overlays : public Render {
protected:
    static constexpr uint32_t kBlue = 0x0000ff;
    static constexpr int kOverlayWidth = 16;
    static constexpr int kOverlayHeight = 8;

    // Pixels for copyToOverlaySurface, tightly packed with four bytes each. The size must be that
    // of the entry they are copied to, 16 × 8 unless the caller says otherwise.
    static std::vector<uint8_t> packed(uint32_t rgb, int width = kOverlayWidth,
                                       int height = kOverlayHeight) {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            // On a little-endian machine 0x0000ff is stored as ff 00 00 00, which is blue in BGRX
            // order.
            std::memcpy(&pixels[i], &rgb, 4);
        }
        return pixels;
    }
    // A blue overlay of the overlay window at rect.
    void addBlue(const PictureRect& rect) {
        // An ASSERT in a helper leaves only the helper: after a failure here the calling test
        // carries on without a filled overlay.
        ASSERT_EQ(holder.addOverlaySurface(&overlay, kOverlayWidth, kOverlayHeight, rect), 0);
        ASSERT_EQ(holder.copyToOverlaySurface(&overlay, packed(kBlue).data()), 0);
    }
    static void fill(TestWindow& target, uint32_t rgb) {
        auto locked = target.frame->LockFrame();
        locked.surface().Fill(locked.surface().bounds(), rgb);
    }
    // The pixels of the window that are not rgb.
    static int pixelsOtherThan(TestWindow& target, uint32_t rgb) {
        // The lock is held for the whole count, so a single state of the frame is examined.
        auto locked = target.frame->LockFrame();
        const Surface& frame = locked.surface();
        int count = 0;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                count += frame.PixelAt(Point{x, y}) != rgb;
            }
        }
        return count;
    }
    // True when exactly rect of the window is rgb and the rest black.
    static bool showsOnly(TestWindow& target, const Rect& rect, uint32_t rgb) {
        // Expects the window to have been black before the blit, since anything left from an
        // earlier one counts as wrong. It stops at the first wrong pixel and reports its place and
        // colour.
        auto locked = target.frame->LockFrame();
        const Surface& frame = locked.surface();
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                if (frame.PixelAt(Point{x, y}) != (rect.Contains(Point{x, y}) ? rgb : 0u)) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex
                                  << frame.PixelAt(Point{x, y});
                    return false;
                }
            }
        }
        return true;
    }

    TestWindow overlay;
};

TEST_F(Overlays, AnOverlayIsDrawnIntoItsWindowAtItsRectangle) {
    // In either mode the entry takes rows of the surface's own 32-bit layout.
    for (const bool yuvMode : {false, true}) {
        SCOPED_TRACE(yuvMode ? "YUV mode" : "RGB mode");
        ASSERT_EQ(holder.open(&window, kWidth, kHeight, yuvMode, 11), 0);
        addBlue({100, 50, 132, 66});
        const std::vector<OverlaySurfaceItem> items = holder.getOverlaySurfaces();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].window, &overlay);
        EXPECT_EQ(items[0].rect, (PictureRect{100, 50, 132, 66}));
        // The entry describes its own surface, so it says 1 and 4 bytes even in YUV mode, where
        // the holder itself answers 2 and 3.
        EXPECT_EQ(items[0].imageFormat, 1);
        EXPECT_EQ(items[0].bytesPerPixel, 4);
        EXPECT_EQ(items[0].width, kOverlayWidth);
        EXPECT_EQ(items[0].height, kOverlayHeight);

        // Stretched into the given rectangle, the window of the picture untouched.
        fill(overlay, 0);
        ASSERT_EQ(holder.bltWindowOverlaySurfaces(&overlay, {10, 20, 26, 28}), 0);
        EXPECT_TRUE(showsOnly(overlay, {10, 20, 26, 28}, kBlue));
        fill(overlay, 0);
        // Without a rectangle in the call the entry's own one applies: 32 × 16, twice the surface
        // each way.
        ASSERT_EQ(holder.bltOverlaySurfaces(), 0);
        EXPECT_TRUE(showsOnly(overlay, {100, 50, 132, 66}, kBlue));
        EXPECT_EQ(pixelsOtherThan(window, 0), 0);
        holder.close();
        EXPECT_TRUE(holder.getOverlaySurfaces().empty()) << "closing clears the list";
    }
}

TEST_F(Overlays, RemovedAndClearedOverlaysAreGone) {
    ASSERT_EQ(holder.open(&window, kWidth, kHeight, false, 11), 0);
    addBlue({0, 0, 16, 8});
    // A second entry of the same window counts once the first is removed.
    ASSERT_EQ(holder.addOverlaySurface(&overlay, 4, 4, {0, 0, 16, 8}), 0);
    // The older of the two entries is the one drawn, as the blue shows; the new 4 × 4 surface has
    // not been given any pixels.
    ASSERT_EQ(holder.bltWindowOverlaySurfaces(&overlay, {0, 0, 16, 8}), 0);
    EXPECT_TRUE(showsOnly(overlay, {0, 0, 16, 8}, kBlue));
    // Takes away one entry, not every entry of the window.
    holder.removeOverlaySurface(&overlay);
    ASSERT_EQ(holder.getOverlaySurfaces().size(), 1u);
    // The copy now reaches the 4 × 4 entry, so the pixels are made in that size; the blit then
    // stretches them to 16 × 8.
    ASSERT_EQ(holder.copyToOverlaySurface(&overlay, packed(kRed, 4, 4).data()), 0);
    ASSERT_EQ(holder.bltWindowOverlaySurfaces(&overlay, {0, 0, 16, 8}), 0);
    EXPECT_TRUE(showsOnly(overlay, {0, 0, 16, 8}, kRed));
    holder.removeOverlaySurface(&overlay);
    EXPECT_TRUE(holder.getOverlaySurfaces().empty());
    fill(overlay, 0);
    // With no entry left a blit has nothing to do and succeeds, whereas a copy has no surface to
    // write to and fails.
    EXPECT_EQ(holder.bltWindowOverlaySurfaces(&overlay, {0, 0, 16, 8}), 0);
    EXPECT_EQ(holder.bltOverlaySurfaces(), 0);
    EXPECT_EQ(holder.copyToOverlaySurface(&overlay, packed(kBlue).data()), 1);
    EXPECT_EQ(pixelsOtherThan(overlay, 0), 0);

    TestWindow another;
    addBlue({0, 0, 16, 8});
    ASSERT_EQ(holder.addOverlaySurface(&another, 8, 8, {8, 8, 16, 16}), 0);
    // Entries of two different windows, to show that clearing is not tied to one window as removal
    // is.
    ASSERT_EQ(holder.getOverlaySurfaces().size(), 2u);
    holder.clearOverlaySurfaces();
    EXPECT_TRUE(holder.getOverlaySurfaces().empty());
    EXPECT_EQ(holder.bltOverlaySurfaces(), 0);
    EXPECT_EQ(pixelsOtherThan(overlay, 0), 0);
    EXPECT_EQ(pixelsOtherThan(another, 0), 0);
}

// The rectangle lies in the client area as the window clips it: the part
// inside is drawn, a rectangle wholly outside draws nothing and is no
// failure, an empty one is refused.
TEST_F(Overlays, RectanglesBeyondTheClientAreaAreClipped) {
    ASSERT_EQ(holder.open(&window, kWidth, kHeight, false, 11), 0);
    addBlue({304, 232, 336, 248});
    ASSERT_EQ(holder.bltOverlaySurfaces(), 0);
    // Of the 32 × 16 rectangle only the 16 × 8 corner up to (320, 240) lies in the window.
    EXPECT_TRUE(showsOnly(overlay, {304, 232, 320, 240}, kBlue));
    fill(overlay, 0);
    ASSERT_EQ(holder.bltWindowOverlaySurfaces(&overlay, {-16, -4, 16, 12}), 0);
    // The rectangle starts 16 to the left and 4 above the window, which leaves 16 × 12 of its 32 ×
    // 16.
    EXPECT_TRUE(showsOnly(overlay, {0, 0, 16, 12}, kBlue));
    fill(overlay, 0);
    EXPECT_EQ(holder.bltWindowOverlaySurfaces(&overlay, {400, 300, 432, 316}), 0);
    // Zero width, and in the next line left beyond right: both are refused, unlike the well-formed
    // rectangle outside the window.
    EXPECT_EQ(holder.bltWindowOverlaySurfaces(&overlay, {10, 10, 10, 20}), 1);
    EXPECT_EQ(holder.bltWindowOverlaySurfaces(&overlay, {20, 10, 10, 20}), 1);
    EXPECT_EQ(pixelsOtherThan(overlay, 0), 0);
}

TEST_F(Overlays, SurfacesAreMadeOnlyByARendererOpenOnItsMainPath) {
    // The holder has not been opened yet, so there is no renderer to make a surface.
    EXPECT_EQ(holder.addOverlaySurface(&overlay, 16, 8, {0, 0, 16, 8}), 1);
    ASSERT_EQ(holder.open(&window, kWidth, kHeight, false, 11), 0);
    EXPECT_EQ(holder.addOverlaySurface(&overlay, 0, 8, {0, 0, 16, 8}), 1);
    EXPECT_EQ(holder.addOverlaySurface(nullptr, 16, 8, {0, 0, 16, 8}), 1);
    EXPECT_TRUE(holder.getOverlaySurfaces().empty());
    addBlue({0, 0, 16, 8});
    EXPECT_EQ(holder.copyToOverlaySurface(&overlay, nullptr), 1);
    EXPECT_EQ(holder.copyToOverlaySurface(&window, packed(kBlue).data()), 1) << "no entry";
    // A window that cannot show pictures fails the blits that reach it.
    overlay.hasPresenter = false;
    EXPECT_EQ(holder.bltWindowOverlaySurfaces(&overlay, {0, 0, 16, 8}), 1);
    EXPECT_EQ(holder.bltOverlaySurfaces(), 1);
    // Nothing is registered for this window, so the blit ends without needing a presenter.
    EXPECT_EQ(holder.bltWindowOverlaySurfaces(&window, {0, 0, 16, 8}), 0) << "no entry";

    // A fresh holder is led onto the fallback path: its first open finds no presenter and the
    // second succeeds with packed pictures. Overlays are refused there even though it is open.
    VideoRenderHolder fallback;
    window.hasPresenter = false;
    ASSERT_EQ(fallback.open(&window, kWidth, kHeight, true, 11), IVideoRender::kInvalidPixelFormat);
    window.hasPresenter = true;
    ASSERT_EQ(fallback.open(&window, kWidth, kHeight, false, 11), 0);
    EXPECT_EQ(fallback.addOverlaySurface(&overlay, 16, 8, {0, 0, 16, 8}), 1);
}

// A list taken out lives on after the renderer let it go; restored into an
// open renderer its entries get new surfaces, into a closed one they keep
// the saved ones.
TEST_F(Overlays, SavedOverlaysComeBack) {
    ASSERT_EQ(holder.open(&window, kWidth, kHeight, false, 11), 0);
    addBlue({0, 0, 16, 8});
    std::vector<OverlaySurfaceItem> saved = holder.getOverlaySurfaces();
    holder.close();
    // The saved item shares ownership of its surface, so the last of its 16 × 8 pixels can still
    // be read after the close.
    EXPECT_EQ(saved[0].surface->PixelAt(Point{15, 7}), kBlue);

    holder.restoreOverlaySurfaces(saved);
    // The holder is closed, yet the restored entry can be drawn, because it brings its blue
    // surface along.
    ASSERT_EQ(holder.bltOverlaySurfaces(), 0);
    EXPECT_TRUE(showsOnly(overlay, {0, 0, 16, 8}, kBlue));

    ASSERT_EQ(holder.open(&window, kWidth, kHeight, false, 11), 0);
    holder.restoreOverlaySurfaces(saved);
    // Red background, to tell a black surface that was drawn from a window that was not touched.
    fill(overlay, kRed);
    ASSERT_EQ(holder.bltOverlaySurfaces(), 0);
    EXPECT_EQ(overlay.pixel(0, 0), 0u) << "a new, black surface";
    EXPECT_EQ(overlay.pixel(16, 0), kRed);
    // The new surface belongs to the restored entry alone; the saved list keeps its own pixels.
    EXPECT_EQ(saved[0].surface->PixelAt(Point{0, 0}), kBlue);

    // Entries without a window or a surface cannot come back.
    saved.push_back(OverlaySurfaceItem{});
    saved[0].surface = nullptr;
    holder.close();
    holder.restoreOverlaySurfaces(saved);
    EXPECT_TRUE(holder.getOverlaySurfaces().empty());
}

// The whole road: decoded H.264 pictures through the core and the renderer
// into a window, compared with ffmpeg's decode scaled the same way.
TEST(RenderedPlayer, TheWindowShowsFfmpegsPictureAndTheCallbackPaintsOnIt) {
    constexpr int kShownWidth = 320;
    constexpr int kShownHeight = 200;
    // With no pool threads the test steps the core itself, and each result is settled when its
    // call returns.
    DecoderThreadPool pool{0};
    TestWindow window;
    VideoPlayer player(std::make_unique<VideoRenderHolder>(), &pool);
    player.open();
    player.setQueueCapacity(100);
    player.setUseTimestampForVideo(false);
    player.setStretchMode(true);
    player.setDisplayWindow(&window, 0, 0, kShownWidth, kShownHeight);
    const decode_test::Stream h264 = decode_test::loadStream("h264_baseline.264");
    const int frames = 3;
    // One frame is queued, decoded and shown per pass, so the window ends up with the third
    // picture, index 2.
    for (int i = 0; i < frames; ++i) {
        MediaFrame f;
        decode_test::videoFrame(f, h264.data(h264.frames[i]), h264.frames[i].size, 1,
                                h264.frames[i].key, static_cast<uint32_t>(i + 1), 0);
        ASSERT_EQ(player.inputFrame(&f), 0);
        ASSERT_TRUE(player.core().decodeOneFrame());
        ASSERT_EQ(player.core().playOneFrame(), 0);
    }
    // ffmpeg selects the same picture by its index, counted from 0, and scales it to the window
    // size. The backslash keeps the comma inside the select expression, where a bare one would end
    // the filter.
    const std::vector<uint8_t> expected = test_support::commandOutput(
        "ffmpeg -v error -i " + decode_test::fixturePath("h264_baseline.264") +
        " -vf 'select=eq(n\\," + std::to_string(frames - 1) +
        "),scale=320:200:flags=bilinear' -frames:v 1 -pix_fmt bgr0 -f rawvideo -");
    ASSERT_EQ(expected.size(), size_t{kShownWidth} * kShownHeight * 4);
    double difference = 0;
    for (int y = 0; y < kShownHeight; ++y) {
        for (int x = 0; x < kShownWidth; ++x) {
            const uint32_t shown = window.pixel(x, y);
            const uint8_t* want = &expected[(static_cast<size_t>(y) * kShownWidth + x) * 4];
            for (int c = 0; c < 3; ++c) {
                // Byte c of a bgr0 pixel is the channel at bit 8 × c of the window's value: blue,
                // green, red.
                difference += std::abs(static_cast<int>((shown >> (8 * c)) & 0xff) - want[c]);
            }
        }
    }
    // A mean over all channels leaves room for rounding in scaling and colour conversion, but a
    // wrong picture or swapped channels should push it well above 4 of 255.
    EXPECT_LT(difference / (kShownWidth * kShownHeight * 3), 4.0);

    Painted painted;
    player.setDrawFuncForRender(&painted, paintBlueBox, nullptr, false);
    // No new frame is needed: the picture last shown is drawn again, this time with the callback
    // on top.
    player.core().redrawPaused();
    EXPECT_EQ(painted.calls, 1);
    EXPECT_EQ(painted.clip, (Rect{0, 0, 176, 100}));
    // The box of 8 picture pixels is stretched to about 14 × 16 in the window, so (5, 5) lies
    // inside it.
    EXPECT_EQ(window.pixel(5, 5), 0x0000ffu);
    player.stop();  // removes the draw callback
    player.core().redrawPaused();
    EXPECT_EQ(painted.calls, 1);
    player.close();
}

}  // namespace
