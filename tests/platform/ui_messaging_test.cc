#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/event.h"
#include "platform/base/window_sender.h"
#include "platform/ui/painting.h"
#include "tests/platform/ui_test_util.h"

namespace platform::ui {
namespace {

// The private messages of the system's code stay clear of the standard ones.
static_assert(kWmCreate == 1 && kWmDestroy == 2 && kWmSize == 5 && kWmPaint == 15);
static_assert(kWmTimer == 0x113 && kWmMouseMove == 0x200 && kWmMouseWheel == 0x20A);
static_assert(kWmMouseHover == 0x2A1 && kWmMouseLeave == 0x2A3 && kWmUser == 1024);
static_assert(kWsChild == 0x40000000 && kWsClipChildren == 0x02000000 && kWsPopup == 0x80000000);

constexpr uint32_t kWmPing = kWmUser + 1;
constexpr uint32_t kWmPong = kWmUser + 2;

class MessagingTest : public UiTest {};

TEST_F(MessagingTest, PostedMessagesArriveInOrderOnTheOwnerThread) {
    RecordingWindow w;
    MakeTop(w, {0, 0, 50, 50}, kWsPopup);
    std::thread poster([&] {
        for (uintptr_t i = 0; i < 100; ++i) {
            EXPECT_TRUE(PostMessage(w.handle(), kWmPing, i, 0));
        }
    });
    poster.join();
    PumpPendingMessages();
    auto pings = w.Received(kWmPing);
    ASSERT_EQ(pings.size(), 100u);
    for (uintptr_t i = 0; i < 100; ++i) {
        EXPECT_EQ(pings[i].wparam, i);
    }
}

TEST_F(MessagingTest, PostToADestroyedWindowFailsQuietly) {
    RecordingWindow w;
    MakeTop(w, {0, 0, 50, 50}, kWsPopup);
    WindowHandle handle = w.handle();
    EXPECT_TRUE(PostMessage(handle, kWmPing, 1, 0));  // queued, then its window goes
    ASSERT_TRUE(w.Destroy());
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_FALSE(PostMessage(handle, kWmPing, 2, 0));
    EXPECT_EQ(SendMessage(handle, kWmPing, 3, 0), 0);
    PumpPendingMessages();
    EXPECT_EQ(w.Count(kWmPing), 0);
    EXPECT_EQ(w.handle(), kNoWindow);
}

TEST_F(MessagingTest, CreateAndDestroySendTheirMessagesInOrder) {
    RecordingWindow parent;
    RecordingWindow child;
    MakeTop(parent, {0, 0, 100, 100});
    MakeChild(child, parent.handle(), {10, 10, 20, 20});
    EXPECT_EQ(child.Sequence({kWmNcCreate, kWmNcCalcSize, kWmCreate, kWmShowWindow}),
              (std::vector<uint32_t>{kWmNcCreate, kWmNcCalcSize, kWmCreate, kWmShowWindow}));
    std::vector<std::pair<WindowHandle, uint32_t>> order;
    auto note = [&order](RecordingWindow& w) {
        WindowHandle h = w.handle();
        w.handler = [&order, h](uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
            if (m == kWmDestroy || m == kWmNcDestroy) {
                order.push_back({h, m});
            }
            return std::nullopt;
        };
    };
    note(parent);
    note(child);
    WindowHandle p = parent.handle();
    WindowHandle c = child.handle();
    ASSERT_TRUE(parent.Destroy());
    EXPECT_EQ(order, (std::vector<std::pair<WindowHandle, uint32_t>>{
                         {p, kWmDestroy}, {c, kWmDestroy}, {c, kWmNcDestroy}, {p, kWmNcDestroy}}));
    EXPECT_FALSE(IsWindow(c));
}

TEST_F(MessagingTest, CreateFailsWhenTheWindowRefuses) {
    RecordingWindow w;
    w.handler = [](uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (m == kWmCreate) {
            return -1;
        }
        return std::nullopt;
    };
    CreateParams p;
    p.class_name = "TestWindow";
    p.rect = {0, 0, 10, 10};
    EXPECT_FALSE(w.Create(p));
    EXPECT_EQ(w.Count(kWmNcDestroy), 1);
    p.class_name = "NoSuchClass";
    EXPECT_EQ(CreateWindow(p), kNoWindow);
}

// A thread on its own sends to a window of this (UI) thread and waits.
class ServerThread {
public:
    // body runs on the thread; then the thread wakes the loop of wake_window.
    ServerThread(WindowHandle wake_window, std::function<void(WindowHandle)> body) {
        thread_ = std::thread([this, body, wake_window] {
            RecordingWindow own;
            CreateParams p;
            p.class_name = "TestWindow";
            p.rect = {0, 0, 1, 1};
            own.handler = [this](uint32_t m, uintptr_t w, intptr_t) -> std::optional<intptr_t> {
                if (m == kWmPong) {
                    served_on_server = true;
                    return intptr_t(w) + 1000;
                }
                return std::nullopt;
            };
            own.Create(p);
            window_ = own.handle();
            ready_.Set();
            body(window_);
            done_ = true;
            PostMessage(wake_window, kWmNull, 0, 0);
        });
        ready_.Wait(kInfinite);
    }
    ~ServerThread() { thread_.join(); }
    WindowHandle window() const { return window_; }
    bool done() const { return done_; }

