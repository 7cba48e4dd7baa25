// The X11 backend against a private Xvfb: windows appear with their frame's
// pixels, and events sent through the server reach the window's sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/display/backend.h"
#include "platform/display/presenter.h"
#include "tests/platform/display_test_util.h"
#include "tests/platform/display_x11_peer.h"
#include "tests/platform/display_xvfb.h"

// Last: Xlib's macros (None, Bool, CursorShape) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace platform::display {
namespace {

// Collects what a window's sink receives.
class EventLog {
public:
    EventSink Sink() {
        return [this](const WindowEvent& e) {
            std::lock_guard<std::mutex> hold(lock_);
            events_.push_back(e);
            changed_.notify_all();
        };
    }
    // Waits (with a watchdog) until an event of the kind arrived.
    bool WaitFor(WindowEventKind kind, WindowEvent* out) {
        return WaitFor([&](const WindowEvent& e) { return e.kind == kind; }, out);
    }
    // Waits (with a watchdog) until an event that matches arrived.
    bool WaitFor(const std::function<bool(const WindowEvent&)>& match, WindowEvent* out) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(10), [&] {
            for (const auto& e : events_) {
                if (match(e)) {
                    *out = e;
                    return true;
                }
            }
            return false;
        });
    }
    std::vector<WindowEvent> All() {
        std::lock_guard<std::mutex> hold(lock_);
        return events_;
    }
    // The places of the move and resize notices, in their order.
    std::vector<Rect> PlacesTold() {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<Rect> places;
        for (const auto& e : events_) {
            if (e.kind == WindowEventKind::kMoved || e.kind == WindowEventKind::kResized) {
                places.push_back(e.bounds);
            }
        }
        return places;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<WindowEvent> events_;
};

// Runs rounds on a thread of its own until one answers false, counting
// them. A thread stuck in a call to the server is left behind when the test
// gives up on it: its state lives as long as it does.
class RoundsThread {
public:
    explicit RoundsThread(std::function<bool()> round) : state_(std::make_shared<State>()) {
        thread_ = std::thread([state = state_, round = std::move(round)] {
            while (round()) {
                ++state->rounds;
            }
            std::lock_guard<std::mutex> hold(state->lock);
            state->ended = true;
            state->changed.notify_all();
        });
    }
    ~RoundsThread() {
        if (Ended()) {
            thread_.join();
        } else {
            thread_.detach();
        }
    }
    RoundsThread(const RoundsThread&) = delete;
    RoundsThread& operator=(const RoundsThread&) = delete;

    // Waits until the thread has ended or the deadline (MonotonicMicros) passed.
    bool WaitEnded(uint64_t deadline) {
        std::unique_lock<std::mutex> hold(state_->lock);
        while (!state_->ended && MonotonicMicros() < deadline) {
            state_->changed.wait_for(hold, std::chrono::milliseconds(100));
        }
        return state_->ended;
    }
    int rounds() const { return state_->rounds; }

private:
    struct State {
        std::atomic<int> rounds{0};
        std::mutex lock;
        std::condition_variable changed;
        bool ended = false;
    };
    bool Ended() {
        std::lock_guard<std::mutex> hold(state_->lock);
        return state_->ended;
    }

    std::shared_ptr<State> state_;
    std::thread thread_;
};

class X11BackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XvfbSession::Available()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        xvfb_ = std::make_unique<XvfbSession>(Size{320, 240});
        ASSERT_TRUE(xvfb_->ok());
        backend_ = MakeX11Backend(xvfb_->display_name());
        ASSERT_TRUE(backend_);
    }
    void TearDown() override {
        backend_.reset();  // before the server goes
        xvfb_.reset();
    }

    // Takes screenshots until every probed pixel shows its colour, or a
    // watchdog of 30 seconds ends (screenshots are slow on a busy machine).
    bool ScreenShows(const std::vector<std::pair<Point, uint32_t>>& probes) {
        std::string shot = TempPath("x11-shot.png");
        uint64_t deadline = MonotonicMicros() + 30'000'000;
        while (MonotonicMicros() < deadline) {
            bool all = xvfb_->Screenshot(shot);
            Surface screen = all ? LoadPng(shot) : Surface();
            for (const auto& [p, rgb] : probes) {
                all = all && screen.PixelAt(p) == rgb;
            }
            if (all) {
                std::remove(shot.c_str());
                return true;
            }
            SleepMs(100);
        }
        Surface screen = LoadPng(shot);
        for (const auto& [p, rgb] : probes) {
            ADD_FAILURE() << "at " << p.x << "," << p.y << " wanted " << std::hex << rgb << " got "
                          << screen.PixelAt(p);
        }
        return false;
    }

    std::unique_ptr<XvfbSession> xvfb_;
    std::shared_ptr<Backend> backend_;
};

