// Overlay items in memory, over a window of the UI thread standing in for
// the browser: creation, placement, showing, hiding, closing, the page's
// browser windows, pushes of the control's events and the upgrade flag.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/object/olv_player_ids.h"
#include "platform/com/result.h"
#include "platform/ui/constants.h"
#include "platform/ui/input.h"
#include "platform/ui/messaging.h"
#include "platform/ui/windows.h"
#include "tests/host/host_fixture.h"

namespace host_test {
namespace {

namespace ui = platform::ui;
using devicesim::Json;
using platform::Rect;

constexpr uint32_t kWmSessionEvent = 2258;
constexpr uintptr_t kUpdateFailed = 0x80001003;
constexpr uint32_t kWmWindowMinimize = 3049;
constexpr uint32_t kPictureWindowId = 223;  // the control's picture, inside its video window

// Eight analytics lines of a page, Base64: <r><l double_direct='1'><a x='10'
// y='20'/><b x='60' y='70'/></l>... with every coordinate one more per line.
constexpr char kEightLines[] =
    "PHI+PGwgZG91YmxlX2RpcmVjdD0nMSc+PGEgeD0nMTAnIHk9JzIwJy8+PGIgeD0nNjAnIHk9JzcwJy8+PC9sPjxsIGRv"
    "dWJsZV9kaXJlY3Q9JzEnPjxhIHg9JzExJyB5PScyMScvPjxiIHg9JzYxJyB5PSc3MScvPjwvbD48bCBkb3VibGVfZGly"
    "ZWN0PScxJz48YSB4PScxMicgeT0nMjInLz48YiB4PSc2MicgeT0nNzInLz48L2w+PGwgZG91YmxlX2RpcmVjdD0nMSc+"
    "PGEgeD0nMTMnIHk9JzIzJy8+PGIgeD0nNjMnIHk9JzczJy8+PC9sPjxsIGRvdWJsZV9kaXJlY3Q9JzEnPjxhIHg9JzE0"
    "JyB5PScyNCcvPjxiIHg9JzY0JyB5PSc3NCcvPjwvbD48bCBkb3VibGVfZGlyZWN0PScxJz48YSB4PScxNScgeT0nMjUn"
    "Lz48YiB4PSc2NScgeT0nNzUnLz48L2w+PGwgZG91YmxlX2RpcmVjdD0nMSc+PGEgeD0nMTYnIHk9JzI2Jy8+PGIgeD0n"
    "NjYnIHk9Jzc2Jy8+PC9sPjxsIGRvdWJsZV9kaXJlY3Q9JzEnPjxhIHg9JzE3JyB5PScyNycvPjxiIHg9JzY3JyB5PSc3"
    "NycvPjwvbD48L3I+";

using ItemTest = HostTest;

// The item's rectangle in the browser's client pixels.
Rect InBrowser(ui::WindowHandle item, ui::WindowHandle browser) {
    const Rect r = ui::GetWindowRect(item);
    const platform::Point origin = ui::ClientToScreen(browser, {0, 0});
    return r.Offset(-origin.x, -origin.y);
}

TEST_F(ItemTest, CreatePlacesAChildOfTheBrowserAndClampsItsRectangle) {
    MakeBrowser({100, 50, 900, 650});
    struct Case {
        const char* message;
        Rect expected;
        std::string play_type;
    };
    const Case kCases[] = {
        {"<Create x='10' y='20' width='352' height='308' />", {10, 20, 362, 328}, "22 method (0)"},
        {"<Create x='-20' y='5' width='300' height='100' showtype='5' />",
         {0, 5, 280, 105},
         "22 method (0)"},
        {"<Create x='500' y='400' width='400' height='400' showtype='8' />",
         {500, 400, 788, 588},
         "22 method (64)"},
        {"<Create x='1' y='2' width='3' height='4' showtype='9' />", {1, 2, 4, 6}, "22 method (9)"},
    };
    std::vector<ItemPtr> made;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message);
        ASSERT_EQ(Run(c.message).result, 0);
        const ItemPtr item = session().item();
        ASSERT_TRUE(item);
        EXPECT_EQ(ui::GetParent(item->handle()), browser());
        EXPECT_TRUE(ui::IsWindowVisible(item->handle()));
        EXPECT_EQ(InBrowser(item->handle(), browser()), c.expected);
        EXPECT_EQ(calls().Texts(), std::vector<std::string>{c.play_type});
        // The control fills the item.
        EXPECT_EQ(ui::GetWindowRect(item->control().window()), ui::GetWindowRect(item->handle()));
        made.push_back(item);
    }
    // Every "Create" makes a new item; earlier ones stay.
    EXPECT_EQ(dialog().Items(), made);
}

