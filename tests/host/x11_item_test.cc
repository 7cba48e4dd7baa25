// Items on an X server (Xvfb). A plain X client stands in for the browser;
// where it is named the active window (as a window manager names it), items
// are shown inside it and follow it; without a window manager, items are
// top-level windows at the requested screen position.
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "platform/display/backend.h"
#include "platform/ui/windows.h"
#include "tests/host/host_fixture.h"
#include "tests/platform/display_test_util.h"
#include "tests/platform/display_x11_peer.h"
#include "tests/platform/display_xvfb.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace host_test {
namespace {

namespace ui = platform::ui;
using platform::Rect;

constexpr Rect kBrowser{60, 40, 60 + 560, 40 + 420};
constexpr unsigned long kBrowserColour = 0x00C000;

// The browser: another program's window on the server.
class XBrowser {
public:
    explicit XBrowser(const std::string& display_name)
        : display_(XOpenDisplay(display_name.c_str())) {}
    ~XBrowser() {
        if (display_) {
            XCloseDisplay(display_);
        }
    }

    bool Open(bool name_active) {
        if (!display_) {
            return false;
        }
        ::Window root = DefaultRootWindow(display_);
        window_ = XCreateSimpleWindow(display_, root, kBrowser.left, kBrowser.top, kBrowser.Width(),
                                      kBrowser.Height(), 0, 0, kBrowserColour);
        XMapWindow(display_, window_);
        if (name_active) {
            SetActive(XA_WINDOW, {window_});
        }
        XSync(display_, False);
        return true;
    }
    // Writes the root window's active-window property, as a window manager
    // does, or as one that writes it wrongly would.
    void SetActive(Atom type, std::vector<unsigned long> value) {
        const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        XChangeProperty(display_, DefaultRootWindow(display_), active, type, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(value.data()), int(value.size()));
        XSync(display_, False);
    }
    void Close() {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }
    ::Window id() const { return window_; }

    struct Child {
        ::Window id = 0;
        Rect rect;  // in the parent's pixels
        bool mapped = false;
    };
    std::vector<Child> Children(::Window parent) {
        ::Window root_return = 0;
        ::Window parent_return = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        std::vector<Child> found;
        if (XQueryTree(display_, parent, &root_return, &parent_return, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(display_, children[i], &a)) {
                    found.push_back({children[i],
                                     {a.x, a.y, a.x + a.width, a.y + a.height},
                                     a.map_state == IsViewable});
                }
            }
            XFree(children);
        }
        return found;
    }
    std::vector<Child> BrowserChildren() { return Children(window_); }
    std::vector<Child> ScreenChildren() { return Children(DefaultRootWindow(display_)); }

private:
    ::Display* display_;
    ::Window window_ = 0;
};

bool Has(const std::vector<XBrowser::Child>& children, const Rect& rect, bool mapped) {
    return std::any_of(children.begin(), children.end(), [&](const XBrowser::Child& c) {
        return c.rect == rect && c.mapped == mapped;
    });
}

