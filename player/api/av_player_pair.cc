/*
 * Records the host's window and rectangle and forwards them to the video player, turning each raw
 * window pointer into a UiVideoWindow through windowFor.
 */
#include "player/api/av_player_pair.h"

#include "player/decode/video_render_holder.h"

AVPlayerPair::AVPlayerPair()
    : video_(std::make_unique<H264VideoPlayer>(std::make_unique<VideoRenderHolder>())) {}

AVPlayerPair::~AVPlayerPair() {
    // The video player goes first: its decoder thread may use the windows.
    video_.reset();
}

void AVPlayerPair::setDisplay(void* window, int x, int y, int width, int height) {
    window_ = window;
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    video_->setDisplayWindow(windowFor(window), x, y, width, height);
}

void AVPlayerPair::setDisplayWindow(void* window) {
    window_ = window;
    video_->setWindow(windowFor(window));
}

void AVPlayerPair::setDisplayRect(int x, int y, int width, int height) {
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    video_->setDisplayRect(x, y, width, height);
}

void AVPlayerPair::getDisplayRect(int* x, int* y, int* width, int* height) const {
    *x = x_;
    *y = y_;
    *width = width_;
    *height = height_;
}

VideoWindow* AVPlayerPair::windowFor(void* window) {
    if (!window) {
        return nullptr;
    }
    // operator[] inserts an empty slot for a pointer seen for the first time, filled just below. A
    // repeated pointer gets its earlier object back: setting A, then B, then A makes two objects,
    // and A's address stays the same.
    auto& slot = windows_[window];
    if (!slot) {
        slot = std::make_unique<UiVideoWindow>(UiVideoWindow::handleOf(window));
    }
    return slot.get();
}