TEST_F(ItemTest, CreateWithoutABrowserWindowMakesNoItem) {
    EXPECT_EQ(Run("<Create x='10' y='20' width='352' height='308' />").result, -1);
    EXPECT_FALSE(session().item());
    EXPECT_TRUE(dialog().Items().empty());
    EXPECT_EQ(Run("<show />").result, -1);  // commands that need an item fail without reply
}

TEST_F(ItemTest, ShowHideResizeAndDestroy) {
    CreateLoggedInItem();
    ASSERT_FALSE(HasFatalFailure());
    const ItemPtr item = session().item();
    const ui::WindowHandle window = item->handle();
    const ui::WindowHandle control = item->control().window();

    EXPECT_EQ(Run("<hide />").result, 0);
    EXPECT_FALSE(ui::IsWindowVisible(window));
    EXPECT_EQ(Run("<show />").result, 0);
    EXPECT_TRUE(ui::IsWindowVisible(window));
    EXPECT_EQ(ui::GetParent(window), browser());

    // The part above the line th is cut off.
    EXPECT_EQ(Run("<ResizePreview x='-5' y='100' width='205' height='200' th='150' />").result, 0);
    EXPECT_EQ(InBrowser(window, browser()), (Rect{0, 100, 200, 300}));
    platform::Region region;
    ASSERT_TRUE(ui::GetWindowRegion(window, &region));
    EXPECT_EQ(region.Bounds(), (Rect{0, 50, 200, 200}));
    EXPECT_EQ(ui::GetWindowRect(control).GetSize(), (platform::Size{200, 200}));
    EXPECT_EQ(Run("<ResizePreview x='10' y='100' width='2000' height='2000' th='100' />").result,
              0);
    EXPECT_FALSE(ui::GetWindowRegion(window, &region));
    EXPECT_EQ(InBrowser(window, browser()), (Rect{10, 100, 788, 588}));
    EXPECT_TRUE(calls().Texts().empty());

    // "Destroy" closes the item: the control stops and logs out, both windows go.
    EXPECT_EQ(Run("<Destroy />").result, 0);
    EXPECT_FALSE(ui::IsWindow(window));
    EXPECT_FALSE(ui::IsWindow(control));
    EXPECT_FALSE(session().item());
    EXPECT_TRUE(dialog().Items().empty());
    EXPECT_TRUE(WaitFor([&] { return OpenConnections("session") == 0; }));
    EXPECT_EQ(Run("<Destroy />").result, 0);  // nothing left to close
    EXPECT_EQ(Run("<hide />").result, -1);
}

TEST_F(ItemTest, TheBrowsersCompositorChildrenClipTheirSiblings) {
    MakeBrowser({0, 0, 640, 480});
    ui::WindowHandle compositor = ui::kNoWindow;
    ui::WindowHandle other = ui::kNoWindow;
    {
        for (const char* name : {"Chrome_Intermediate D3D Window", "PlainChild"}) {
            ui::RegisterWindowClass({name, 0, ui::DefWindowProc, 0});
            ui::CreateParams params;
            params.class_name = name;
            params.style = ui::kWsChild | ui::kWsVisible;
            params.parent = browser();
            params.rect = {0, 0, 100, 100};
            (compositor == ui::kNoWindow ? compositor : other) = ui::CreateWindow(params);
        }
    }
    ASSERT_EQ(Run("<Create x='0' y='0' width='100' height='100' />").result, 0);
    EXPECT_TRUE(ui::GetStyle(compositor) & ui::kWsClipSiblings);
    EXPECT_FALSE(ui::GetStyle(other) & ui::kWsClipSiblings);
}

// Every item holds pixels of its whole size, so whatever numbers a page
// sends, an item is no larger than what can be shown: the browser's client
// area when it is known, else the screen (in memory, a full-HD one). The
// part of the browser or screen it covers stays covered, an item wholly
// outside stays outside, and no sum overflows on the way (the sanitizer
// stops the test at the first). "ResizePreview" hides the rows of the page
// above its line th, wherever the item now lies.
class ItemSizeTest : public HostTest {
protected:
    struct Case {
        const char* message;
        Rect expected;  // in the browser's client pixels, or on the screen
        // The part of the item shown, in the same pixels; checked when given.
        std::optional<Rect> shown = std::nullopt;
    };