// Waits (with a watchdog) until the condition holds; the server answers
// another client's requests in its own time.
bool Eventually(const std::function<bool()>& condition) {
    const uint64_t deadline = MonotonicMicros() + 30'000'000;
    while (!condition()) {
        if (MonotonicMicros() > deadline) {
            return false;
        }
        SleepMs(20);
    }
    return true;
}

TEST_F(X11BackendTest, WindowShowsItsFrameAndPresentedPictures) {
    EXPECT_EQ(backend_->Name(), "x11");
    EXPECT_EQ(backend_->ScreenSize(), (Size{320, 240}));
    auto window = backend_->CreateTopLevel({40, 30, 200, 150}, WindowFrameStyle::kBorderless);
    ASSERT_TRUE(window);
    {
        Window::Frame frame(*window);
        frame.surface().Fill(frame.surface().bounds(), 0x2040C0);
        frame.Changed(frame.surface().bounds());
    }
    window->SetVisible(true);
    EXPECT_TRUE(ScreenShows({{{41, 31}, 0x2040C0}, {{199, 149}, 0x2040C0}}));

    Surface picture(Size{4, 4});
    picture.Fill(picture.bounds(), 0xE0A010);
    Presenter presenter(window);
    EXPECT_EQ(presenter.Present(picture, {0, 0, 4, 4}, {10, 10, 50, 30}, ScaleFilter::kNearest),
              PresentResult::kPresented);
    EXPECT_TRUE(ScreenShows({{{40 + 10, 30 + 10}, 0xE0A010},
                             {{40 + 49, 30 + 29}, 0xE0A010},
                             {{40 + 50, 30 + 30}, 0x2040C0}}));

    // A larger window gets a larger frame; the old pixels stay.
    window->SetBounds({40, 30, 300, 220});
    {
        Window::Frame frame(*window);
        EXPECT_EQ(frame.surface().size(), (Size{260, 190}));
        frame.surface().Fill({200, 150, 260, 190}, 0x10F010);
        frame.Changed(Rect{200, 150, 260, 190});
    }
    EXPECT_TRUE(ScreenShows({{{40 + 259, 30 + 189}, 0x10F010}, {{40 + 10, 30 + 10}, 0xE0A010}}));
}

TEST_F(X11BackendTest, EventsThroughTheServerReachTheSink) {
    auto window = backend_->CreateTopLevel({10, 10, 110, 110}, WindowFrameStyle::kFramed);
    ASSERT_TRUE(window);
    window->SetTitle("lumo-x11-events");
    EventLog log;
    window->SetEventSink(log.Sink());
    window->SetVisible(true);

    XUser user(xvfb_->display_name());
    ASSERT_TRUE(user.ok());
    unsigned long target = user.WaitForTitle("lumo-x11-events");
    ASSERT_NE(target, 0u);

    user.SendButton(target, true, Button1, {12, 34}, ShiftMask);
    WindowEvent down;
    ASSERT_TRUE(log.WaitFor(WindowEventKind::kButtonDown, &down));
    EXPECT_EQ(down.button, MouseButton::kLeft);
    EXPECT_EQ(down.point, (Point{12, 34}));
    EXPECT_EQ(down.modifiers, uint32_t(kModShift | kModLeftButton));  // the state after the press

    user.SendButton(target, false, Button1, {13, 35}, Button1Mask);
    WindowEvent up;
    ASSERT_TRUE(log.WaitFor(WindowEventKind::kButtonUp, &up));
    EXPECT_EQ(up.modifiers, 0u);

    user.SendButton(target, true, Button5, {5, 5}, 0);
    WindowEvent wheel;
    ASSERT_TRUE(log.WaitFor(WindowEventKind::kWheel, &wheel));
    EXPECT_EQ(wheel.wheel_delta, -120);

    user.SendKey(target, XK_Escape);
    WindowEvent key;
    ASSERT_TRUE(log.WaitFor(WindowEventKind::kKeyDown, &key));
    EXPECT_EQ(key.key, 27u);

    user.SendClose(target);
    WindowEvent close;
    ASSERT_TRUE(log.WaitFor(WindowEventKind::kCloseRequest, &close));
    window->SetEventSink({});
}

