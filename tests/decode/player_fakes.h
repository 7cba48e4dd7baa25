// Test doubles for the video player core: a renderer and a window that
// record what the core asks of them, a frame builder, the manual clock, and
// a pass waiter that records waits instead of waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/event.h"
#include "player/decode/pass_waiter.h"
#include "player/decode/video_output.h"
#include "player/engine/media_frame.h"

namespace decode_test {

class FakeWindow : public VideoWindow {
public:
    bool clientRect(PictureRect* rect) override {
        *rect = client;
        return alive;
    }
    void repaint() override { ++repaints; }

    PictureRect client{0, 0, 640, 480};
    bool alive = true;
    std::atomic<int> repaints{0};
};

class FakeRender : public IVideoRender {
public:
    struct Open {
        int width, height;
        bool yuv;
        int format;
    };
    struct Draw {
        const DecodedPicture* yuv;
        const uint8_t* packed;
        int width, height;
        PictureRect source, destination;
        std::vector<uint8_t> firstBytes;  // of the packed picture
        bool callbackOn;                  // the draw callback would run
    };

    bool isOpened() const override { return opened; }
    int open(VideoWindow*, int width, int height, bool yuv, int format) override;
    int close() override {
        opened = false;
        ++closes;
        return 0;
    }
    int draw(const RenderPicture& picture, VideoWindow*, int width, int height,
             const PictureRect& source, const PictureRect& destination) override;
    void setDrawFunc(void*, RenderDrawFunc function, void*, bool) override {
        drawFuncClears += function ? 0 : 1;
    }
    void setDrawEnable(bool enable) override { drawEnabled = enable; }
    int getImageFormat() const override {
        return yuvMode ? image_format::kRgb24 : image_format::kBgra;
    }
    int getBytesPerPixel() const override { return yuvMode ? 3 : 4; }
    int getPictureFormat() const override { return pictureFormat; }
    bool isMonitorChanged() override { return false; }

    // Answers for the next opens and draws, first to last; 0 when empty.
    std::vector<int> openAnswers;
    std::vector<int> drawAnswers;
    std::vector<Open> opens;
    std::vector<Draw> draws;
    bool opened = false;
    bool yuvMode = false;
    int pictureFormat = 11;
    int closes = 0;
    int drawFuncClears = 0;
    bool drawEnabled = true;
};

// A video frame over borrowed data.
MediaFrame& videoFrame(MediaFrame& f, const uint8_t* data, size_t size, int codec, bool key,
                       uint32_t number, int64_t stamp, int width = 176, int height = 100,
                       int rate = 25);

// Waits, with a limit of half a minute, until a condition holds (a watchdog,
// not a timing).
template <typename F>
bool eventually(F condition) {
    for (int i = 0; i < 3000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// Installs a manual clock for the test's duration.
class ManualClockScope {
public:
    explicit ManualClockScope(uint64_t start = 1000000000) : clock(start) {
        previous_ = platform::InstallClock(&clock);
    }
    ~ManualClockScope() { platform::InstallClock(previous_); }
    void advanceMs(int64_t ms) { clock.Advance(static_cast<uint64_t>(ms * 1000)); }
    int64_t now() const {
        return static_cast<int64_t>(const_cast<platform::ManualClock&>(clock).NowMicros());
    }

    platform::ManualClock clock;

private:
    platform::Clock* previous_;
};

// Records every wait of a pass and answers from a script (timeout when the
// script is empty); an optional hook runs before answering.
class FakeWaiter : public PassWaiter {
public:
    struct Wait {
        size_t count;
        uint32_t ms;
    };
    int waitAny(platform::Event* const* events, size_t count, uint32_t ms) override {
        std::lock_guard<std::mutex> hold(lock);
        waits.push_back({count, ms});
        if (hook) {
            hook(ms);
        }
        if (answers.empty()) {
            return platform::kWaitTimeout;
        }
        int answer = answers.front();
        answers.erase(answers.begin());
        (void)events;
        return answer;
    }

    std::mutex lock;
    std::vector<Wait> waits;
    std::vector<int> answers;
    std::function<void(uint32_t)> hook;
};

}  // namespace decode_test