    static std::string Text(const Rect& r) {
        return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
               std::to_string(r.right) + ", " + std::to_string(r.bottom) + "}";
    }
    // The item's window region placed at where; empty when it hides everything.
    static Rect Shown(const ItemPtr& item, const Rect& where) {
        platform::Region region;
        if (!ui::GetWindowRegion(item->handle(), &region)) {
            return where;
        }
        return region.IsEmpty() ? Rect{} : region.Bounds().Offset(where.left, where.top);
    }
    void ExpectFitted(const std::vector<Case>& cases,
                      const std::function<Rect(const ItemPtr&)>& where) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.message);
            ASSERT_EQ(Run(c.message).result, 0);
            const Rect placed = where(session().item());
            EXPECT_EQ(Text(placed), Text(c.expected));
            if (c.shown) {
                EXPECT_EQ(Text(Shown(session().item(), placed)), Text(*c.shown));
            }
        }
    }
};

TEST_F(ItemSizeTest, ItemsAreNoLargerThanTheBrowserShows) {
    MakeBrowser({100, 50, 900, 650});  // 800 x 600, items 12 pixels inside
    ExpectFitted(
        {
            {"<Create x='0' y='0' width='16000' height='16000' />", {0, 0, 788, 588}},
            {"<Create x='0' y='0' width='2147483647' height='2147483647' />", {0, 0, 788, 588}},
            // Higher than the browser, scrolled up: it still covers the browser's height.
            {"<Create x='10' y='-300' width='400' height='1080' />", {10, -12, 410, 588}},
            {"<Create x='10' y='-300' width='400' height='500' />", {10, -300, 410, 200}},
            {"<Create x='2147483647' y='-2147483648' width='2147483647' height='2147483647' />",
             {800, -600, 800, 0}},
            {"<Create x='-2147483648' y='2147483647' width='-2147483648' height='-2147483648' />",
             {0, 600, 0, 600}},
            {"<Create x='10' y='20' width='-5' height='0' />", {10, 20, 10, 20}},
            {"<ResizePreview x='0' y='0' width='16000' height='16000' />",
             {0, 0, 788, 588},
             Rect{0, 0, 788, 588}},
            {"<ResizePreview x='-2147483648' y='-2147483648' width='2147483647' "
             "height='2147483647' th='2147483647' />",
             {0, -600, 0, 0},
             Rect{}},
            {"<ResizePreview x='5' y='-2147483648' width='2147483647' height='-1' th='0' />",
             {5, -600, 788, -600},
             Rect{}},
            {"<ResizePreview x='20' y='30' width='300' height='200' th='2147483647' />",
             {20, 30, 320, 230},
             Rect{}},
        },
        [this](const ItemPtr& item) { return InBrowser(item->handle(), browser()); });
}

// The line th is a row of the page: what lies above it is hidden, nothing
// below it, also when fitting has moved the item's top down from the page's y.
TEST_F(ItemSizeTest, TheLineThHidesOnlyThePageAboveIt) {
    MakeBrowser({100, 50, 900, 650});  // 800 x 600, items 12 pixels inside
    ExpectFitted(
        {
            {"<Create x='0' y='0' width='100' height='100' />", {0, 0, 100, 100}},
            {"<ResizePreview x='-5' y='100' width='205' height='200' th='150' />",
             {0, 100, 200, 300},
             Rect{0, 150, 200, 300}},
            {"<ResizePreview x='10' y='100' width='200' height='200' th='100' />",
             {10, 100, 210, 300},
             Rect{10, 100, 210, 300}},
            {"<ResizePreview x='10' y='-300' width='400' height='500' th='0' />",
             {10, -300, 410, 200},
             Rect{10, 0, 410, 200}},
            // Higher than the browser: the item begins 12 rows above it.
            {"<ResizePreview x='10' y='-300' width='400' height='1080' th='0' />",
             {10, -12, 410, 588},
             Rect{10, 0, 410, 588}},
            {"<ResizePreview x='10' y='-2000' width='400' height='4000' th='0' />",
             {10, -12, 410, 588},
             Rect{10, 0, 410, 588}},
            {"<ResizePreview x='10' y='-300' width='400' height='1080' th='100' />",
             {10, -12, 410, 588},
             Rect{10, 100, 410, 588}},
            {"<ResizePreview x='10' y='-2000' width='400' height='4000' th='-100' />",
             {10, -12, 410, 588},
             Rect{10, -12, 410, 588}},
            {"<ResizePreview x='10' y='-2000' width='400' height='4000' th='588' />",
             {10, -12, 410, 588},
             Rect{}},
        },
        [this](const ItemPtr& item) { return InBrowser(item->handle(), browser()); });
}

