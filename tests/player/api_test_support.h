// Test helpers for driving libOlvPlayerDll.so through its exports as a host
// does: device frames made from the player fixtures, recorded files in the
// own framed format, a headless window to play into, counters that callbacks
// bump and tests wait on, and a watchdog that turns a hang into a failure.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/types.h"
#include "player/api/olvplayerdll.h"

namespace api_test {

// Generous for a loaded two-core machine: a wait that takes this long has hung.
inline constexpr std::chrono::seconds kPatience{30};

struct AccessUnit {
    std::vector<uint8_t> bytes;
    bool key = false;
};

// tests/fixtures/player/<name>, cut at its access unit delimiters.
std::vector<AccessUnit> loadUnits(const std::string& name, bool h265);

// A device frame: the 28-byte header and the payload. Video codecs: 1 H.264,
// 6 H.265; audio codecs: 3 G.711 A-law, 4 mu-law, 5 PCM, 7 AAC.
std::vector<uint8_t> videoFrame(int deviceCodec, const AccessUnit& unit, uint32_t number,
                                int width = 64, int height = 64);
std::vector<uint8_t> audioFrame(int deviceCodec, const std::vector<uint8_t>& payload,
                                uint32_t number);

// Gives the frame to the port, again while its queue is full; the last result.
int feed(PlayerPort* port, const std::vector<uint8_t>& frame);

// The units as a recorded file of the own framed stream, numbered from 1, of
// an internal codec code (1 H.264, 9 H.265 for the own decoder).
void writeOwnFormatFile(const std::string& path, const std::vector<AccessUnit>& units,
                        int codec = 1);

// A count that callbacks raise on any thread and tests wait on.
class Counter {
public:
    void add();
    int value();
    // True once the count reaches n; false when kPatience passed first.
    bool waitFor(int n);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int value_ = 0;
};

// Ends the process with a message unless destroyed within its limit: a
// call that hangs fails its test instead of hanging the suite.
class Watchdog {
public:
    explicit Watchdog(std::string what, std::chrono::seconds limit = kPatience * 3 / 2);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex lock_;
    std::condition_variable done_;
    bool disarmed_ = false;
    std::thread thread_;
};

// A headless top-level window of the creating thread, for the draw callback.
class TestWindow {
public:
    TestWindow(int width = 64, int height = 64);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // The handle as the exports take it.
    void* handle() const;

private:
    platform::ui::WindowHandle window_;
};

}  // namespace api_test
