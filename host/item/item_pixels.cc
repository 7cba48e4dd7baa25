/*
 * Keeps one sum of pixels for the whole program, in which each ItemPixels replaces or withdraws
 * its own share under its own mutex.
 */
#include "host/item/item_pixels.h"

#include <atomic>

namespace {

// The pixels every item of the program holds.
std::atomic<int64_t> g_program_pixels{0};

}  // namespace

ItemPixels::~ItemPixels() {
    GiveBack();
}

bool ItemPixels::Hold(int64_t area, int64_t screen_area) {
    std::lock_guard<std::mutex> hold(lock_);
    if (given_back_) {
        return true;
    }
    const int64_t bound = kMaxScreenfuls * screen_area;
    int64_t total = g_program_pixels.load();
    // A failed compare_exchange_weak reloads total, so the bound is tested again against the sum
    // another item has just changed.
    do {
        if (area > held_ && total - held_ + area > bound) {
            return false;
        }
    } while (!g_program_pixels.compare_exchange_weak(total, total - held_ + area));
    held_ = area;
    return true;
}

void ItemPixels::GiveBack() {
    std::lock_guard<std::mutex> hold(lock_);
    g_program_pixels -= held_;
    held_ = 0;
    given_back_ = true;
}