TEST_F(ItemSizeTest, ItemsWithoutABrowserAreNoLargerThanTheScreen) {
    dialog().PlaceItemsOnScreen();
    ExpectFitted(
        {
            {"<Create x='0' y='0' width='16000' height='16000' />", {0, 0, 1920, 1080}},
            {"<Create x='-100' y='-100' width='2147483647' height='2147483647' />",
             {0, 0, 1920, 1080}},
            {"<Create x='-2147483648' y='-2147483648' width='2147483647' "
             "height='2147483647' />",
             {0, -1080, 0, 0}},
            {"<Create x='100' y='200' width='640' height='480' />", {100, 200, 740, 680}},
            {"<ResizePreview x='100' y='-500' width='4000' height='4000' />",
             {100, 0, 2020, 1080},
             Rect{100, 0, 2020, 1080}},
            {"<ResizePreview x='0' y='-1500' width='1920' height='2000' th='-200' />",
             {0, -580, 1920, 500},
             Rect{0, -200, 1920, 500}},
            {"<ResizePreview x='2147483647' y='2147483647' width='2147483647' "
             "height='2147483647' />",
             {1920, 1080, 1920, 1080}},
        },
        [](const ItemPtr& item) { return ui::GetWindowRect(item->handle()); });
}

// The program's items hold 16 screens of pixels at most together (here of
// the screen in memory, full HD): 16 quarter-screen items and three
// full-screen ones fit; a "Create" or "ResizePreview" beyond the bound is
// refused with a reply that says so and changes nothing, and the page's
// commands keep acting on its item; an item that goes gives its pixels back.
TEST_F(ItemTest, ItemsHoldAtMost16ScreensOfPixelsTogether) {
    dialog().PlaceItemsOnScreen();
    constexpr char kQuarter[] = "<Create x='960' y='540' width='960' height='540' />";
    constexpr char kFull[] = "<Create x='0' y='0' width='16000' height='16000' />";
    constexpr char kWhy[] = " error='the program may hold 16 screenfuls of items' />";
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(Run(kQuarter).result, 0) << i;
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Run(kFull).result, 0) << i;
    }
    const std::shared_ptr<CommandSession> other = NewSession();  // another page: 9 screens
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(Run(*other, kFull).result, 0) << i;
    }

    const ItemPtr item = session().item();
    const Answer one_more = Run("<Create x='0' y='0' width='1' height='1' />");
    EXPECT_EQ(one_more.result, -4);
    EXPECT_EQ(one_more.reply, std::string("<Create") + kWhy);
    EXPECT_EQ(session().item().get(), item.get());
    EXPECT_EQ(dialog().Items().size(), 28u);  // the item made for it is closed
    EXPECT_EQ(Run("<hide />").result, 0);
    EXPECT_FALSE(ui::IsWindowVisible(item->handle()));

    // 15 1/4 screens, then 15 1/2: growing the newest item to a whole screen
    // is refused, and it stays where it was, as it was.
    ASSERT_EQ(Run("<ResizePreview x='0' y='0' width='960' height='540' />").result, 0);
    ASSERT_EQ(Run(kQuarter).result, 0);
    ASSERT_EQ(Run("<ResizePreview x='960' y='540' width='960' height='540' th='600' />").result, 0);
    const ui::WindowHandle quarter = session().item()->handle();
    const Answer grow = Run("<ResizePreview x='0' y='0' width='1920' height='1080' />");
    EXPECT_EQ(grow.result, -4);
    EXPECT_EQ(grow.reply, std::string("<ResizePreview") + kWhy);
    EXPECT_EQ(ui::GetWindowRect(quarter), (Rect{960, 540, 1920, 1080}));
    platform::Region region;
    ASSERT_TRUE(ui::GetWindowRegion(quarter, &region));
    EXPECT_EQ(region.Bounds(), (Rect{0, 60, 960, 540}));

    // "Destroy" gives its quarter back: three quarters of a screen fit again.
    ASSERT_EQ(Run("<Destroy />").result, 0);
    EXPECT_EQ(Run("<Create x='0' y='0' width='1920' height='810' />").result, 0);
    EXPECT_EQ(Run(kQuarter).reply, std::string("<Create") + kWhy);
    // The other page goes: its nine screens fit again, and no more.
    other->Close();
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(Run(kFull).result, 0) << i;
    }
    EXPECT_EQ(Run(kFull).reply, std::string("<Create") + kWhy);
}

