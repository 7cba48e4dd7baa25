// The X11 backend against a private Xvfb: windows appear with their frame's
// pixels, and events sent through the server reach the window's sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/debug_output.h"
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

// The number of this process's threads of that name.
int ThreadsNamed(const std::string& name) {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        count += comm == name;
    }
    return count;
}

// What the program writes to its debug output meanwhile.
class DebugCapture {
public:
    DebugCapture() : text_(std::make_shared<Text>()) {
        previous_ = SetDebugSink([text = text_](std::string_view line) {
            std::lock_guard<std::mutex> hold(text->lock);
            text->written.append(line);
        });
    }
    ~DebugCapture() { SetDebugSink(previous_); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::string Written() const {
        std::lock_guard<std::mutex> hold(text_->lock);
        return text_->written;
    }

private:
    struct Text {
        std::mutex lock;
        std::string written;
    };
    std::shared_ptr<Text> text_;
    DebugSink previous_;
};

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

// A thread of the program opens a connection to a server that does not
// answer, holding Xlib's process-wide locks until it does. Requests of the
// backend that fail meanwhile (a read of a window gone, the check that it
// exists, an embedding in it) end all the same, and their errors are told.
TEST_F(X11BackendTest, FailedRequestsWaitForNoConnectionBeingOpened) {
    XUser user(xvfb_->display_name());
    ASSERT_TRUE(user.ok());
    const unsigned long gone = user.OpenWindow({0, 0, 50, 50}, 0x808080);
    user.CloseWindow(gone);
    auto window = backend_->CreateTopLevel({10, 10, 110, 90}, WindowFrameStyle::kBorderless);
    ASSERT_TRUE(window);
    DebugCapture debug;
    XSilentServer silent;
    ASSERT_TRUE(silent.ok());
    RoundsThread opener([name = silent.display_name()] { return MakeX11Backend(name) != nullptr; });
    ASSERT_TRUE(silent.WaitForClient()) << "nobody connected to " << silent.display_name();

    RoundsThread requests([backend = backend_, window, gone] {
        EXPECT_EQ(backend->ForeignWindowRect(gone), Rect{});
        EXPECT_FALSE(backend->ForeignWindowExists(gone));
        EXPECT_FALSE(window->EmbedIn(gone));
        return false;
    });
    const bool ended = requests.WaitEnded(MonotonicMicros() + 30'000'000);
    EXPECT_TRUE(ended) << "failed requests waited for the connection being opened";
    const std::string told = "X error BadDrawable (request 14.";
    EXPECT_TRUE(Eventually([&] { return debug.Written().find(told) != std::string::npos; }))
        << "told: " << debug.Written();
    silent.Close();
    const uint64_t deadline = MonotonicMicros() + 30'000'000;
    EXPECT_TRUE(opener.WaitEnded(deadline)) << "the connection refused was never given up";
    EXPECT_TRUE(ended || requests.WaitEnded(deadline));
}

// Another connection of the program keeps making requests that fail; a
// window's embedding, which tells its own failure by the errors of its
// connection, succeeds all the same.
TEST_F(X11BackendTest, AnotherConnectionsErrorsAreNoneOfAWindows) {
    XUser user(xvfb_->display_name());
    ASSERT_TRUE(user.ok());
    const unsigned long parent = user.OpenWindow({0, 0, 300, 200}, 0x808080);
    const unsigned long gone = user.OpenWindow({0, 0, 50, 50}, 0x808080);
    user.CloseWindow(gone);
    auto other = MakeX11Backend(xvfb_->display_name());
    ASSERT_TRUE(other);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    RoundsThread failing([other, gone, stop] {
        other->ForeignWindowRect(gone);
        return !*stop;
    });
    auto window = backend_->CreateTopLevel({10, 10, 110, 90}, WindowFrameStyle::kBorderless);
    ASSERT_TRUE(window);
    constexpr int kEmbeddings = 200;
    int failed = 0;
    for (int i = 0; i < kEmbeddings; ++i) {
        failed += !window->EmbedIn(parent);
    }
    *stop = true;
    EXPECT_TRUE(failing.WaitEnded(MonotonicMicros() + 30'000'000));
    EXPECT_EQ(failed, 0) << "of " << kEmbeddings << " embeddings beside " << failing.rounds()
                         << " failed requests";
}

// What holds the event thread up while the backend goes.
enum class HeldBy { kItsEventSink, kAServerAnotherClientGrabbed };

void PrintTo(HeldBy held, std::ostream* out) {
    *out << (held == HeldBy::kItsEventSink ? "ItsEventSink" : "AServerAnotherClientGrabbed");
}

std::string HeldByName(const ::testing::TestParamInfo<HeldBy>& info) {
    return ::testing::PrintToString(info.param);
}

// A door a thread waits at, with a guard, until the test opens it.
class Gate {
public:
    void Wait() {
        std::unique_lock<std::mutex> hold(lock_);
        waiting_ = true;
        changed_.notify_all();
        changed_.wait_for(hold, std::chrono::seconds(60), [&] { return open_; });
    }
    bool WaitUntilWaited() {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return waiting_; });
    }
    void Open() {
        std::lock_guard<std::mutex> hold(lock_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool open_ = false;
};

class X11EventThreadTest : public X11BackendTest, public ::testing::WithParamInterface<HeldBy> {};

// The backend goes while its event thread is held up longer than the
// backend waits for it: in a window's event sink, or in a read of the
// window's place from a server another client holds grabbed. Let go, the
// thread ends alone with the window and the connection it still holds (the
// window leaves the server) and touches nothing freed.
TEST_P(X11EventThreadTest, HeldUpPastTheBackendsEndItEndsAlone) {
    auto window = backend_->CreateTopLevel({10, 10, 110, 90}, WindowFrameStyle::kBorderless);
    ASSERT_TRUE(window);
    window->SetTitle("lumo-x11-held");
    auto gate = std::make_shared<Gate>();
    window->SetEventSink([gate](const WindowEvent& e) {
        if (e.kind == WindowEventKind::kButtonDown) {
            gate->Wait();
        }
    });
    window->SetVisible(true);
    XUser user(xvfb_->display_name());
    ASSERT_TRUE(user.ok());
    const unsigned long id = user.WaitForTitle("lumo-x11-held");
    ASSERT_NE(id, 0u);
    if (GetParam() == HeldBy::kItsEventSink) {
        user.SendButton(id, true, Button1, {5, 5}, 0);
        ASSERT_TRUE(gate->WaitUntilWaited()) << "the press never reached the sink";
        window.reset();  // the event thread holds it meanwhile
    } else {
        user.GrabServer();
        // The program is told of the move and reads the window's place.
        user.PlaceWindow(id, {30, 30, 130, 110});
    }
    backend_.reset();
    gate->Open();
    user.UngrabServer();
    window.reset();
    EXPECT_TRUE(Eventually([] { return ThreadsNamed("X11 events") == 0; }))
        << "the event thread never ended";
    EXPECT_EQ(user.WaitForPlace(id, Rect{}), Rect{}) << "the window stayed on the server";
    // The program opens connections as before. Opening one takes Xlib's
    // process-wide lock, as the thread's close of its connection did last:
    // so the thread is seen to end before the program does.
    EXPECT_TRUE(MakeX11Backend(xvfb_->display_name()));
}

INSTANTIATE_TEST_SUITE_P(Backend, X11EventThreadTest,
                         ::testing::Values(HeldBy::kItsEventSink,
                                           HeldBy::kAServerAnotherClientGrabbed),
                         HeldByName);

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
