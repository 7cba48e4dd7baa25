/*
 * Each method hands its arguments straight on, keeping no state and reporting no result. The
 * window and its rectangle go to the pair itself, the rest to the pair's video player.
 */
#include "player/api/paired_player.h"

void PairedPlayer::setStretchMode(bool stretch) {
    pair_.video().setStretchMode(stretch);
}

void PairedPlayer::setDrawEnable(bool enable) {
    pair_.video().setDrawEnable(enable);
}

void PairedPlayer::setAutoResize(bool autoResize) {
    pair_.video().setAutoResizeFlag(autoResize);
}

void PairedPlayer::setDisplay(void* window, int x, int y, int width, int height) {
    pair_.setDisplay(window, x, y, width, height);
}

void PairedPlayer::setDisplayRect(int x, int y, int width, int height) {
    pair_.setDisplayRect(x, y, width, height);
}

void PairedPlayer::setDecodeCallBack(const DecodeRegistration& registration) {
    pair_.video().setDecodeCallBack(registration.owner, registration.function, registration.user);
}

void PairedPlayer::setDecodeCallBackEx(const DecodeExRegistration& registration) {
    pair_.video().setDecodeCallBackEx(registration.owner, registration.function, registration.user);
}

void PairedPlayer::setDrawFuncForRender(const DrawRegistration& registration) {
    // The registration's integer mode becomes a flag here: 0 gives false, any other value true.
    pair_.video().setDrawFuncForRender(registration.owner, registration.function, registration.user,
                                       registration.mode != 0);
}

void PairedPlayer::refresh() {
    pair_.video().repaint();
}

// The result is the address of an existing object and so not null, which lets
// PlayerInstance::onZoom run its operation instead of answering -56.
VideoZoom* PairedPlayer::zoom() {
    return &pair_.video().zoom();
}