// A page's browser window is remembered under its identity: "Create" for
// that identity uses it even while another window is in front.
TEST_F(ItemTest, CaughtBrowserWindowsAndTheirStatus) {
    const ui::WindowHandle first = MakeBrowser({0, 0, 400, 300});
    EXPECT_EQ(Run("<CatchWebHandle id='page-a' />").result, 0);
    EXPECT_EQ(Run("<GetWebHandleStatus authid='page-b' />").reply,
              "<GetWebHandleStatus status='1' />");  // unknown: stored now
    EXPECT_EQ(Run("<GetWebHandleStatus authid='page-b' />").reply,
              "<GetWebHandleStatus status='0' />");
    MakeBrowser({500, 0, 900, 300});
    EXPECT_EQ(Run("<GetWebHandleStatus authid='page-a' />").reply,
              "<GetWebHandleStatus status='1' />");  // another window is in front now
    EXPECT_EQ(Run("<CatchWebHandle id='page-a' />").result, 0);
    ui::SetForegroundWindow(first);
    ASSERT_EQ(Run("<Create x='1' y='1' width='50' height='50' authid='page-b' />").result, 0);
    EXPECT_EQ(ui::GetParent(session().item()->handle()), first);
    ASSERT_EQ(Run("<Create x='1' y='1' width='50' height='50' authid='page-a' />").result, 0);
    EXPECT_EQ(ui::GetParent(session().item()->handle()), browser());
    // A window that has gone is forgotten when an item is removed.
    ui::DestroyWindow(first);
    ui::SetForegroundWindow(browser());
    EXPECT_EQ(Run("<Destroy />").result, 0);
    EXPECT_EQ(Run("<Create x='1' y='1' width='50' height='50' authid='page-b' />").result, 0);
    EXPECT_EQ(ui::GetParent(session().item()->handle()), browser());
}

// Identities come from pages: once the table is full, a new one is not
// remembered (asked twice, it still has none) while known ones still are.
TEST_F(ItemTest, MadeUpPageIdentitiesDoNotGrowTheTableForEver) {
    MakeBrowser({0, 0, 400, 300});
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(Run("<CatchWebHandle id='page-" + std::to_string(i) + "' />").result, 0);
    }
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Run("<GetWebHandleStatus authid='one-too-many' />").reply,
                  "<GetWebHandleStatus status='1' />");
    }
    EXPECT_EQ(Run("<GetWebHandleStatus authid='page-7' />").reply,
              "<GetWebHandleStatus status='0' />");
}

// Each "Create" binds the item made for it, also when two sessions
// create items at once.
TEST_F(ItemTest, ConcurrentCreatesEachBindTheirOwnItem) {
    MakeBrowser({0, 0, 1000, 800});
    for (int round = 0; round < 5; ++round) {
        std::shared_ptr<CommandSession> sessions[2] = {NewSession(), NewSession()};
        std::atomic<int> results[2] = {-9, -9};
        std::thread threads[2];
        for (int i = 0; i < 2; ++i) {
            threads[i] = std::thread([&, i] {
                const std::string message = "<Create x='" + std::to_string(100 * (i + 1)) +
                                            "' y='0' width='50' height='50' />";
                std::string reply;
                results[i] = sessions[i]->Execute(message, &reply);
            });
        }
        WaitFor([&] { return results[0] != -9 && results[1] != -9; });
        for (std::thread& t : threads) {
            t.join();
        }
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(results[i], 0);
            ASSERT_TRUE(sessions[i]->item());
            EXPECT_EQ(InBrowser(sessions[i]->item()->handle(), browser()).left, 100 * (i + 1));
        }
        EXPECT_NE(sessions[0]->item(), sessions[1]->item());
    }
}

// The control's events as pushes: only after the page asked for them, byte
// for byte; the upgrade flag is cleared by the finish event either way.
TEST_F(ItemTest, UpgradeFinishAndMinimiseEventsOfTheControl) {
    CreateLoggedInItem();
    ASSERT_FALSE(HasFatalFailure());
    const ItemPtr item = session().item();
    const ui::WindowHandle control = item->control().window();

    ASSERT_TRUE(item->BeginUpgrade());
    ui::SendMessage(control, kWmSessionEvent, kUpdateFailed, -1);
    EXPECT_FALSE(item->upgrading());
    EXPECT_TRUE(Pushes().empty());

    ASSERT_EQ(Run("<SetOsdCallBack />").result, 0);
    ASSERT_TRUE(item->BeginUpgrade());
    EXPECT_EQ(Run("<UpdateSys file='%2Ftmp%2Fpackage.bin' />").result, -4);  // still running
    EXPECT_TRUE(calls().Texts().empty());
    ui::SendMessage(control, kWmSessionEvent, kUpdateFailed, -1);
    EXPECT_FALSE(item->upgrading());
    EXPECT_EQ(Pushes(), std::vector<std::string>{"<Upgrade type='3' success='0' reboot='0' />"});

    ui::SendMessage(control, kWmWindowMinimize, 0, 0);
    EXPECT_FALSE(ui::IsWindowVisible(item->handle()));
}

