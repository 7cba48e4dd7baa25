/*
 * Drives windows through invalidation, message pumping and painting, then checks the messages they
 * received and the pixels they left. The painting tests mostly build a small window tree, pump to
 * get the first paint out of the way, change something, pump again and compare. A window that
 * fills its client area with one colour and logs each paint makes this readable: the colour at a
 * point of a snapshot tells which window drew there last. Invalidated areas wait until messages
 * are pumped or an update is forced, so the pump before a check is part of the check. Further
 * tests cover frames, scroll bars, presented video and MulDiv.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/ui/painting.h"
#include "platform/ui/presentation.h"
#include "platform/ui/scroll_bars.h"
#include "tests/platform/display_test_util.h"
#include "tests/platform/ui_test_util.h"

namespace platform::ui {
namespace {

// Surface pixels read as 0xRRGGBB, so a fill with gdi::Rgb(255, 0, 0) comes back as 0xFF0000.
constexpr uint32_t kRedPixel = 0xFF0000;
constexpr uint32_t kBluePixel = 0x0000FF;

// Pixels of a window as WriteWindowPng writes them.
display::Surface Snapshot(WindowHandle window) {
    // Goes through a real file, so each pixel check also exercises the PNG writer and reader. A
    // failed write gives back a default surface; it does not stop the test here.
    std::string path = display::TempPath("window.png");
    if (!WriteWindowPng(window, path)) {
        return display::Surface();
    }
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses round the first iterator keep this from being parsed as the
    // declaration of a function.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // Removed once read, so that no picture is left behind for a later snapshot to pick up.
    std::remove(path.c_str());
    auto bitmap = gdi::Bitmap::FromPng(bytes.data(), bytes.size());
    // The decoded bitmap ends with this function, so its pixels are copied into a surface of their
    // own. Bytes that do not decode give a surface of size zero.
    display::Surface copy(bitmap ? bitmap->size() : Size{});
    if (bitmap) {
        copy.CopyFrom(bitmap->surface());
    }
    return copy;
}

// Paints its whole client area in one colour and notes what it was asked to paint.
class PaintingWindow : public RecordingWindow {
public:
    explicit PaintingWindow(gdi::Color color) : color_(color) {}
    // A paint message does not reach RecordingWindow's procedure, so it is logged by hand here;
    // without that, Count and Sequence would miss it. Other messages go to the base unchanged.
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
        if (message == kWmPaint) {
            log.push_back(Message{handle(), message, wparam, lparam, 0, {}});
            if (order) {
                order->push_back(handle());
            }
            // The context takes over the pending update area. The fill below asks for the whole
            // client rectangle, yet pixels outside that area keep their old colour, which is what
            // lets a test tell a partial paint from a full one.
            PaintContext paint(handle());
            painted.push_back(paint.paint_rect());
            // Still true when an erase was requested and the handler of kWmEraseBkgnd left the
            // background alone.
            erase_left.push_back(paint.erase());
            paint.dc().FillSolidRect(GetClientRect(handle()), color_);
            return 0;
        }
        return RecordingWindow::WindowProc(message, wparam, lparam);
    }
    std::vector<Rect> painted;
    std::vector<bool> erase_left;
    // Borrowed; null means the order is not noted. The vector has to live for as long as this
    // window may paint with the pointer set.
    std::vector<WindowHandle>* order = nullptr;  // of painting, shared with other windows

private:
    gdi::Color color_;
};

class PaintTest : public UiTest {
protected:
    // A member of the fixture, so child windows declared inside a test body are destructed before
    // it.
    PaintingWindow top_{gdi::Rgb(255, 0, 0)};
};

TEST_F(PaintTest, InvalidAreasGatherIntoOnePaint) {
    MakeTop(top_, {0, 0, 200, 100});
    PumpPendingMessages();
    ASSERT_EQ(top_.painted.size(), 1u);  // showing paints everything once
    EXPECT_EQ(top_.painted[0], (Rect{0, 0, 200, 100}));
    {
        // Blackens the window outside any paint message. The first paint left it all red, so
        // without this the gap checked at (30, 30) would be red whether or not the second paint
        // touched it.
        WindowContext dc(top_.handle(), DrawArea::kClient);
        dc.dc().FillSolidRect({0, 0, 200, 100}, gdi::Rgb(0, 0, 0));
    }
    Rect a{10, 10, 20, 20};
    Rect b{50, 50, 60, 60};
    // The first area is invalidated twice: the repeat neither adds a paint nor enlarges the area.
    InvalidateRect(top_.handle(), &a, false);
    InvalidateRect(top_.handle(), &b, false);
    InvalidateRect(top_.handle(), &a, false);
    // The update rectangle is the bounding box of both squares: left and top 10 from a, right and
    // bottom 60 from b. The area itself stays two separate squares, as the black pixel between
    // them shows below.
    EXPECT_EQ(GetUpdateRect(top_.handle()), (Rect{10, 10, 60, 60}));
    PumpPendingMessages();
    ASSERT_EQ(top_.painted.size(), 2u);
    EXPECT_EQ(top_.painted[1], (Rect{10, 10, 60, 60}));
    display::Surface shot = Snapshot(top_.handle());
    EXPECT_EQ(shot.PixelAt({15, 15}), kRedPixel);
    EXPECT_EQ(shot.PixelAt({55, 55}), kRedPixel);
    EXPECT_EQ(shot.PixelAt({30, 30}), 0u);  // between the two: not painted
    // Painting has used up the update area, so nothing is left to ask for another paint.
    EXPECT_EQ(GetUpdateRect(top_.handle()), Rect{});
}

TEST_F(PaintTest, EraseIsAskedFirstWhenRequested) {
    MakeTop(top_, {0, 0, 50, 50});
    PumpPendingMessages();
    // Drops what the first paint logged, so the counts below cover the two invalidations alone.
    top_.log.clear();
    InvalidateRect(top_.handle(), nullptr, false);
    PumpPendingMessages();
    EXPECT_EQ(top_.Count(kWmEraseBkgnd), 0);
    InvalidateRect(top_.handle(), nullptr, true);
    PumpPendingMessages();
    // The first kWmPaint comes from the invalidation without erase. In the second paint the window
    // logs kWmPaint before it opens its PaintContext, and opening the context sends the erase
    // request, hence paint first and erase after it.
    EXPECT_EQ(top_.Sequence({kWmPaint, kWmEraseBkgnd}),
              (std::vector<uint32_t>{kWmPaint, kWmPaint, kWmEraseBkgnd}));
    EXPECT_TRUE(top_.erase_left.back());  // the default erased nothing
}

TEST_F(PaintTest, ChildrenPaintAfterTheirParentAndClipChildrenKeepsThemApart) {
    // Made without clip-children, so the parent's red fill runs over the child's area too. The
    // blue at (25, 25) survives because the child paints after it.
    MakeTop(top_, {0, 0, 100, 100});
    PaintingWindow child(gdi::Rgb(0, 0, 255));
    MakeChild(child, top_.handle(), {20, 20, 40, 40});
    PumpPendingMessages();
    display::Surface shot = Snapshot(top_.handle());
    EXPECT_EQ(shot.PixelAt({25, 25}), kBluePixel);
    EXPECT_EQ(shot.PixelAt({50, 50}), kRedPixel);

    // Without clip-children, invalidating the parent repaints the child too.
    InvalidateRect(top_.handle(), nullptr, false);
    PumpPendingMessages();
    // One paint from being shown and one from the parent's invalidation.
    EXPECT_EQ(child.painted.size(), 2u);
    EXPECT_EQ(Snapshot(top_.handle()).PixelAt({25, 25}), kBluePixel);

    // The arguments are the bits to remove, then the bits to add. With clip-children on, the
    // parent's invalidation leaves the child out: its count stays at 2, and its blue stays because
    // the parent cannot draw there.
    ModifyStyle(top_.handle(), 0, kWsClipChildren, 0);
    InvalidateRect(top_.handle(), nullptr, false);
    PumpPendingMessages();
    EXPECT_EQ(child.painted.size(), 2u);
    EXPECT_EQ(Snapshot(top_.handle()).PixelAt({25, 25}), kBluePixel);
}

TEST_F(PaintTest, ClipSiblingsKeepsALowerSiblingUnderTheUpperOne) {
    MakeTop(top_, {0, 0, 100, 100}, kWsPopup | kWsVisible | kWsClipChildren);
    PaintingWindow upper(gdi::Rgb(0, 0, 255));
    PaintingWindow lower(gdi::Rgb(0, 255, 0));
    // The child made first stands on top; one made later goes beneath it. The two overlap from 30
    // to 50, so (40, 40) lies in both and (60, 60) in the lower one alone.
    MakeChild(upper, top_.handle(), {10, 10, 50, 50});
    MakeChild(lower, top_.handle(), {30, 30, 70, 70}, 0, kWsChild | kWsVisible | kWsClipSiblings);
    PumpPendingMessages();
    // Repainting just the lower child rules out that blue shows at (40, 40) because the upper one
    // happened to paint afterwards. Its own clip-siblings style has to hold it back.
    InvalidateRect(lower.handle(), nullptr, false);  // lower paints last
    PumpPendingMessages();
    display::Surface shot = Snapshot(top_.handle());
    EXPECT_EQ(shot.PixelAt({40, 40}), kBluePixel);
    EXPECT_EQ(shot.PixelAt({60, 60}), 0x00FF00u);
}

// Shaped buttons cut transparent pixels out of their region.
TEST_F(PaintTest, AWindowRegionClipsPaintingAndHitTesting) {
    MakeTop(top_, {100, 100, 200, 200});
    PaintingWindow shaped(gdi::Rgb(0, 0, 255));
    MakeChild(shaped, top_.handle(), {10, 10, 30, 30});
    Region region(Rect{0, 0, 20, 20});
    // The small square lies wholly inside the large one, so Xor cuts it out as a hole. Region
    // coordinates start at the window's corner: 5 to 10 here is 15 to 20 in the parent and 115 to
    // 120 on the screen.
    region.Xor(Rect{5, 5, 10, 10});
    ASSERT_TRUE(SetWindowRegion(shaped.handle(), &region, true));
    PumpPendingMessages();
    display::Surface shot = Snapshot(top_.handle());
    EXPECT_EQ(shot.PixelAt({12, 12}), kBluePixel);
    EXPECT_EQ(shot.PixelAt({17, 17}), kRedPixel);  // the hole shows the parent
    // Hit testing takes screen points and follows the region too: in the hole the click belongs to
    // the parent, at (112, 112) to the shaped child.
    EXPECT_EQ(WindowFromPoint({100 + 17, 100 + 17}), top_.handle());
    EXPECT_EQ(WindowFromPoint({100 + 12, 100 + 12}), shaped.handle());
    Region back;
    EXPECT_TRUE(GetWindowRegion(shaped.handle(), &back));
    EXPECT_EQ(back, region);
    // A null region gives the window its full rectangle back. Hit testing sees that at once, with
    // no pump in between.
    SetWindowRegion(shaped.handle(), nullptr, true);
    EXPECT_EQ(WindowFromPoint({100 + 17, 100 + 17}), shaped.handle());
}

TEST_F(PaintTest, UpdateWindowPaintsAtOnce) {
    MakeTop(top_, {0, 0, 50, 50});
    PumpPendingMessages();
    InvalidateRect(top_.handle(), nullptr, false);
    // Paints before returning, without the message loop. The pump then finds nothing to do, so the
    // update area was used up and not merely painted early.
    UpdateWindow(top_.handle());
    EXPECT_EQ(top_.painted.size(), 2u);
    EXPECT_EQ(PumpPendingMessages(), 0);
}

TEST_F(PaintTest, HiddenWindowsAreNotPaintedAndShowingPaintsThem) {
    // Created without kWsVisible, so the invalidation below has nothing to show yet.
    MakeTop(top_, {0, 0, 50, 50}, kWsPopup);
    InvalidateRect(top_.handle(), nullptr, true);
    PumpPendingMessages();
    EXPECT_TRUE(top_.painted.empty());
    // The result tells whether the window was visible before the call, not whether the call
    // worked.
    EXPECT_FALSE(ShowWindow(top_.handle(), kSwShow));
    EXPECT_TRUE(IsWindowVisible(top_.handle()));
    PumpPendingMessages();
    // The invalidation made while hidden and the one from showing end in a single paint.
    EXPECT_EQ(top_.painted.size(), 1u);
}

// A thread looks for what to paint only among its windows that have
// something to paint and are shown: a window invalidated while it could not
// be seen is painted once it can, whatever made it seen again.
TEST_F(PaintTest, WhatWasInvalidatedUnseenIsPaintedOnceSeen) {
    // Each way hides and shows the top window, while the window invalidated in between is its
    // child, so being unseen has to be judged through the ancestors. The last way changes the
    // style bit directly and never calls ShowWindow.
    const struct {
        const char* name;
        std::function<void(WindowHandle top)> hide;
        std::function<void(WindowHandle top)> show;
    } ways[] = {
        {"hidden and shown", [](WindowHandle w) { ShowWindow(w, kSwHide); },
         [](WindowHandle w) { ShowWindow(w, kSwShow); }},
        {"minimised and restored", [](WindowHandle w) { ShowWindow(w, kSwShowMinimized); },
         [](WindowHandle w) { ShowWindow(w, kSwRestore); }},
        {"its style's visible bit", [](WindowHandle w) { ModifyStyle(w, kWsVisible, 0, 0); },
         [](WindowHandle w) { ModifyStyle(w, 0, kWsVisible, 0); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Fresh windows for each way, so no state left by one way of hiding can help the next one
        // pass.
        PaintingWindow top(gdi::Rgb(255, 0, 0));
        PaintingWindow child(gdi::Rgb(0, 0, 255));
        MakeTop(top, {0, 0, 100, 100}, kWsPopup | kWsVisible | kWsClipChildren);
        MakeChild(child, top.handle(), {10, 10, 30, 30});
        PumpPendingMessages();
        // Taken as a starting point, since it is the change that matters and not how many paints
        // creation took.
        const size_t painted = child.painted.size();
        way.hide(top.handle());
        PumpPendingMessages();
        InvalidateRect(child.handle(), nullptr, false);
        PumpPendingMessages();
        EXPECT_EQ(child.painted.size(), painted) << "painted unseen";
        way.show(top.handle());
        PumpPendingMessages();
        // Showing may repaint more than what was invalidated, so more than before is enough. The
        // empty update rectangle below proves that nothing stays pending.
        EXPECT_GT(child.painted.size(), painted);
        EXPECT_EQ(GetUpdateRect(child.handle()), Rect{});
        child.Destroy();
        top.Destroy();
    }
}

// Many windows with nothing to paint: the one invalidated is painted, once,
// and its parent before it.
TEST_F(PaintTest, OneWindowAmongManyIsPaintedAlone) {
    // Clip-children matters here: without it, invalidating the top window would repaint the small
    // windows as well.
    MakeTop(top_, {0, 0, 400, 400}, kWsPopup | kWsVisible | kWsClipChildren);
    std::vector<std::unique_ptr<RecordingWindow>> others;
    for (int i = 0; i < 500; ++i) {
        others.push_back(std::make_unique<RecordingWindow>());
        // Lays the windows out in rows of 40, each 10 by 10. Number 45 is in column 5 of row 1, at
        // (50, 10, 60, 20). The last, number 499, is in row 12, so the grid ends at y = 130, well
        // above the child at 300.
        MakeChild(*others.back(), top_.handle(),
                  {i % 40 * 10, i / 40 * 10, i % 40 * 10 + 10, i / 40 * 10 + 10});
    }
    PaintingWindow child(gdi::Rgb(0, 0, 255));
    MakeChild(child, top_.handle(), {300, 300, 340, 340});
    PumpPendingMessages();
    for (const auto& other : others) {
        other->log.clear();
    }
    std::vector<WindowHandle> order;
    top_.order = &order;
    child.order = &order;
    // The child is invalidated before its parent, yet the parent is expected to paint first: the
    // order comes from the window tree, not from the calls.
    InvalidateRect(child.handle(), nullptr, false);
    InvalidateRect(top_.handle(), nullptr, false);
    PumpPendingMessages();
    // The top window outlives the local vector, so it must not keep the pointer.
    top_.order = nullptr;
    EXPECT_EQ(order, (std::vector<WindowHandle>{top_.handle(), child.handle()}));
    for (const auto& other : others) {
        EXPECT_EQ(other->Count(kWmPaint), 0);
    }
}

// The live panel's full-screen switch: detach from the parent, become a
// maximised popup; then back as an embedded child.
TEST_F(PaintTest, ReparentingToTopLevelAndBack) {
    MakeTop(top_, {50, 50, 450, 350});
    PaintingWindow panel(gdi::Rgb(0, 0, 255));
    MakeChild(panel, top_.handle(), {10, 10, 110, 60});
    PumpPendingMessages();
    EXPECT_EQ(GetWindowRect(panel.handle()), (Rect{60, 60, 160, 110}));

    // Returns the former parent. The style bits are changed in a step of their own, before the
    // window is shown maximised as a popup.
    EXPECT_EQ(SetParent(panel.handle(), kNoWindow), top_.handle());
    ModifyStyle(panel.handle(), kWsChild, kWsPopup, 0);
    ShowWindow(panel.handle(), kSwShowMaximized);
    PumpPendingMessages();
    EXPECT_EQ(GetParent(panel.handle()), kNoWindow);
    EXPECT_EQ(GetAncestorTopLevel(panel.handle()), panel.handle());
    // Maximised, the panel covers the whole 1280 by 800 screen, so its last pixel is (1279, 799).
    EXPECT_EQ(GetWindowRect(panel.handle()), (Rect{0, 0, 1280, 800}));
    EXPECT_TRUE(IsZoomed(panel.handle()));
    EXPECT_EQ(panel.Received(kWmSize).back().wparam, kSizeMaximized);
    display::Surface full = Snapshot(panel.handle());
    EXPECT_EQ(full.size(), (Size{1280, 800}));
    EXPECT_EQ(full.PixelAt({1279, 799}), kBluePixel);
    EXPECT_EQ(Snapshot(top_.handle()).PixelAt({20, 20}), kRedPixel);  // the parent repainted

    // The same steps backwards: parent, style, then show. The panel ends at (10, 10) in a parent
    // placed at (50, 50), hence (60, 60) on the screen with its old size of 100 by 50.
    SetParent(panel.handle(), top_.handle());
    ModifyStyle(panel.handle(), kWsPopup, kWsChild, 0);
    ShowWindow(panel.handle(), kSwShowNormal);
    PumpPendingMessages();
    EXPECT_FALSE(IsZoomed(panel.handle()));
    EXPECT_EQ(GetWindowRect(panel.handle()), (Rect{60, 60, 160, 110}));
    EXPECT_TRUE(IsChild(top_.handle(), panel.handle()));
    EXPECT_EQ(Snapshot(top_.handle()).PixelAt({20, 20}), kBluePixel);
    // The panel is a child of the top window again, so taking it as parent would close a loop; the
    // call is refused.
    EXPECT_EQ(SetParent(top_.handle(), panel.handle()), kNoWindow);  // no cycles
}

TEST_F(PaintTest, MovingAChildRepaintsWhatItUncovered) {
    MakeTop(top_, {0, 0, 100, 100});
    PaintingWindow child(gdi::Rgb(0, 0, 255));
    MakeChild(child, top_.handle(), {0, 0, 20, 20});
    PumpPendingMessages();
    // The new place is painted by the child and the vacated one by the parent, so a move that
    // repaints has to invalidate in both windows.
    EXPECT_TRUE(MoveWindow(child.handle(), {50, 50, 70, 70}, true));
    PumpPendingMessages();
    display::Surface shot = Snapshot(top_.handle());
    EXPECT_EQ(shot.PixelAt({5, 5}), kRedPixel);
    EXPECT_EQ(shot.PixelAt({55, 55}), kBluePixel);
    // The position in the message is relative to the parent's client area.
    EXPECT_EQ(child.Received(kWmMove).back().lparam, PointParam({50, 50}));
    // The one size message is the one from creation.
    EXPECT_EQ(child.Count(kWmSize), 1);  // the size did not change

    // Moved without repainting: the old pixels stay until someone paints.
    MoveWindow(child.handle(), {0, 0, 20, 20}, false);
    PumpPendingMessages();
    EXPECT_EQ(Snapshot(top_.handle()).PixelAt({55, 55}), kBluePixel);
}

// A video window behind a sibling and with a child of its own: the picture
// lands only where the window is visible, and follows it.
TEST_F(PaintTest, VideoPresentedIntoAWindowIsClippedToWhatIsVisible) {
    MakeTop(top_, {0, 0, 300, 200}, kWsPopup | kWsVisible | kWsClipChildren);
    RecordingWindow button;
    RecordingWindow video;
    RecordingWindow navigator;
    // Made first, so it stands above the video window; clip-siblings on the video window is what
    // keeps the picture out from under it, and clip-children does the same for the navigator.
    MakeChild(button, top_.handle(), {0, 0, 20, 20});
    MakeChild(video, top_.handle(), {0, 0, 200, 100}, 0,
              kWsChild | kWsVisible | kWsClipSiblings | kWsClipChildren);
    MakeChild(navigator, video.handle(), {150, 50, 200, 100});
    PumpPendingMessages();
    // Fetched once and used to the end of the test: the same presenter has to follow the window
    // through its move, its hiding and its destruction.
    std::shared_ptr<display::Presenter> presenter = GetPresenter(video.handle());
    ASSERT_TRUE(presenter);
    EXPECT_EQ(presenter->ClientSize(), (Size{200, 100}));
    // Scaled ten times in both directions onto 200 by 100. Nearest-neighbour scaling of a plain
    // picture keeps the green exact, so pixels can be compared for equality.
    display::Surface picture(Size{20, 10});
    picture.Fill(picture.bounds(), 0x00FF00);
    EXPECT_EQ(presenter->Present(picture, {0, 0, 20, 10}, {0, 0, 200, 100},
                                 display::ScaleFilter::kNearest),
              display::PresentResult::kPresented);
    display::Surface shot = Snapshot(top_.handle());
    EXPECT_EQ(shot.PixelAt({100, 50}), 0x00FF00u);
    EXPECT_NE(shot.PixelAt({10, 10}), 0x00FF00u);   // under the button
    EXPECT_NE(shot.PixelAt({175, 75}), 0x00FF00u);  // under the navigator
    EXPECT_NE(shot.PixelAt({250, 50}), 0x00FF00u);  // outside the video window

    // The target rectangle of the next present stays the same, as it is in client coordinates.
    // Point (150, 150) of the parent is now (50, 50) of the video window, clear of the navigator
    // in its lower right corner.
    MoveWindow(video.handle(), {100, 100, 300, 200}, true);
    PumpPendingMessages();
    presenter->Present(picture, {0, 0, 20, 10}, {0, 0, 200, 100}, display::ScaleFilter::kNearest);
    EXPECT_EQ(Snapshot(top_.handle()).PixelAt({150, 150}), 0x00FF00u);

    ShowWindow(video.handle(), kSwHide);
    // Hidden and destroyed are told apart: a hidden window may be presented into again later, a
    // destroyed one has no target any more.
    EXPECT_EQ(presenter->Present(picture, {0, 0, 20, 10}, {0, 0, 200, 100},
                                 display::ScaleFilter::kNearest),
              display::PresentResult::kNothingVisible);
    video.Destroy();
    EXPECT_EQ(presenter->Present(picture, {0, 0, 20, 10}, {0, 0, 200, 100},
                                 display::ScaleFilter::kNearest),
              display::PresentResult::kNoTarget);
    EXPECT_FALSE(GetPresenter(video.handle()));
}

// The skinned scroll bar's subclass: it widens the frame computed by the
// previous procedure and paints it; the system's numbers stay available.
intptr_t g_skin_calls = 0;
// A window procedure is a plain function with nothing captured, so the procedure it replaced and
// the call counter have to be globals.
WindowProc g_previous = nullptr;

// The previous procedure goes first and turns the rectangle behind lparam into the client area; 16
// rows are then taken off its bottom. Messages other than the frame calculation pass straight
// through.
intptr_t SkinProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == kWmNcCalcSize) {
        intptr_t result = CallWindowProc(g_previous, window, message, wparam, lparam);
        reinterpret_cast<Rect*>(lparam)->bottom -= 16;
        ++g_skin_calls;
        return result;
    }
    return CallWindowProc(g_previous, window, message, wparam, lparam);
}

TEST_F(PaintTest, FramesFollowStylesAndSubclassedFrameCalculation) {
    MakeTop(top_, {0, 0, 200, 200});
    RecordingWindow list;
    MakeChild(list, top_.handle(), {10, 10, 110, 210}, 0,
              kWsChild | kWsVisible | kWsBorder | kWsVScroll);
    // The window is 100 by 200. The border takes 1 on each side and the vertical bar 16 of the
    // width, leaving 82 by 198.
    EXPECT_EQ(GetClientRect(list.handle()), (Rect{0, 0, 100 - 2 - 16, 200 - 2}));
    // A screen point: x = 105 falls within the bar, which covers 93 to 109 just inside the right
    // border.
    EXPECT_EQ(SendMessage(list.handle(), kWmNcHitTest, 0, PointParam({10 + 100 - 5, 50})),
              kHtVScroll);

    g_skin_calls = 0;
    g_previous = SetWindowProc(list.handle(), SkinProc);
    // Nothing moves or changes size, so the empty rectangle is ignored. The frame-changed flag
    // alone asks for a new frame calculation, which now goes through SkinProc.
    SetWindowPos(list.handle(), kNoWindow, {},
                 kSwpFrameChanged | kSwpNoMove | kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
    EXPECT_EQ(g_skin_calls, 1);
    // The height drops from 198 to 182 by the skin's 16 rows; the width is untouched.
    EXPECT_EQ(GetClientRect(list.handle()), (Rect{0, 0, 82, 182}));
    list.log.clear();
    PumpPendingMessages();
    EXPECT_GE(list.Count(kWmNcPaint), 1);  // the changed frame is painted
    SetWindowProc(list.handle(), g_previous);
}

TEST_F(PaintTest, SystemScrollBarNumbers) {
    MakeTop(top_, {0, 0, 200, 200});
    RecordingWindow list;
    MakeChild(list, top_.handle(), {0, 0, 100, 200});
    ScrollInfo info;
    info.mask = kSifRange | kSifPage | kSifPos;
    info.min = 0;
    info.max = 99;
    info.page = 10;
    info.pos = 95;  // beyond the last page
    // The last position is max - page + 1 = 99 - 10 + 1 = 90, so 95 is pulled back to 90, and the
    // result is the position actually set.
    EXPECT_EQ(SetScrollInfo(list.handle(), kSbVert, &info, true), 90);
    // Giving the window a range brings the bar itself: the style bit appears and the client area
    // loses 16 of its width.
    EXPECT_TRUE(GetStyle(list.handle()) & kWsVScroll);
    EXPECT_EQ(GetClientRect(list.handle()).Width(), 100 - 16);
    // Returns the position before the call, 90. The new one is limited at the lower end too, from
    // -5 to 0.
    EXPECT_EQ(SetScrollPos(list.handle(), kSbVert, -5, false), 90);
    EXPECT_EQ(GetScrollPos(list.handle(), kSbVert), 0);
    int32_t min = -1;
    int32_t max = -1;
    EXPECT_TRUE(GetScrollRange(list.handle(), kSbVert, &min, &max));
    EXPECT_EQ(max, 99);
    EXPECT_TRUE(SetScrollRange(list.handle(), kSbVert, 0, 0, true));
    EXPECT_FALSE(GetStyle(list.handle()) & kWsVScroll);  // no range: the bar goes
    EXPECT_EQ(SetScrollInfo(list.handle(), kSbCtl, &info, true), 0);
    // The result tells whether anything changed, so disabling the bar a second time gives false.
    EXPECT_TRUE(EnableScrollBar(list.handle(), kSbHorz, kEsbDisableBoth));
    EXPECT_FALSE(EnableScrollBar(list.handle(), kSbHorz, kEsbDisableBoth));
}

// A module may take the scroll-bar functions over for some windows.
int32_t g_marked_pos = 0;
WindowHandle g_marked = kNoWindow;
// Windows other than the marked one go to the system table directly. Calling GetScrollPos here
// would come back through the installed table to this function and never end.
int32_t SkinnedGetScrollPos(WindowHandle window, int32_t bar) {
    return window == g_marked ? g_marked_pos
                              : SystemScrollBarFunctions().get_scroll_pos(window, bar);
}

TEST_F(PaintTest, ScrollBarFunctionsCanBeReplaced) {
    MakeTop(top_, {0, 0, 200, 200});
    RecordingWindow marked;
    RecordingWindow plain;
    MakeChild(marked, top_.handle(), {0, 0, 100, 100});
    MakeChild(plain, top_.handle(), {100, 0, 200, 100});
    SetScrollRange(plain.handle(), kSbHorz, 0, 50, false);
    SetScrollPos(plain.handle(), kSbHorz, 20, false);
    // Starts from a copy of the system table, so the functions that are not replaced keep working.
    ScrollBarFunctions table = SystemScrollBarFunctions();
    table.get_scroll_pos = SkinnedGetScrollPos;
    g_marked = marked.handle();
    g_marked_pos = 77;
    ScrollBarFunctions previous = InstallScrollBarFunctions(table);
    EXPECT_EQ(GetScrollPos(marked.handle(), kSbHorz), 77);
    EXPECT_EQ(GetScrollPos(plain.handle(), kSbHorz), 20);
    // The table applies to every window, so the one that was there before is put back. The marked
    // window then shows its own position, 0, as none was ever set.
    InstallScrollBarFunctions(previous);
    EXPECT_EQ(GetScrollPos(marked.handle(), kSbHorz), 0);
}

TEST(MulDivTest, RoundsHalfAwayFromZeroAndRefusesWhatDoesNotFit) {
    // 1680 / 100 is 16.8, rounded to 17. Halves go away from zero: -15 / 2 is -7.5 and gives -8,
    // whichever operand carries the sign.
    EXPECT_EQ(MulDiv(10, 168, 100), 17);
    EXPECT_EQ(MulDiv(90, 151, 90), 151);
    EXPECT_EQ(MulDiv(-5, 3, 2), -8);
    EXPECT_EQ(MulDiv(5, 3, -2), -8);
    // A zero divisor and a result that does not fit both give -1, which a caller cannot tell from
    // a true result of -1. 0x40000000 * 4 is 2^32 and does not fit; times -2 it is exactly the
    // lowest 32-bit value and does.
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
    EXPECT_EQ(MulDiv(0x40000000, 4, 1), -1);
    EXPECT_EQ(MulDiv(0x40000000, -2, 1), int32_t(0x80000000));
}

TEST_F(PaintTest, WindowPngHasTheWindowsSize) {
    MakeTop(top_, {0, 0, 120, 90});
    PaintingWindow child(gdi::Rgb(0, 0, 255));
    MakeChild(child, top_.handle(), {10, 20, 40, 60});
    PumpPendingMessages();
    // The picture of a child starts at its own corner and has its own size: 40 - 10 by 60 - 20,
    // without the parent round it.
    display::Surface shot = Snapshot(child.handle());
    EXPECT_EQ(shot.size(), (Size{30, 40}));
    EXPECT_EQ(shot.PixelAt({0, 0}), kBluePixel);
    EXPECT_FALSE(WriteWindowPng(kNoWindow, display::TempPath("none.png")));
}

}  // namespace
}  // namespace platform::ui
