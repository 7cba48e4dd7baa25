// Overlay items in memory, over a window of the UI thread standing in for
// the browser: creation, placement, showing, hiding, closing, the page's
// browser windows, pushes of the control's events and the upgrade flag.
#include <atomic>
#include <thread>

#include "platform/com/result.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/windows.h"
#include "tests/host/host_fixture.h"

namespace host_test {
namespace {

namespace ui = platform::ui;
using platform::Rect;

constexpr uint32_t kWmSessionEvent = 2258;
constexpr uintptr_t kUpdateFailed = 0x80001003;
constexpr uint32_t kWmWindowMinimize = 3049;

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
        if (made[0].answer == platform::com::kNotImplemented) {
            EXPECT_EQ(answer.result, -2);
        } else {
            EXPECT_EQ(answer.result, 0);
            EXPECT_EQ(answer.reply, "<UpdateSys status='" + made[0].result + "' />");
            EXPECT_NE(made[0].result, "0");
        }
        EXPECT_FALSE(item->upgrading());
    }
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