class X11ItemTest : public HostTest {
protected:
    void InstallDisplay() override {
        if (!platform::display::XvfbSession::Available()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        xvfb_ = std::make_unique<platform::display::XvfbSession>(platform::Size{800, 600});
        ASSERT_TRUE(xvfb_->ok());
        auto backend = platform::display::MakeX11Backend(xvfb_->display_name());
        ASSERT_TRUE(backend);
        platform::display::InstallBackend(backend);
        browser_ = std::make_unique<XBrowser>(xvfb_->display_name());
    }
    void TearDown() override {
        HostTest::TearDown();
        browser_.reset();
        xvfb_.reset();
    }

    // The pixel at a screen point.
    uint32_t ScreenPixel(platform::Point p) {
        const std::string shot = platform::display::TempPath("host-x11.png");
        if (!xvfb_->Screenshot(shot)) {
            return 0xFFFFFFFF;
        }
        return platform::display::LoadPng(shot).PixelAt(p);
    }

    // The browser's own colour shows at the screen point above and the
    // item's at below.
    bool PageAboveItemBelow(platform::Point above, platform::Point below) {
        const std::string shot = platform::display::TempPath("host-x11.png");
        if (!xvfb_->Screenshot(shot)) {
            return false;
        }
        const platform::display::Surface screen = platform::display::LoadPng(shot);
        return screen.PixelAt(above) == kBrowserColour && screen.PixelAt(below) != kBrowserColour;
    }

    // The line th (a row of the page) hides the item's rows above it: the
    // item's X window, inside the browser or on the screen, is shaped to the
    // rows below it, as the server holds and shows it, wherever the item
    // moves and also while it is hidden; th at or above the item's top gives
    // the whole window back. origin: the page's origin on the screen. A
    // window manager, when given, carries out the item's moves only after
    // each command, so the shape reaches the server first, and gives the
    // item no more than its largest size: the shape follows the size the
    // item gets.
    void ExpectTheLineThShowsThePageAboveIt(
        platform::Point origin, platform::display::XLateWindowManager* manager = nullptr) {
        platform::display::XUser user(xvfb_->display_name());
        ASSERT_TRUE(user.ok());
        const platform::Size largest = manager ? manager->largest() : platform::Size{400, 300};
        const int32_t width = std::min(400, largest.width);
        const int32_t height = std::min(300, largest.height);
        auto answered = [&](const std::function<bool()>& done) {
            return WaitFor([&] {
                if (manager) {
                    manager->Answer();
                }
                return done();
            });
        };
        unsigned long id = 0;
        auto placed_at = [&](const Rect& rect) {
            return answered([&] { return (id = ItemWindow(rect)) != 0; });
        };
        auto shape = [&](const std::vector<Rect>& wanted) {
            std::vector<Rect> seen;
            answered([&] { return (seen = user.BoundingShape(id)) == wanted; });
            return seen;
        };
        ASSERT_EQ(Run("<Create x='10' y='20' width='300' height='200' />").result, 0);
        ASSERT_EQ(Run("<ResizePreview x='10' y='100' width='400' height='300' th='150' />").result,
                  0);
        ASSERT_TRUE(placed_at({10, 100, 10 + width, 100 + height}));
        EXPECT_EQ(shape({{0, 50, width, height}}), (std::vector<Rect>{{0, 50, width, height}}));
        auto at = [&](int32_t row) { return platform::Point{origin.x + 10 + 200, origin.y + row}; };
        EXPECT_TRUE(answered([&] { return PageAboveItemBelow(at(149), at(150)); }))
            << "the page's rows above th show";

        ASSERT_EQ(Run("<ResizePreview x='10' y='100' width='400' height='300' th='0' />").result,
                  0);
        EXPECT_EQ(shape({{0, 0, width, height}}), (std::vector<Rect>{{0, 0, width, height}}));
        EXPECT_TRUE(answered([&] { return PageAboveItemBelow(at(99), at(100)); }))
            << "the whole item shows";

        // Moved up while hidden, with th further down.
        ASSERT_EQ(Run("<hide />").result, 0);
        ASSERT_EQ(Run("<ResizePreview x='10' y='60' width='400' height='300' th='200' />").result,
                  0);
        ASSERT_EQ(Run("<show />").result, 0);
        ASSERT_TRUE(placed_at({10, 60, 10 + width, 60 + height}));
        EXPECT_EQ(shape({{0, 140, width, height}}), (std::vector<Rect>{{0, 140, width, height}}));
        EXPECT_TRUE(answered([&] { return PageAboveItemBelow(at(199), at(200)); }))
            << "the page's rows above th show";
    }

    // The page's item is a top-level window at rect (fitted to the screen),
    // and the page's commands reach it.
    void ExpectOnTheScreen(CommandSession& page, const Rect& rect) {
        ASSERT_TRUE(page.item());
        EXPECT_EQ(ui::GetParent(page.item()->handle()), ui::kNoWindow);
        EXPECT_TRUE(WaitFor([&] { return Has(browser_->ScreenChildren(), rect, true); }));
        EXPECT_EQ(Run(page, "<SetRecPath path='%2Ftmp' />").result, 0);
        EXPECT_EQ(Run(page, "<GetRecPath />").reply, "<GetRecPath info='/tmp' />");
    }

    // The X window of the item shown at rect (in the page's pixels); 0 when none.
    unsigned long ItemWindow(const Rect& rect) {
        for (const auto& children : {browser_->BrowserChildren(), browser_->ScreenChildren()}) {
            for (const XBrowser::Child& child : children) {
                if (child.rect == rect && child.mapped) {
                    return child.id;
                }
            }
        }
        return 0;
    }

    std::unique_ptr<platform::display::XvfbSession> xvfb_;
    std::unique_ptr<XBrowser> browser_;
};

TEST_F(X11ItemTest, ItemsLieInsideTheActiveBrowserWindowAndFollowTheCommands) {
    ASSERT_TRUE(browser_->Open(true));
    ASSERT_EQ(Run("<Create x='10' y='20' width='300' height='200' />").result, 0);
    const ItemPtr item = session().item();
    ASSERT_TRUE(item);
    EXPECT_TRUE(WaitFor([&] {
        return Has(browser_->BrowserChildren(), {10, 20, 310, 220}, true);
    }));
    // The item's pixels are on the screen where the page put it.
    const platform::Point inside{kBrowser.left + 10 + 150, kBrowser.top + 20 + 100};
    const platform::Point outside{kBrowser.left + 400, kBrowser.top + 300};
    EXPECT_TRUE(WaitFor([&] { return ScreenPixel(inside) != kBrowserColour; }));
    EXPECT_EQ(ScreenPixel(outside), kBrowserColour);

    // Moved and resized, cut to the browser's area.
    ASSERT_EQ(Run("<ResizePreview x='200' y='150' width='400' height='400' />").result, 0);
    EXPECT_TRUE(WaitFor([&] {
        return Has(browser_->BrowserChildren(), {200, 150, 548, 408}, true);
    }));
    EXPECT_TRUE(WaitFor([&] {
        return ScreenPixel({kBrowser.left + 540, kBrowser.top + 400}) != kBrowserColour &&
               ScreenPixel(inside) == kBrowserColour;
    })) << "the moved item is shown at its new place";

    ASSERT_EQ(Run("<hide />").result, 0);
    EXPECT_TRUE(WaitFor([&] {
        return Has(browser_->BrowserChildren(), {200, 150, 548, 408}, false);
    }));
    ASSERT_EQ(Run("<show />").result, 0);
    EXPECT_TRUE(WaitFor([&] {
        return Has(browser_->BrowserChildren(), {200, 150, 548, 408}, true);
    }));

    ASSERT_EQ(Run("<Destroy />").result, 0);
    EXPECT_TRUE(WaitFor([&] { return browser_->BrowserChildren().empty(); }));
}

// The browser closing takes its items with it; the item closes in order.
TEST_F(X11ItemTest, ABrowserThatClosesClosesItsItems) {
    ASSERT_TRUE(browser_->Open(true));
    ASSERT_EQ(Run("<Create x='10' y='20' width='300' height='200' />").result, 0);
    const ui::WindowHandle window = session().item()->handle();
    ASSERT_TRUE(WaitFor([&] { return !browser_->BrowserChildren().empty(); }));
    browser_->Close();
    EXPECT_TRUE(WaitFor([&] { return !ui::IsWindow(window); }));
    EXPECT_EQ(Run("<show />").result, -1);
}

// Where the window manager's active window has gone (closed without the
// property being cleared), or its property names none or is of another type
// or length, no browser window is known: items are top-level windows fitted
// to the screen, as without a window manager, and the page's later commands
// reach them.
TEST_F(X11ItemTest, AnActiveWindowThatHasGoneOrIsNoneIsAsNoWindowManager) {
    XBrowser closed(xvfb_->display_name());
    ASSERT_TRUE(closed.Open(true));
    closed.Close();
    ASSERT_TRUE(browser_->Open(false));
    const unsigned long live = browser_->id();
    const struct {
        const char* what;
        Atom type;
        std::vector<unsigned long> value;
    } kProperties[] = {
        {"a window that has gone", XA_WINDOW, {closed.id()}},
        {"no window", XA_WINDOW, {0}},
        {"no value", XA_WINDOW, {}},
        {"two windows", XA_WINDOW, {live, live}},
        {"a number", XA_CARDINAL, {live}},
    };
    int32_t top = 0;
    for (const auto& property : kProperties) {
        SCOPED_TRACE(property.what);
        browser_->SetActive(property.type, property.value);
        const std::shared_ptr<CommandSession> page = NewSession();
        top += 10;
        const std::string create =
            "<Create x='30' y='" + std::to_string(top) + "' width='16000' height='16000' />";
        EXPECT_EQ(Run(*page, create).result, 0);
        ExpectOnTheScreen(*page, {30, top, 830, top + 600});
        EXPECT_TRUE(browser_->BrowserChildren().empty());
        EXPECT_EQ(Run(*page, "<Destroy />").result, 0);
    }
}

// A window caught for a page that has gone since is as none caught: the
// page's "Create" is fitted to the screen while no browser window is known,
// and laid into the active window once one is. The screen is no page's
// window: it is neither caught nor told as a change.
TEST_F(X11ItemTest, ACaughtWindowThatHasGoneIsAsNoneCaught) {
    ASSERT_TRUE(browser_->Open(true));
    ASSERT_EQ(Run("<CatchWebHandle id='tab' />").result, 0);
    browser_->Close();  // the property still names it
    EXPECT_EQ(Run("<Create x='30' y='50' width='16000' height='16000' authid='tab' />").result, 0);
    ExpectOnTheScreen(session(), {30, 50, 830, 650});
    EXPECT_EQ(Run("<GetWebHandleStatus authid='tab' />").reply,
              "<GetWebHandleStatus status='0' />");
    ASSERT_EQ(Run("<CatchWebHandle id='tab' />").result, 0);

    ASSERT_TRUE(browser_->Open(true));
    ASSERT_EQ(Run("<Create x='10' y='20' width='300' height='200' authid='tab' />").result, 0);
    EXPECT_TRUE(WaitFor([&] {
        return Has(browser_->BrowserChildren(), {10, 20, 310, 220}, true);
    }));
    EXPECT_EQ(Run("<GetWebHandleStatus authid='tab' />").reply,
              "<GetWebHandleStatus status='1' />");
    EXPECT_EQ(Run("<GetWebHandleStatus authid='tab' />").reply,
              "<GetWebHandleStatus status='0' />");
}

// The browser window may go between the look for it and the item's adoption
// (here as the item's control is made): the X server's refusal ends nothing,
// and the item is fitted to the screen.
TEST_F(X11ItemTest, ABrowserWindowThatGoesWhileAnItemIsMadeLeavesItOnTheScreen) {
    ASSERT_TRUE(browser_->Open(true));
    bool closed = false;
    BeforeControl([&] {
        if (!closed) {
            closed = true;
            browser_->Close();
        }
    });
    EXPECT_EQ(Run("<Create x='30' y='50' width='16000' height='16000' />").result, 0);
    EXPECT_TRUE(closed);
    ExpectOnTheScreen(session(), {30, 50, 830, 650});
}

// An item first made larger than the screen, then moved and resized while
// its video plays, shows the device's picture at its new place.
TEST_F(X11ItemTest, AnItemLargerThanTheScreenShowsItsVideoOnceMovedAndResized) {
    ASSERT_TRUE(browser_->Open(false));
    StreamFixture();
    ASSERT_EQ(Run("<Create x='0' y='0' width='1600' height='1400' />").result, 0);
    ASSERT_EQ(Run("<SetIdentity identity='MDphZG1pbjoxMjM0NTY=' />").result, 0);
    ASSERT_EQ(Run("<Login serverip='127.0.0.1' serverport='" + std::to_string(sim_port()) + "' />")
                  .result,
              0);
    ASSERT_EQ(Run("<StartPreview ch='0' stream='0' />").result, 0);
    ASSERT_EQ(Run("<ResizePreview x='100' y='60' width='352' height='308' />").result, 0);
    // The fixture's colour bars (red, yellow, blue, cyan from the left) inside the item.
    const std::string shot = platform::display::TempPath("host-x11-video.png");
    const std::pair<int32_t, uint32_t> bars[] = {
        {100 + 20, 0xFF0000}, {100 + 150, 0xFFFF00}, {100 + 200, 0x0000FF}, {100 + 330, 0x00FFFF}};
    EXPECT_TRUE(WaitFor([&] {
        if (!xvfb_->Screenshot(shot)) {
            return false;
        }
        const platform::display::Surface screen = platform::display::LoadPng(shot);
        return std::all_of(std::begin(bars), std::end(bars), [&](const auto& bar) {
            const uint32_t pixel = screen.PixelAt({bar.first, 60 + 100});
            for (int shift : {0, 8, 16}) {
                if (std::abs(int((pixel >> shift) & 0xFF) - int((bar.second >> shift) & 0xFF)) >
                    40) {
                    return false;
                }
            }
            return true;
        });
    }));
}

TEST_F(X11ItemTest, TheLineThShowsThePageAboveIt) {
    ASSERT_TRUE(browser_->Open(true));
    ExpectTheLineThShowsThePageAboveIt(kBrowser.Origin());
}

TEST_F(X11ItemTest, WithoutAWindowManagerTheLineThShowsTheScreenAboveIt) {
    ASSERT_TRUE(browser_->Open(false));
    ExpectTheLineThShowsThePageAboveIt({0, 0});
}

// A window manager that names no active window keeps the items as top-level
// windows of its own: it moves them late and gives them less than asked.
TEST_F(X11ItemTest, WithALateWindowManagerTheLineThFollowsTheSizeItGives) {
    platform::display::XLateWindowManager manager(xvfb_->display_name(), {360, 250});
    ASSERT_TRUE(manager.ok());
    ASSERT_TRUE(browser_->Open(false));
    ExpectTheLineThShowsThePageAboveIt({0, 0}, &manager);
}

TEST_F(X11ItemTest, WithoutAWindowManagerItemsAreTopLevelAtTheirScreenPosition) {
    ASSERT_TRUE(browser_->Open(false));
    ASSERT_EQ(Run("<Create x='30' y='50' width='320' height='240' />").result, 0);
    const ItemPtr item = session().item();
    ASSERT_TRUE(item);
    EXPECT_EQ(ui::GetParent(item->handle()), ui::kNoWindow);
    EXPECT_TRUE(WaitFor([&] { return Has(browser_->ScreenChildren(), {30, 50, 350, 290}, true); }));
    EXPECT_TRUE(browser_->BrowserChildren().empty());
    ASSERT_EQ(Run("<ResizePreview x='100' y='60' width='200' height='100' />").result, 0);
    EXPECT_TRUE(WaitFor([&] {
        return Has(browser_->ScreenChildren(), {100, 60, 300, 160}, true);
    }));
    // The window is in place before its picture is: the screen is read until it shows it.
    EXPECT_TRUE(WaitFor([&] { return ScreenPixel({150, 100}) != kBrowserColour; }));
}

// The screen bounds an item without a window manager: one asked larger is
// cut to it, still covering it, whatever the numbers.
TEST_F(X11ItemTest, WithoutAWindowManagerItemsAreNoLargerThanTheScreen) {
    ASSERT_TRUE(browser_->Open(false));
    ASSERT_EQ(Run("<Create x='-50' y='-50' width='16000' height='16000' />").result, 0);
    EXPECT_TRUE(WaitFor([&] { return Has(browser_->ScreenChildren(), {0, 0, 800, 600}, true); }));
    ASSERT_EQ(
        Run("<ResizePreview x='100' y='-100' width='2147483647' height='2147483647' />").result, 0);
    EXPECT_TRUE(WaitFor([&] { return Has(browser_->ScreenChildren(), {100, 0, 900, 600}, true); }));
}

// Items on a screen that changes size while the program runs: a laptop's
// full-HD panel docked to a 3840 x 2160 monitor (a nested X server whose
// window grows), then a 1024 x 768 screen (set through RandR).
class X11ScreenChangeTest : public X11ItemTest {
protected:
    void InstallDisplay() override {
        if (!platform::display::XvfbSession::Available() ||
            !platform::display::XephyrSession::Available()) {
            GTEST_SKIP() << "Xvfb, Xephyr, xdotool or xrandr is not installed";
        }
        host_ = std::make_unique<platform::display::XvfbSession>(platform::Size{3840, 2160});
        ASSERT_TRUE(host_->ok());
        auto nested =
            std::make_unique<platform::display::XephyrSession>(host_->display_name(), kLaptop);
        ASSERT_TRUE(nested->ok());
        nested_ = nested.get();
        auto backend = platform::display::MakeX11Backend(nested->display_name());
        ASSERT_TRUE(backend);
        platform::display::InstallBackend(backend);
        xvfb_ = std::move(nested);
        browser_ = std::make_unique<XBrowser>(xvfb_->display_name());
    }
    void TearDown() override {
        X11ItemTest::TearDown();
        host_.reset();
    }