// An upgrade that does not start leaves the item ready for the next one.
TEST_F(ItemTest, AFailedUpgradeStartClearsTheRunningFlag) {
    CreateLoggedInItem();
    ASSERT_FALSE(HasFatalFailure());
    const ItemPtr item = session().item();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Answer answer = Run("<UpdateSys file='%2Fnonexistent%2Fpackage.bin' />");
        const std::vector<RecordedCall> made = calls().Take();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].text, "24 method ('/nonexistent/package.bin')");
        EXPECT_EQ(made[0].answer, platform::com::kOk);
        EXPECT_EQ(answer.result, 0);
        EXPECT_EQ(answer.reply, "<UpdateSys status='" + made[0].result + "' />");
        EXPECT_NE(made[0].result, "0");
        EXPECT_FALSE(item->upgrading());
    }
}

// What the control tells while "UpdateSys" still runs (here an end, told
// before the control's upgrade starts) reaches the page that asked for it.
TEST_F(ItemTest, AnUpgradeEndToldWhileTheCommandRunsIsPushed) {
    CreateLoggedInItem();
    ASSERT_FALSE(HasFatalFailure());
    const ui::WindowHandle control = session().item()->control().window();
    calls().SetBeforeCall([control](platform::com::DispId id) {
        if (id == olv::kDispUpdateSys) {
            ui::SendMessage(control, kWmSessionEvent, kUpdateFailed, 0);  // an end without error
        }
    });
    const Answer answer = Run("<UpdateSys file='%2Fnonexistent%2Fpackage.bin' />");
    calls().SetBeforeCall({});
    EXPECT_EQ(answer.result, 0);
    const std::vector<std::string> pushes = Pushes();
    ASSERT_FALSE(pushes.empty());
    EXPECT_EQ(pushes[0], "<Upgrade type='3' success='1' reboot='0' />");
}

// An upgrade the page starts: the image reaches the device, and the
// control's progress and end reach the page as pushes, byte for byte, in the
// order the control told them. The command itself registers the page for them.
TEST_F(ItemTest, AnUpgradesProgressAndEndArePushedToThePage) {
    ServeUpgrades(sim(), home().root() + "/sink");
    CreateLoggedInItem();
    ASSERT_FALSE(HasFatalFailure());
    const ItemPtr item = session().item();
    const std::string image = home().root() + "/image \xc3\xa9.dev";
    const std::string contents = "ABUF" + std::string(5000, 'x');
    control_test::WriteFile(image, contents);

    const Answer answer = Run("<UpdateSys file='" + UrlEncode(image) + "' />");
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.reply, "<UpdateSys status='0' />");
    EXPECT_EQ(calls().Texts(), std::vector<std::string>{"24 method ('" + image + "')"});
    ASSERT_TRUE(WaitFor([&] { return events().Count(olv::kEventOnUpdateFinish) == 1; }));
    EXPECT_FALSE(item->upgrading());
    std::vector<Json> received = FromClient(704);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(control_test::ReadFile(received[0]["sink"].AsString()), contents);

    std::vector<std::string> expected;
    std::vector<std::string> percents;
    auto number = [](const FiredEvent& e, size_t i) {
        return i < e.args.size() && e.args[i].type() == platform::com::VarType::kI4
                   ? std::to_string(e.args[i].i4())
                   : "?";
    };
    for (const FiredEvent& e : events().All()) {
        switch (e.id) {
            case olv::kEventOnUpdateSend:
                expected.push_back("<Upgrade type='1' send='" + number(e, 0) + "' totle='" +
                                   number(e, 1) + "' />");
                break;
            case olv::kEventOnUpdatePercent:
                expected.push_back("<Upgrade type='2' percent='" + number(e, 0) + "' />");
                percents.push_back(expected.back());
                break;
            case olv::kEventOnUpdateFinish:
                expected.push_back("<Upgrade type='3' success='1' reboot='1' />");
                break;
        }
    }
    EXPECT_EQ(percents, (std::vector<std::string>{"<Upgrade type='2' percent='30' />",
                                                  "<Upgrade type='2' percent='60' />",
                                                  "<Upgrade type='2' percent='100' />"}));
    EXPECT_GT(events().Count(olv::kEventOnUpdateSend), 0u);
    EXPECT_EQ(Pushes(), expected);

    // One file as a package of its own, then a start the device refuses: the
    // end is pushed as a failure and the item takes the next upgrade.
    const std::string file = home().root() + "/net.ini";
    control_test::WriteFile(file, "[net]\ndhcp=1\n");
    EXPECT_EQ(Run("<UpdateFile localpath='" + file + "' installpath='/etc/net.ini' />").result, 0);
    ASSERT_TRUE(WaitFor([&] { return events().Count(olv::kEventOnUpdateFinish) == 2; }));
    received = FromClient(704, 2);
    ASSERT_EQ(received.size(), 2u);
    const std::string package = control_test::ReadFile(received[1]["sink"].AsString());
    EXPECT_NE(package.find("/etc/net.ini"), std::string::npos);
    EXPECT_NE(package.find("[net]\ndhcp=1\n"), std::string::npos);
    EXPECT_EQ(Pushes().back(), "<Upgrade type='3' success='1' reboot='1' />");

    Expect(sim().Call("set_handler",
                      Json::Object({{"command", 404}, {"result", 0x80008f0c}, {"times", 1}})));
    EXPECT_EQ(Run("<UpdateSys file='" + UrlEncode(image) + "' />").reply,
              "<UpdateSys status='-2' />");
    EXPECT_FALSE(item->upgrading());
    ASSERT_TRUE(WaitFor([&] { return events().Count(olv::kEventOnUpdateFinish) == 3; }));
    EXPECT_EQ(Pushes().back(), "<Upgrade type='3' success='0' reboot='0' />");
    EXPECT_FALSE(item->upgrading());
    ExpectNoViolations();
}

