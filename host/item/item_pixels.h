// The pixels the program's items hold together. An item's window keeps a
// frame of its whole size, four bytes a pixel (on an X server a shared image
// of that size), which its control's windows draw into; a video drawn on
// keeps one more surface of the size it is shown at. Fitting bounds each
// item by the screen; this bounds them all: however many items pages make,
// their frames together cover at most kMaxScreenfuls screens.
//
// Items hold pixels, not screens: the screen may change size while they live
// (a monitor docked), and each Hold is bounded by the screen of that moment.
//
// An ItemPixels is one item's part of them. Thread-safe: any thread may call
// any method; the program's sum changes in one atomic step, so that pages on
// different threads never take more together.
#pragma once

#include <cstdint>
#include <mutex>

class ItemPixels {
public:
    // 16 quarter-screen items beside three full-screen ones (7 screens) fit
    // twice over, and so do 256 items of 352 x 308 (as many as the program
    // holds; 13.4 full-HD screens). 16 full-HD screens are 133 MB, 16 of
    // 3840 x 2160 are 531 MB.
    static constexpr int64_t kMaxScreenfuls = 16;

    ItemPixels() = default;
    ~ItemPixels();
    ItemPixels(const ItemPixels&) = delete;
    ItemPixels& operator=(const ItemPixels&) = delete;

    // Holds area pixels in place of those held so far. False, holding what it
    // held, when the program's items would then hold more than kMaxScreenfuls
    // screens of screen_area pixels; holding fewer is always allowed. After
    // GiveBack it holds nothing (the window has gone) and answers true.
    bool Hold(int64_t area, int64_t screen_area);
    // The item's window, and its frame with it, has gone.
    void GiveBack();

private:
    std::mutex lock_;
    int64_t held_ = 0;         // lock_
    bool given_back_ = false;  // lock_
};