// The server tells a window of its own moves and resizes too, each one
// perhaps after the program has made the next: only those made elsewhere
// (by a window manager, another client) come back as notices. Every move
// of the program reaches the window, and its bounds stay the program's last
// until another's move.
TEST_F(X11BackendTest, OnlyMovesMadeElsewhereComeBackAsNotices) {
    auto window = backend_->CreateTopLevel({10, 10, 110, 90}, WindowFrameStyle::kBorderless);
    ASSERT_TRUE(window);
    window->SetTitle("lumo-x11-moves");
    EventLog log;
    window->SetEventSink(log.Sink());
    window->SetVisible(true);
    XUser user(xvfb_->display_name());
    ASSERT_TRUE(user.ok());
    const unsigned long id = user.WaitForTitle("lumo-x11-moves");
    ASSERT_NE(id, 0u);

    const Rect places[] = {{20, 30, 180, 150}, {10, 10, 110, 90}};
    for (int i = 0; i < 200; ++i) {
        const Rect& place = places[i % 2];
        window->SetBounds(place);
        // The server tells of this move while the next one is made.
        ASSERT_EQ(user.WaitForPlace(id, place), place) << "move " << i;
    }
    const Rect moved{40, 50, 140, 120};
    user.PlaceWindow(id, moved);
    WindowEvent told;
    ASSERT_TRUE(log.WaitFor([&](const WindowEvent& e) { return e.bounds == moved; }, &told))
        << "told: " << ::testing::PrintToString(log.PlacesTold());
    EXPECT_EQ(log.PlacesTold(), std::vector<Rect>{moved});
    EXPECT_EQ(window->Bounds(), moved);
    window->SetEventSink({});
}

// A window manager moves and resizes the window in quick steps, as in a
// drag: each notice tells of a place the window had, none of an older place
// after a newer one, and the last of where it stopped.
TEST_F(X11BackendTest, MovesMadeElsewhereAreToldAsPlacesTheWindowHad) {
    auto window = backend_->CreateTopLevel({10, 10, 110, 90}, WindowFrameStyle::kBorderless);
    ASSERT_TRUE(window);
    window->SetTitle("lumo-x11-drag");
    EventLog log;
    window->SetEventSink(log.Sink());
    window->SetVisible(true);
    XUser user(xvfb_->display_name());
    ASSERT_TRUE(user.ok());
    const unsigned long id = user.WaitForTitle("lumo-x11-drag");
    ASSERT_NE(id, 0u);

    // No two places share their origin or their size.
    std::vector<Rect> places;
    for (int32_t i = 0; i < 150; ++i) {
        places.push_back({20 + i, 15 + i, 120 + 2 * i, 95 + 3 * i});
    }
    for (const Rect& place : places) {
        user.PlaceWindow(id, place);
    }
    WindowEvent told;
    ASSERT_TRUE(log.WaitFor([&](const WindowEvent& e) { return e.bounds == places.back(); }, &told))
        << "told: " << ::testing::PrintToString(log.PlacesTold());
    std::vector<Rect> wrong;
    auto next = places.begin();
    for (const Rect& place : log.PlacesTold()) {
        auto found = std::find(next, places.end(), place);
        if (found == places.end()) {
            wrong.push_back(place);
        } else {
            next = found + 1;
        }
    }
    EXPECT_EQ(wrong, std::vector<Rect>{}) << "places not had, or told after a later one";
    EXPECT_EQ(window->Bounds(), places.back());
    window->SetEventSink({});
}

// Windows of other programs move in quick steps and close while a thread of
// the program reads their places on its connection and others open
// connections of their own: a read of a window that keeps moving, or that
// has gone meanwhile, holds up no other client of the server, also none of
// this process that is opening its connection (Xlib's process-wide locks
// held meanwhile), so every thread ends.
TEST_F(X11BackendTest, ReadsOfWindowsThatKeepMovingHoldUpNoOtherConnection) {
    constexpr int kWindows = 1000;
    constexpr int kSteps = 16;
    constexpr int kOpeners = 3;
    struct Shared {
        std::atomic<unsigned long> moving{0};
        std::atomic<int> windows{0};
        std::atomic<bool> stop{false};
    };
    auto shared = std::make_shared<Shared>();
    const std::string name = xvfb_->display_name();
    RoundsThread moves([shared, name] {
        XUser mover(name);
        if (!mover.ok()) {
            return false;
        }
        const unsigned long window = mover.OpenWindow({10, 10, 60, 60}, 0x808080);
        shared->moving = window;
        for (int32_t i = 0; i < kSteps; ++i) {
            mover.PlaceWindow(window, {10 + i, 10 + i, 60 + 2 * i, 60 + 3 * i});
        }
        mover.CloseWindow(window);
        return ++shared->windows < kWindows;
    });
    RoundsThread reads([shared, backend = backend_] {
        backend->ForeignWindowRect(shared->moving);
        return !shared->stop;
    });
    std::vector<std::unique_ptr<RoundsThread>> opens;
    for (int i = 0; i < kOpeners; ++i) {
        opens.push_back(std::make_unique<RoundsThread>(
            [shared, name] { return MakeX11Backend(name) != nullptr && !shared->stop; }));
    }
    const uint64_t deadline = MonotonicMicros() + 120'000'000;
    bool ended = moves.WaitEnded(deadline);
    shared->stop = true;
    ended = reads.WaitEnded(deadline) && ended;
    int opened = 0;
    for (const auto& open : opens) {
        ended = open->WaitEnded(deadline) && ended;
        opened += open->rounds();
    }
    EXPECT_TRUE(ended) << "stuck after " << shared->windows << " windows moved, " << reads.rounds()
                       << " reads, " << opened << " connections opened";
    EXPECT_EQ(shared->windows, kWindows);
}