    bool ScreenBecomes(platform::Size size) {
        platform::Size seen;
        const bool reached = WaitFor([&] { return (seen = ui::GetScreenSize()) == size; });
        EXPECT_TRUE(reached) << "the screen stayed " << seen.width << "x" << seen.height;
        return reached;
    }

    // The item's window is at rect. The X server's notices of the window's
    // earlier places reach the window tree after the command: they are
    // waited out.
    bool IsAt(const ItemPtr& item, const Rect& rect) {
        Rect seen;
        const bool there =
            WaitFor([&] { return (seen = ui::GetWindowRect(item->handle())) == rect; });
        EXPECT_TRUE(there) << "the item stayed at " << testing::PrintToString(seen);
        return there;
    }

    static std::string CreateAt(const Rect& rect) {
        return "<Create x='" + std::to_string(rect.left) + "' y='" + std::to_string(rect.top) +
               "' width='" + std::to_string(rect.Width()) + "' height='" +
               std::to_string(rect.Height()) + "' />";
    }

    static constexpr platform::Size kLaptop{1920, 1080};
    std::unique_ptr<platform::display::XvfbSession> host_;
    platform::display::XephyrSession* nested_ = nullptr;  // in xvfb_
};

// Docked, a Create fits the monitor and the ordinary grid (16 quarter-screen
// items and three full-screen ones) fits beside the laptop's item; on the
// smaller screen items fit it, and they hold 16 of its screens at most.
TEST_F(X11ScreenChangeTest, ItemsFollowTheScreenAsItChangesSize) {
    constexpr char kFull[] = "<Create x='0' y='0' width='16000' height='16000' />";
    const std::shared_ptr<CommandSession> grid = NewSession();
    ASSERT_EQ(Run(*grid, kFull).result, 0);
    EXPECT_TRUE(IsAt(grid->item(), Rect::FromSize(kLaptop)));

    ASSERT_TRUE(nested_->ResizeWindow({3840, 2160}));
    ASSERT_TRUE(ScreenBecomes({3840, 2160}));
    for (int i = 0; i < 16; ++i) {
        const Rect quarter = Rect::FromOriginSize({i % 2 * 1920, i / 2 % 2 * 1080}, {1920, 1080});
        const Answer answer = Run(*grid, CreateAt(quarter));
        ASSERT_EQ(answer.result, 0) << i << " " << answer.reply;
        EXPECT_TRUE(IsAt(grid->item(), quarter)) << i;
    }
    for (int i = 0; i < 3; ++i) {
        const Answer answer = Run(*grid, kFull);
        ASSERT_EQ(answer.result, 0) << i << " " << answer.reply;
        EXPECT_TRUE(IsAt(grid->item(), {0, 0, 3840, 2160})) << i;
    }
    EXPECT_TRUE(WaitFor([&] { return Has(browser_->ScreenChildren(), {0, 0, 3840, 2160}, true); }));

    // The grid holds some 76 screens of 1024 x 768: nothing more fits until it goes.
    ASSERT_TRUE(nested_->SetScreenSize({1024, 768}));
    ASSERT_TRUE(ScreenBecomes({1024, 768}));
    EXPECT_EQ(Run("<Create x='0' y='0' width='1' height='1' />").result, -4);
    grid->Close();
    for (int i = 0; i < 16; ++i) {
        const Answer answer = Run(kFull);
        ASSERT_EQ(answer.result, 0) << i << " " << answer.reply;
        EXPECT_TRUE(IsAt(session().item(), {0, 0, 1024, 768})) << i;
    }
    EXPECT_EQ(Run(kFull).result, -4);
}

}  // namespace
}  // namespace host_test
