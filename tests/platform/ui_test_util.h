// The window tests' fixture: a headless screen, a manual clock for timers,
// hover and double clicks, and windows that record what they receive.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/display/backend.h"
#include "platform/ui/constants.h"
#include "platform/ui/input.h"
#include "platform/ui/messaging.h"
#include "platform/ui/window.h"
#include "platform/ui/windows.h"

namespace platform::ui {

// Records every message it gets; a handler may answer some of them.
class RecordingWindow : public Window {
public:
    using Handler = std::function<std::optional<intptr_t>(uint32_t, uintptr_t, intptr_t)>;

    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
        log.push_back(Message{handle(), message, wparam, lparam, 0, {}});
        if (handler) {
            if (std::optional<intptr_t> answer = handler(message, wparam, lparam)) {
                return *answer;
            }
        }
        return Default();
    }

    std::vector<Message> Received(uint32_t message) const {
        std::vector<Message> out;
        for (const Message& m : log) {
            if (m.message == message) {
                out.push_back(m);
            }
        }
        return out;
    }
    int Count(uint32_t message) const { return int(Received(message).size()); }
    // Messages of interest in order, ignoring the rest.
    std::vector<uint32_t> Sequence(const std::vector<uint32_t>& of_interest) const {
        std::vector<uint32_t> out;
        for (const Message& m : log) {
            for (uint32_t wanted : of_interest) {
                if (m.message == wanted) {
                    out.push_back(m.message);
                }
            }
        }
        return out;
    }

    std::vector<Message> log;
    Handler handler;
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        display::InstallBackend(display::MakeHeadlessBackend({1280, 800}));
        InstallTimerClock(&clock_);
        RegisterWindowClass({"TestWindow", 0, DefWindowProc, kIdcArrow});
        RegisterWindowClass({"TestDblClk", kCsDblClks, DefWindowProc, kIdcArrow});
    }
    void TearDown() override {
        ReleaseCapture();
        Message m;
        while (PeekMessage(&m)) {  // a quit left by a test ends here
            if (m.message != kWmQuit) {
                DispatchMessage(m);
            }
        }
        InstallTimerClock(nullptr);
        display::InstallBackend(nullptr);
    }

    // A visible top-level window at a screen rectangle.
    void MakeTop(RecordingWindow& w, const Rect& rect, uint32_t style = kWsPopup | kWsVisible,
                 const char* class_name = "TestWindow") {
        CreateParams p;
        p.class_name = class_name;
        p.style = style;
        p.rect = rect;
        ASSERT_TRUE(w.Create(p));
    }
    void MakeChild(RecordingWindow& w, WindowHandle parent, const Rect& rect, uint32_t id = 0,
                   uint32_t style = kWsChild | kWsVisible, const char* class_name = "TestWindow") {
        CreateParams p;
        p.class_name = class_name;
        p.style = style;
        p.rect = rect;
        p.parent = parent;
        p.id = id;
        ASSERT_TRUE(w.Create(p));
    }
    void AdvanceMs(uint64_t ms) { clock_.Advance(ms * 1000); }

    ManualClock clock_{1000000000};
};

// Handles the test thread's messages until what a real X server shows meets the condition,
// for 30 s at most; a condition met once counts.
inline bool PumpUntilShown(const std::function<bool()>& condition) {
    const uint64_t deadline = MonotonicMicros() + 30'000'000;
    while (!condition()) {
        if (MonotonicMicros() > deadline) {
            return false;
        }
        PumpPendingMessages();
        SleepMs(10);
    }
    return true;
}

}  // namespace platform::ui