// Outside its shape a window shows the window below it, as the server holds
// the shape (read back by another client) and shows it; the shape given
// before the window is shown stays through moves and resizes, and removing
// it shows the whole window again.
TEST_F(X11BackendTest, OutsideItsShapeAWindowShowsWhatLiesBelow) {
    constexpr uint32_t kBelow = 0x00C000;
    constexpr uint32_t kOwn = 0x2040C0;
    XUser user(xvfb_->display_name());
    ASSERT_TRUE(user.ok());
    user.OpenWindow({0, 0, 320, 240}, kBelow);
    auto window = backend_->CreateTopLevel({40, 30, 200, 150}, WindowFrameStyle::kBorderless);
    ASSERT_TRUE(window);
    window->SetTitle("lumo-x11-shape");
    {
        Window::Frame frame(*window);
        frame.surface().Fill(frame.surface().bounds(), kOwn);
        frame.Changed(frame.surface().bounds());
    }
    const Region shape(Rect{0, 50, 160, 120});
    window->SetShape(&shape);
    window->SetVisible(true);
    const unsigned long id = user.WaitForTitle("lumo-x11-shape");
    ASSERT_NE(id, 0u);
    auto expect_shape = [&](const std::vector<Rect>& rects) {
        EXPECT_EQ(user.WaitForShape(id, rects), rects);
    };
    expect_shape({{0, 50, 160, 120}});
    EXPECT_TRUE(ScreenShows({{{40 + 80, 30 + 49}, kBelow}, {{40 + 80, 30 + 50}, kOwn}}));

    window->SetBounds({60, 40, 260, 200});
    EXPECT_TRUE(ScreenShows({{{60 + 80, 40 + 49}, kBelow}, {{60 + 80, 40 + 50}, kOwn}}));
    expect_shape({{0, 50, 160, 120}});
    Region kept;
    ASSERT_TRUE(window->GetShape(&kept));
    EXPECT_EQ(kept, shape);

    window->SetShape(nullptr);
    expect_shape({{0, 0, 200, 160}});
    EXPECT_TRUE(ScreenShows({{{60 + 80, 40 + 49}, kOwn}}));
    EXPECT_FALSE(window->GetShape(&kept));

    // An empty shape shows nothing of the window.
    const Region none;
    window->SetShape(&none);
    expect_shape({});
    EXPECT_TRUE(ScreenShows({{{60 + 80, 40 + 50}, kBelow}}));
}

// The screen's size as the server's screen changes while the program runs:
// a larger monitor docked (the nested server's window grown), then a
// smaller size set through RandR, then the larger one again.
TEST(X11ScreenTest, TheScreenSizeFollowsTheServersScreen) {
    if (!XvfbSession::Available() || !XephyrSession::Available()) {
        GTEST_SKIP() << "Xvfb, Xephyr, xdotool or xrandr is not installed";
    }
    XvfbSession host(Size{3840, 2160});
    ASSERT_TRUE(host.ok());
    XephyrSession nested(host.display_name(), Size{1920, 1080});
    ASSERT_TRUE(nested.ok());
    std::shared_ptr<Backend> backend = MakeX11Backend(nested.display_name());
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend->ScreenSize(), (Size{1920, 1080}));
    auto size_becomes = [&](Size wanted) {
        Size seen;
        const bool reached = Eventually([&] { return (seen = backend->ScreenSize()) == wanted; });
        EXPECT_TRUE(reached) << "the screen stayed " << seen.width << "x" << seen.height;
        return reached;
    };
    ASSERT_TRUE(nested.ResizeWindow({3840, 2160}));
    EXPECT_TRUE(size_becomes({3840, 2160}));
    ASSERT_TRUE(nested.SetScreenSize({1024, 768}));
    EXPECT_TRUE(size_becomes({1024, 768}));
    ASSERT_TRUE(nested.ResizeWindow({3840, 2160}));
    EXPECT_TRUE(size_becomes({3840, 2160}));
    backend.reset();  // before the servers go
}

}  // namespace
}  // namespace platform::display
