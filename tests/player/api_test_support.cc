/*
 * Supplies the player API tests with input and with ways to wait. Recorded streams are cut into
 * access units, which are then wrapped as device frames for feed() or written out as a file with a
 * header before each unit. Counter lets a test wait for events from other threads, Watchdog ends a
 * process that hangs, and TestWindow provides a real window handle.
 */
#include "tests/player/api_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/ui/constants.h"
#include "platform/ui/windows.h"

namespace api_test {

namespace ui = platform::ui;

namespace {

constexpr size_t kHeaderBytes = 28;

// Stores the low 16 bits, low byte first: 8000 (0x1F40) becomes 40 1F.
void put16(uint8_t* p, unsigned v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// High byte first, unlike put32; only the file headers use this order.
void putBig32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The vector starts zeroed, so header bytes that neither this nor the caller sets stay 0.
std::vector<uint8_t> withHeader(const uint8_t* payload, size_t length) {
    std::vector<uint8_t> frame(kHeaderBytes + length);
    put16(frame.data(), 0x727A);
    put32(frame.data() + 24, static_cast<uint32_t>(length));
    std::copy(payload, payload + length, frame.begin() + kHeaderBytes);
    return frame;
}

intptr_t windowProc(ui::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return ui::DefWindowProc(window, message, wparam, lparam);
}

}  // namespace

// Splits an Annex B stream at its access unit delimiters. Bytes before the first delimiter are
// dropped, and a file that cannot be opened gives an empty list.
std::vector<AccessUnit> loadUnits(const std::string& name, bool h265) {
    std::ifstream in(std::string(LUMO_SOURCE_DIR) + "/tests/fixtures/player/" + name,
                     std::ios::binary);
    const std::vector<uint8_t> s((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    std::vector<AccessUnit> units;
    std::vector<size_t> begins;
    // Stops early enough that the NAL header byte after a three-byte start code can be read.
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) {
            continue;
        }
        // The type sits in different bits per codec: 0x46 >> 1 gives 35, the H.265 delimiter, and
        // 0x09 & 0x1F gives 9, the H.264 one.
        const int type = h265 ? (s[i + 3] >> 1) & 0x3F : s[i + 3] & 0x1F;
        if (type == (h265 ? 35 : 9)) {
            units.emplace_back();
            // With a four-byte start code the extra leading zero belongs to the new unit, not to
            // the end of the previous one.
            begins.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
        } else if (!units.empty() && (h265 ? type >= 16 && type <= 21 : type == 5)) {
            // Random access pictures (H.265 types 16 to 21) or an H.264 IDR slice mark the unit
            // opened last.
            units.back().key = true;
        }
        i += 2;
    }
    // Bytes are copied only now, since a unit's end is the next one's beginning; the last unit
    // runs to the end of the file.
    for (size_t u = 0; u < units.size(); ++u) {
        const size_t end = u + 1 < begins.size() ? begins[u + 1] : s.size();
        units[u].bytes.assign(s.begin() + static_cast<ptrdiff_t>(begins[u]),
                              s.begin() + static_cast<ptrdiff_t>(end));
    }
    return units;
}

// Number 3 puts 120 at offset 8. Width and height keep only their low 16 bits.
std::vector<uint8_t> videoFrame(int deviceCodec, const AccessUnit& unit, uint32_t number, int width,
                                int height) {
    std::vector<uint8_t> frame = withHeader(unit.bytes.data(), unit.bytes.size());
    frame[2] = unit.key ? 1 : 3;
    put32(frame.data() + 4, number);
    put32(frame.data() + 8, number * 40);
    frame[16] = static_cast<uint8_t>(deviceCodec);
    put16(frame.data() + 18, static_cast<unsigned>(width));
    put16(frame.data() + 20, static_cast<unsigned>(height));
    frame[22] = 25;
    return frame;
}

std::vector<uint8_t> audioFrame(int deviceCodec, const std::vector<uint8_t>& payload,
                                uint32_t number) {
    std::vector<uint8_t> frame = withHeader(payload.data(), payload.size());
    frame[2] = 0;
    put32(frame.data() + 4, number);
    put32(frame.data() + 8, number * 40);
    frame[16] = static_cast<uint8_t>(deviceCodec);
    // Offsets 18 to 21, width and height in a video frame, are laid out differently for audio.
    frame[19] = 16;
    put16(frame.data() + 20, 8000);
    return frame;
}

// Retries only while the queue is full; any other result returns at once. After kPatience the
// caller gets the queue-full result itself, so it must check for it.
int feed(PlayerPort* port, const std::vector<uint8_t>& frame) {
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        const int result =
            OLV_Player_InputDataEx(port, 0, 0, frame.data(), static_cast<int>(frame.size()));
        if (result != OLV_PLAYER_QUEUE_FULL || std::chrono::steady_clock::now() > giveUp) {
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void writeOwnFormatFile(const std::string& path, const std::vector<AccessUnit>& units, int codec) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (size_t i = 0; i < units.size(); ++i) {
        uint8_t head[40] = {'h', 'h', 'h', 'h', 'h', 'z', 'o', 'r', 'a', 't'};
        // Numbers start at 1 but times at 0: the third unit gets number 3 and time 80000.
        putBig32(head + 10, static_cast<uint32_t>(i + 1));
        putBig32(head + 18, static_cast<uint32_t>(i) * 40000u);
        putBig32(head + 22, static_cast<uint32_t>(units[i].bytes.size()));
        head[28] = units[i].key ? 1 : 2;
        head[32] = 1;
        head[33] = static_cast<uint8_t>(codec);
        head[34] = 25;
        out.write(reinterpret_cast<const char*>(head), sizeof head);
        out.write(reinterpret_cast<const char*>(units[i].bytes.data()),
                  static_cast<std::streamsize>(units[i].bytes.size()));
    }
}

void Counter::add() {
    std::lock_guard<std::mutex> hold(lock_);
    ++value_;
    changed_.notify_all();
}

int Counter::value() {
    std::lock_guard<std::mutex> hold(lock_);
    return value_;
}

// True once the count is at least n, at once if it already is; false when kPatience runs out
// first.
bool Counter::waitFor(int n) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kPatience, [&] { return value_ >= n; });
}

// The thread starts inside the initializer and uses lock_, done_ and disarmed_ right away, so
// those members must be declared before thread_.
Watchdog::Watchdog(std::string what, std::chrono::seconds limit)
    : thread_([this, what = std::move(what), limit] {
          std::unique_lock<std::mutex> hold(lock_);
          // The predicate covers spurious wakeups and a watchdog disarmed before its thread began
          // to wait.
          if (!done_.wait_for(hold, limit, [this] { return disarmed_; })) {
              std::fprintf(stderr, "watchdog: %s did not finish within %lld s\n", what.c_str(),
                           static_cast<long long>(limit.count()));
              // _Exit need not flush streams, and it skips destructors, which could block on
              // whatever is stuck.
              std::fflush(stderr);
              std::_Exit(1);
          }
      }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Set under the lock so that the thread cannot miss the change between its check and its
        // wait.
        disarmed_ = true;
    }
    done_.notify_all();
    // The thread uses this object's members, so it must end before they are destroyed.
    thread_.join();
}

TestWindow::TestWindow(int width, int height) {
    // The class outlives each window, so later windows in the process reuse it.
    if (!ui::IsClassRegistered("PlayerApiTest")) {
        ui::RegisterWindowClass({"PlayerApiTest", 0, windowProc, 0});
    }
    ui::CreateParams params;
    params.class_name = "PlayerApiTest";
    params.style = ui::kWsPopup | ui::kWsVisible;
    params.rect = {0, 0, width, height};
    window_ = ui::CreateWindow(params);
}

TestWindow::~TestWindow() {
    ui::DestroyWindow(window_);
}

// Valid only while this object lives, because the destructor destroys the window.
void* TestWindow::handle() const {
    return reinterpret_cast<void*>(ui::ToParam(window_));
}

}  // namespace api_test
