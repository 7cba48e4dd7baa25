/*
 * Presents a small two-coloured picture into a headless window and reads pixels back through
 * Window::Frame. The presenter gets its target from its constructor or from SetPlacement, and
 * Present answers with a result that says whether pixels landed or why not. Rectangles are left,
 * top, right, bottom, with the right and bottom edges outside. The last tests leave the presenter
 * aside and cover window resizing, an empty window and the choice of the current backend, which is
 * state shared by the whole process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/display/backend.h"
#include "platform/display/presenter.h"
#include "tests/support/scoped_env.h"

namespace platform::display {
namespace {

class PresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ =
            MakeHeadlessBackend()->CreateTopLevel({100, 100, 200, 180}, WindowFrameStyle::kFramed);
        // A fatal failure in SetUp keeps the test body from running, so the tests can dereference
        // window_ without a check of their own.
        ASSERT_TRUE(window_);
        // Rows 0 to 3 are red and rows 4 to 7 blue, so a colour tells which half of the picture
        // reached a pixel, and 0 means that nothing did.
        picture_.Fill({0, 0, 8, 4}, 0xFF0000);
        picture_.Fill({0, 4, 8, 8}, 0x0000FF);
    }

    // Opens a frame for this one read and ends it on return. Points count from the window's own
    // corner, not the screen's: the window stands at (100, 100), yet its first pixel is {0, 0}.
    uint32_t FramePixel(Point p) {
        Window::Frame frame(*window_);
        return frame.surface().PixelAt(p);
    }

    std::shared_ptr<Window> window_;
    Surface picture_{Size{8, 8}};
};

TEST_F(PresenterTest, WholeWindowPresenterStretchesIntoTheDestination) {
    Presenter presenter(window_);
    EXPECT_EQ(presenter.ClientSize(), (Size{100, 80}));
    EXPECT_EQ(presenter.Present(picture_, {0, 0, 8, 8}, {10, 10, 50, 50}, ScaleFilter::kNearest),
              PresentResult::kPresented);
    EXPECT_EQ(FramePixel({10, 10}), 0xFF0000u);
    // Eight picture rows fill 40 window rows, five each: (29 - 10) / 5 gives row 3, the last red
    // one, and row 30 gives row 4, the first blue one.
    EXPECT_EQ(FramePixel({49, 29}), 0xFF0000u);
    EXPECT_EQ(FramePixel({49, 30}), 0x0000FFu);
    EXPECT_EQ(FramePixel({50, 30}), 0u);
    EXPECT_EQ(FramePixel({9, 10}), 0u);
}

TEST_F(PresenterTest, WholeWindowPresenterFollowsAResize) {
    Presenter presenter(window_);
    window_->SetBounds({100, 100, 400, 300});
    EXPECT_EQ(presenter.ClientSize(), (Size{300, 200}));
    EXPECT_EQ(presenter.Present(picture_, {0, 0, 8, 8}, {0, 0, 300, 200}, ScaleFilter::kNearest),
              PresentResult::kPresented);
    EXPECT_EQ(FramePixel({299, 199}), 0x0000FFu);
}

// A child window's client area inside the frame, with a sibling laid over a
// part of it: the picture lands in the client area, never under the sibling.
TEST_F(PresenterTest, PlacementOffsetsAndClips) {
    Presenter presenter;
    Rect client{20, 10, 60, 50};
    Region visible(client);
    visible.Subtract(Rect{40, 30, 60, 50});
    presenter.SetPlacement(window_, client, visible);
    EXPECT_EQ(presenter.ClientSize(), (Size{40, 40}));
    // The destination is larger than the client area: cut at its edge.
    EXPECT_EQ(presenter.Present(picture_, {0, 0, 8, 8}, {0, 0, 40, 60}, ScaleFilter::kNearest),
              PresentResult::kPresented);
    EXPECT_EQ(FramePixel({20, 10}), 0xFF0000u);
    // Sixty destination rows make 7.5 for each picture row, so window row 49, destination row 39,
    // shows picture row 5. Column 39 is the last one left of the sibling.
    EXPECT_EQ(FramePixel({39, 49}), 0x0000FFu);
    EXPECT_EQ(FramePixel({45, 35}), 0u);  // under the sibling
    EXPECT_EQ(FramePixel({60, 20}), 0u);  // right of the client area
    EXPECT_EQ(FramePixel({19, 20}), 0u);
}

TEST_F(PresenterTest, ReportsWhyNothingWasPresented) {
    Presenter presenter;
    EXPECT_EQ(presenter.Present(picture_, {0, 0, 8, 8}, {0, 0, 8, 8}, ScaleFilter::kNearest),
              PresentResult::kNoTarget);
    EXPECT_EQ(presenter.ClientSize(), Size{});

    // A target with an empty visible region differs from no target at all: the window is there,
    // but no pixel of it may be touched.
    presenter.SetPlacement(window_, {0, 0, 50, 50}, Region());
    EXPECT_EQ(presenter.Present(picture_, {0, 0, 8, 8}, {0, 0, 8, 8}, ScaleFilter::kNearest),
              PresentResult::kNothingVisible);
    presenter.SetPlacement(window_, {0, 0, 50, 50}, Region(Rect{0, 0, 50, 50}));
    // The region is visible this time, but the destination starts at 60, past the 50 × 50 client
    // area.
    EXPECT_EQ(presenter.Present(picture_, {0, 0, 8, 8}, {60, 60, 70, 70}, ScaleFilter::kNearest),
              PresentResult::kNothingVisible);

    // With a visible target in place, only the arguments can be at fault: a null picture, a source
    // without width, and a source wholly outside the 8 × 8 picture.
    Surface null;
    EXPECT_EQ(presenter.Present(null, {0, 0, 8, 8}, {0, 0, 8, 8}, ScaleFilter::kNearest),
              PresentResult::kInvalidArguments);
    EXPECT_EQ(presenter.Present(picture_, {0, 0, 0, 8}, {0, 0, 8, 8}, ScaleFilter::kNearest),
              PresentResult::kInvalidArguments);
    EXPECT_EQ(presenter.Present(picture_, {20, 20, 28, 28}, {0, 0, 8, 8}, ScaleFilter::kNearest),
              PresentResult::kInvalidArguments);

    presenter.ClearPlacement();
    EXPECT_EQ(presenter.Present(picture_, {0, 0, 8, 8}, {0, 0, 8, 8}, ScaleFilter::kNearest),
              PresentResult::kNoTarget);
}

TEST_F(PresenterTest, AWindowThatIsGoneIsNoTarget) {
    Presenter presenter(window_);
    // Drops the fixture's reference. The result shows that a presenter does not keep its window
    // alive.
    window_.reset();
    EXPECT_EQ(presenter.Present(picture_, {0, 0, 8, 8}, {0, 0, 8, 8}, ScaleFilter::kNearest),
              PresentResult::kNoTarget);
}

// Decoder threads present while the window's owner moves the target around
// and the window is resized; every present either lands or reports why not.
TEST_F(PresenterTest, PresentsFromManyThreadsWhileThePlacementChanges) {
    Presenter presenter;
    presenter.SetPlacement(window_, {0, 0, 50, 50}, Region(Rect{0, 0, 50, 50}));
    std::atomic<bool> stop{false};
    std::atomic<int> presented{0};
    std::vector<std::thread> decoders;
    for (int i = 0; i < 4; ++i) {
        // The threads use the test's locals by reference, so they must be joined before the test
        // returns.
        decoders.emplace_back([&] {
            while (!stop) {
                if (presenter.Present(picture_, {0, 0, 8, 8}, {0, 0, 40, 40},
                                      ScaleFilter::kBilinear) == PresentResult::kPresented) {
                    ++presented;
                }
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        // The client area may reach past the window: at i = 51 it ends at column 71 while the
        // window is 61 wide.
        Rect client = Rect{i % 30, i % 20, i % 30 + 50, i % 20 + 50};
        presenter.SetPlacement(window_, client, Region(client));
        window_->SetBounds({0, 0, 60 + i % 50, 60 + i % 40});
        // Clears at 0, 50, 100 and 150. The last pass, 199, sets a placement and leaves it, which
        // the wait below needs: without a target no present would succeed and the count would
        // stand still.
        if (i % 50 == 0) {
            presenter.ClearPlacement();
        }
    }
    // Keep the decoders going until every one has had its turn.
    while (presented < 20) {
        std::this_thread::yield();
    }
    stop = true;
    for (auto& t : decoders) {
        t.join();
    }
    EXPECT_GE(presented.load(), 20);
}

TEST(DisplayWindowTest, ResizeKeepsTheOverlappingPixels) {
    auto window = MakeHeadlessBackend()->CreateTopLevel({0, 0, 10, 10}, WindowFrameStyle::kFramed);
    {
        Window::Frame frame(*window);
        frame.surface().Fill({0, 0, 10, 10}, 0x00FF00);
    }
    // The new size is 20 × 3, so the old and new areas share 10 × 3 pixels: {9, 2} is the last one
    // kept and {10, 2} the first new one, which is black.
    window->SetBounds({5, 5, 25, 8});
    Window::Frame frame(*window);
    EXPECT_EQ(frame.surface().size(), (Size{20, 3}));
    EXPECT_EQ(frame.surface().PixelAt({9, 2}), 0x00FF00u);
    EXPECT_EQ(frame.surface().PixelAt({10, 2}), 0u);
}

TEST(DisplayWindowTest, AnEmptyWindowStillHasAPixel) {
    auto window =
        MakeHeadlessBackend()->CreateTopLevel({-1, -1, -1, -1}, WindowFrameStyle::kBorderless);
    ASSERT_TRUE(window);
    // The bounds are reported as given, though they have no area; only the surface is raised to
    // one pixel.
    EXPECT_EQ(window->Bounds(), (Rect{-1, -1, -1, -1}));
    Window::Frame frame(*window);
    EXPECT_EQ(frame.surface().size(), (Size{1, 1}));
}

TEST(DisplayBackendTest, InstalledBackendIsCurrentAndEnvironmentChoosesOtherwise) {
    auto headless = MakeHeadlessBackend({640, 480});
    InstallBackend(headless);
    EXPECT_EQ(CurrentBackend(), headless);
    EXPECT_EQ(CurrentBackend()->ScreenSize(), (Size{640, 480}));
    // Without an installed backend, CurrentBackend goes by the environment variable.
    InstallBackend(nullptr);
    {
        test_support::ScopedEnv chosen("LUMO_DISPLAY", "headless");
        EXPECT_EQ(CurrentBackend()->Name(), "headless");
    }
    // Drops the backend chosen above, so that it does not carry over into later tests in this
    // process.
    InstallBackend(nullptr);
}

}  // namespace
}  // namespace platform::display
