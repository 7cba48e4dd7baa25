// What the viewer knows of its stream: the codec of the video blocks, the
// size and count of the decoded pictures, and the lines it prints of them.
//
// Threading: OnBlock runs on the network library's receive thread, OnPicture
// on the player's decoder thread; everything else on the viewer's window
// thread. Rates come from the steady clock, not from counting timer ticks
// (a timer re-armed after each tick runs slow).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace liveview {

class PictureTally {
public:
    using Clock = std::chrono::steady_clock;

    explicit PictureTally(Clock::time_point start = Clock::now());

    // A media block of the device stream, header included.
    void OnBlock(const uint8_t* block, int32_t length);
    void OnPicture(int width, int height);

    // "video H.264, 352x288" once the first picture is decoded, then never again.
    std::string TakeVideoLine();
    // "25.0 pictures/s, 125 in all" once a second has passed since the last
    // line (or the start), else empty.
    std::string TakeRateLine(Clock::time_point now);
    // "250 pictures in 10.0 s".
    std::string SummaryLine(Clock::time_point now) const;

    int total() const { return total_.load(); }
    // Of the latest picture; 0 before the first.
    int width() const { return width_.load(); }
    int height() const { return height_.load(); }

private:
    std::atomic<int> codec_{-1};  // of the latest video block
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::atomic<int> total_{0};
    bool announced_ = false;
    Clock::time_point start_;
    Clock::time_point last_line_;
    int total_at_last_line_ = 0;
};

}  // namespace liveview