// An OSD item dragged in the item's video: the device stores the new place
// and the page gets the OSD text of the channel, byte for byte.
TEST_F(ItemTest, AnOsdItemDraggedInTheVideoIsPushedToThePage) {
    std::vector<uint8_t> record(412, 0);
    record[0] = 1;  // the date-time shown at 10 %, 10 %
    record[8] = 10;
    record[10] = 10;
    SetAnswer(404, "5/1", record);
    StreamFixture();
    CreateLoggedInItem(9);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Run("<SetOsdCallBack />").result, 0);
    ASSERT_EQ(Run("<StartPreview ch='1' />").result, 0);
    ASSERT_EQ(Run("<OsdAreaChange ch='1' />").result, 0);
    ui::WindowHandle picture = ui::kNoWindow;
    ui::EnumChildWindows(session().item()->control().window(), [&](ui::WindowHandle w) {
        picture = ui::GetDlgCtrlId(w) == kPictureWindowId ? w : ui::kNoWindow;
        return picture == ui::kNoWindow;
    });
    ASSERT_NE(picture, ui::kNoWindow);
    const ui::WindowHandle video = ui::GetParent(picture);
    auto screen = [&](platform::Point p) { return ui::ClientToScreen(video, p); };
    ui::InjectMouseMove(screen({40, 35}));
    ui::InjectMouseButton(screen({40, 35}), platform::display::MouseButton::kLeft, true);
    ui::InjectMouseMove(screen({100, 75}));
    ui::InjectMouseMove(screen({160, 115}));
    ui::InjectMouseButton(screen({160, 115}), platform::display::MouseButton::kLeft, false);
    ASSERT_TRUE(WaitFor([&] { return !Pushes().empty(); }));
    ASSERT_EQ(FromClient(405).size(), 1u);
    const Json stored =
        Expect(sim().Call("answer", Json::Object({{"command", 404}, {"key", "5/1"}})));
    const std::string hex = stored["hex"].AsString();
    ASSERT_EQ(hex.size(), 2 * record.size());
    const int x = std::stoi(hex.substr(16, 2), nullptr, 16);
    const int y = std::stoi(hex.substr(20, 2), nullptr, 16);
    EXPECT_GT(x, 10);  // moved right and down
    EXPECT_GT(y, 10);
    EXPECT_EQ(Pushes(),
              std::vector<std::string>{"<osd ch='1'><date on='1' x='" + std::to_string(x) +
                                       "' y='" + std::to_string(y) + "' ></date></osd>"});
    ExpectNoViolations();
}