    std::atomic<bool> served_on_server{false};

private:
    std::thread thread_;
    Event ready_{ResetPolicy::kManual, false};
    WindowHandle window_ = kNoWindow;
    std::atomic<bool> done_{false};
};

// Fails the test instead of hanging: ends the loop after a long wait.
bool PumpUntil(const std::function<bool()>& finished, WindowHandle watchdog_window) {
    SetTimer(watchdog_window, 0xDEAD, 20000);
    bool ok = RunModalLoop([&] { return finished(); });
    KillTimer(watchdog_window, 0xDEAD);
    return ok;
}

TEST_F(MessagingTest, SendAcrossThreadsWaitsForTheAnswerAndServesSendsBack) {
    InstallTimerClock(nullptr);  // real time for the watchdog
    RecordingWindow ui;
    MakeTop(ui, {0, 0, 10, 10}, kWsPopup);
    WindowHandle server_window = kNoWindow;
    ui.handler = [&](uint32_t m, uintptr_t w, intptr_t) -> std::optional<intptr_t> {
        if (m == kWmPing) {
            // The server thread is blocked in its send; it must serve this.
            return SendMessage(server_window, kWmPong, w, 0) + 1;
        }
        if (m == kWmTimer) {
            ADD_FAILURE() << "watchdog: the sends deadlocked";
            PostQuitMessage(1);
        }
        return std::nullopt;
    };
    intptr_t answer = 0;
    ServerThread server(ui.handle(),
                        [&](WindowHandle) { answer = SendMessage(ui.handle(), kWmPing, 7, 0); });
    server_window = server.window();
    EXPECT_TRUE(PumpUntil([&] { return server.done(); }, ui.handle()));
    EXPECT_EQ(answer, 1008);
    EXPECT_TRUE(server.served_on_server);
}

// Code that links no window layer (the network library) sends through the
// base layer, where the window layer installed its sender as it loaded.
TEST_F(MessagingTest, TheBaseLayersSenderReachesWindowsOfTheWindowLayer) {
    InstallTimerClock(nullptr);  // real time for the watchdog
    RecordingWindow w;
    MakeTop(w, {0, 0, 10, 10}, kWsPopup);
    w.handler = [&](uint32_t m, uintptr_t wparam, intptr_t) -> std::optional<intptr_t> {
        if (m == kWmPing) {
            return static_cast<intptr_t>(wparam) * 2;
        }
        if (m == kWmTimer) {
            ADD_FAILURE() << "watchdog: the send was never served";
            PostQuitMessage(1);
        }
        return std::nullopt;
    };
    std::atomic<intptr_t> answer{0};
    std::atomic<bool> done{false};
    std::thread sender([&] {
        answer = platform::SendToWindow(ToParam(w.handle()), kWmPing, 21, 0);
        done = true;
        PostMessage(w.handle(), kWmNull, 0, 0);
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }, w.handle()));
    sender.join();
    EXPECT_EQ(answer, 42);
    const WindowHandle gone = w.handle();
    ASSERT_TRUE(w.Destroy());
    EXPECT_EQ(platform::SendToWindow(ToParam(gone), kWmPing, 1, 0), 0);
}

// While a thread waits in a send it serves sent messages only; what was
// posted to it waits for its own loop.
TEST_F(MessagingTest, AWaitingSenderLeavesPostedMessagesQueued) {
    InstallTimerClock(nullptr);
    RecordingWindow ui;
    MakeTop(ui, {0, 0, 10, 10}, kWsPopup);
    std::atomic<bool> posted_seen{false};
    RecordingWindow* server_window_object = nullptr;
    Event go(ResetPolicy::kManual, false);
    std::thread server([&] {
        RecordingWindow own;
        CreateParams p;
        p.class_name = "TestWindow";
        p.rect = {0, 0, 1, 1};
        own.Create(p);
        server_window_object = &own;
        go.Set();
        SendMessage(ui.handle(), kWmPing, 0, 0);
        posted_seen = own.Count(kWmPong) > 0;
        PostMessage(ui.handle(), kWmNull, 0, 0);  // wakes the UI loop
        PumpPendingMessages();
        EXPECT_EQ(own.Count(kWmPong), 1);
    });
    go.Wait(kInfinite);
    bool handled = false;
    ui.handler = [&](uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (m == kWmPing) {
            PostMessage(server_window_object->handle(), kWmPong, 0, 0);
            handled = true;
            return 1;
        }
        return std::nullopt;
    };
    EXPECT_TRUE(PumpUntil([&] { return handled; }, ui.handle()));
    server.join();
    EXPECT_FALSE(posted_seen);
}

// Whatever arrived first, a thread takes its messages in the system's order:
// what other threads sent, what was posted, input, paint and last timers.
TEST_F(MessagingTest, MessagesComeSentPostedInputPaintThenTimers) {
    constexpr uint32_t kWmPosted = kWmUser + 3;
    RecordingWindow w;
    MakeTop(w, {0, 0, 50, 50});
    PumpPendingMessages();
    w.log.clear();
    // Queued in the opposite order: a due tick, a paint, input, a post, a send.
    ASSERT_NE(SetTimer(w.handle(), 7, 100), 0u);
    AdvanceMs(100);
    ASSERT_TRUE(InvalidateRect(w.handle(), nullptr, true));
    ASSERT_TRUE(InjectMouseMove({5, 5}));
    ASSERT_TRUE(PostMessage(w.handle(), kWmPosted, 0, 0));
    ServerThread sender(w.handle(), [&](WindowHandle) { SendMessage(w.handle(), kWmPing, 0, 0); });
    // The sender answers others only while it waits in its send, so once this
    // probe is answered the send is queued here.
    Event queued(ResetPolicy::kManual, false);
    std::thread probe([&] {
        SendMessage(sender.window(), kWmPong, 0, 0);
        queued.Set();
    });
    const bool sent = queued.Wait(30000);
    probe.join();
    ASSERT_TRUE(sent);
    PumpPendingMessages();
    EXPECT_EQ(w.Sequence({kWmPing, kWmPosted, kWmMouseMove, kWmPaint, kWmTimer}),
              (std::vector<uint32_t>{kWmPing, kWmPosted, kWmMouseMove, kWmPaint, kWmTimer}));
    // A tick that is due waits for a paint asked for later, and for a later post.
    w.log.clear();
    AdvanceMs(100);
    ASSERT_TRUE(InvalidateRect(w.handle(), nullptr, true));
    ASSERT_TRUE(PostMessage(w.handle(), kWmPosted, 1, 0));
    PumpPendingMessages();
    EXPECT_EQ(w.Sequence({kWmPosted, kWmPaint, kWmTimer}),
              (std::vector<uint32_t>{kWmPosted, kWmPaint, kWmTimer}));
    KillTimer(w.handle(), 7);
}

TEST_F(MessagingTest, SendToAThreadThatEndsAnswersZero) {
    Event created(ResetPolicy::kManual, false);
    Event release(ResetPolicy::kManual, false);
    WindowHandle doomed = kNoWindow;
    std::thread owner([&] {
        CreateParams p;
        p.class_name = "TestWindow";
        p.rect = {0, 0, 1, 1};
        doomed = CreateWindow(p);  // no object: the thread's end destroys it
        created.Set();
        release.Wait(kInfinite);
    });
    created.Wait(kInfinite);
    std::atomic<intptr_t> answer{-1};
    std::thread sender([&] { answer = SendMessage(doomed, kWmPing, 0, 0); });
    SleepMs(20);  // the sender is waiting now (or soon)
    release.Set();
    owner.join();
    sender.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_FALSE(IsWindow(doomed));
}

TEST_F(MessagingTest, PreTranslationWalksFromTheWindowUpAndMayConsume) {
    class Swallower : public RecordingWindow {
    public:
        bool PreTranslateMessage(const Message& m) override {
            seen.push_back(m.message);
            return m.message == kWmKeyDown && (m.wparam == kVkReturn || m.wparam == kVkEscape);
        }
        std::vector<uint32_t> seen;
    };
    Swallower panel;
    RecordingWindow video;
    MakeTop(panel, {0, 0, 100, 100});
    MakeChild(video, panel.handle(), {0, 0, 50, 50});
    EXPECT_TRUE(PreTranslate(Message{video.handle(), kWmKeyDown, kVkEscape, 0, 0, {}}));
    EXPECT_FALSE(PreTranslate(Message{video.handle(), kWmKeyDown, 'A', 0, 0, {}}));
    EXPECT_EQ(panel.seen, (std::vector<uint32_t>{kWmKeyDown, kWmKeyDown}));
}

TEST_F(MessagingTest, QuitPostedToAWindowEndsTheModalLoopAndTheOuterOne) {
    RecordingWindow dialog;
    MakeTop(dialog, {0, 0, 10, 10}, kWsPopup);
    PostMessage(dialog.handle(), kWmQuit, 3, 0);
    EXPECT_FALSE(RunModalLoop([] { return false; }));
    EXPECT_EQ(RunMessageLoop(), 3);  // the outer loop ends too
}

TEST_F(MessagingTest, DefaultHandlingAnswersForUnhandledMessages) {
    RecordingWindow w;
    MakeTop(w, {100, 100, 200, 150});
    EXPECT_EQ(SendMessage(w.handle(), kWmNcHitTest, 0, PointParam({150, 120})), kHtClient);
    EXPECT_EQ(SendMessage(w.handle(), kWmNcHitTest, 0, PointParam({10, 10})), kHtNowhere);
    EXPECT_TRUE(SetWindowText(w.handle(), "Panel"));
    EXPECT_EQ(GetWindowText(w.handle()), "Panel");
    SendMessage(w.handle(), kWmClose, 0, 0);  // the default destroys
    EXPECT_EQ(w.handle(), kNoWindow);
}

}  // namespace
}  // namespace platform::ui