// Eight analytics lines: "GetDraw" answers the control's whole rule text,
// longer than the old fixed reply buffer, as one well-formed element.
TEST_F(ItemTest, ALongRuleTextReachesThePageWhole) {
    StreamFixture();
    CreateLoggedInItem(6);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Run("<StartPreview />").result, 0);
    ASSERT_EQ(Run(std::string("<BeginDraw rule='") + kEightLines + "' />").result, 0);
    calls().Take();
    const Answer answer = Run("<GetDraw />");
    const std::vector<RecordedCall> made = calls().Take();
    ASSERT_EQ(made.size(), 1u);
    ASSERT_GT(made[0].result.size(), 1024u);  // the control's text, quoted
    EXPECT_EQ(answer.reply, "<GetDraw info=" + made[0].result + " />");
}

// Paths travel URL-encoded as UTF-8 and come back as UTF-8; characters that
// would break the reply element are written as references.
TEST_F(ItemTest, FoldersRoundTripAsUtf8) {
    CreateLoggedInItem();
    ASSERT_FALSE(HasFatalFailure());
    const std::string folder = home().root() + "/rec \xc3\xa9t\xc3\xa9";
    std::string encoded;
    for (unsigned char c : folder) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        encoded += c == ' ' ? std::string("+") : std::string(hex);
    }
    ASSERT_EQ(Run("<SetRecPath path='" + encoded + "' />").result, 0);
    EXPECT_EQ(Run("<GetRecPath />").reply, "<GetRecPath info='" + folder + "' />");
    const std::string quoted = home().root() + "/o'neil";
    ASSERT_EQ(Run("<SetSnapshotPath path=\"" + quoted + "\" />").result, 0);
    EXPECT_EQ(Run("<GetSnapshotPath />").reply,
              "<GetSnapshotPath info='" + home().root() + "/o&apos;neil' />");
    EXPECT_EQ(calls().Texts(), (std::vector<std::string>{"8 put ('" + folder + "')", "8 get ()",
                                                         "7 put ('" + quoted + "')", "7 get ()"}));
}

// A path that is not UTF-8 would convert to an empty one, the file system's
// root: each command that takes a path refuses it without calling the
// control, says so in a reply and in the program's output, and the folders
// set before stay.
TEST_F(ItemTest, APathThatIsNotUtf8IsRefused) {
    CreateLoggedInItem();
    ASSERT_FALSE(HasFatalFailure());
    const std::string folder = home().root();
    ASSERT_EQ(Run("<SetRecPath path='" + UrlEncode(folder) + "' />").result, 0);
    ASSERT_EQ(Run("<SetSnapshotPath path='" + UrlEncode(folder) + "' />").result, 0);
    calls().Take();
    const struct {
        const char* message;
        const char* command;
    } kRows[] = {
        {"<SetRecPath path='%FF' />", "SetRecPath"},
        {"<SetSnapshotPath path='rec%C3' />", "SetSnapshotPath"},
        {"<UpdateSys file='%ED%A0%80' />", "UpdateSys"},
        {"<UpdateFile localpath='\xC0\xAF' installpath='/x' />", "UpdateFile"},
        {"<UpdateFile localpath='/x' installpath='\xFF' />", "UpdateFile"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.message);
        testing::internal::CaptureStdout();
        const Answer answer = Run(row.message);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(answer.result, -2);
        EXPECT_EQ(answer.reply,
                  std::string("<") + row.command + " error='the path is not UTF-8' />");
        EXPECT_NE(output.find(std::string("lumoplayer: ") + row.command +
                              " refused a path that is not UTF-8"),
                  std::string::npos)
            << output;
        EXPECT_TRUE(calls().Texts().empty());
    }
    EXPECT_FALSE(session().item()->upgrading());
    EXPECT_EQ(Run("<GetRecPath />").reply, "<GetRecPath info='" + folder + "' />");
    EXPECT_EQ(Run("<GetSnapshotPath />").reply, "<GetSnapshotPath info='" + folder + "' />");
}

// The end of the dialog closes every item as "Destroy" would.
TEST_F(ItemTest, ClosingTheDialogClosesItsItems) {
    CreateLoggedInItem();
    ASSERT_FALSE(HasFatalFailure());
    const ui::WindowHandle window = session().item()->handle();
    dialog().Shutdown();
    EXPECT_FALSE(ui::IsWindow(window));
    EXPECT_TRUE(WaitFor([&] { return OpenConnections("session") == 0; }));
}

}  // namespace
}  // namespace host_test
