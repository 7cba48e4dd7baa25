/*
 * Routes the host's calls to the player that player_ points at and remembers the settings a player
 * needs at its opening. Until something is opened, player_ is notOpened_; openStream and openFile
 * replay the kept settings into their player, open it and only then switch player_ over. The
 * display and callback setters store a value and forward it, so it reaches the current player now
 * and the next one at its opening. Volume, rate, capture and time or percent position calls pass
 * through onStarted.
 */
#include "player/api/player_instance.h"

#include "player/api/file_name_encoding.h"
#include "player/api/ui_video_window.h"
#include "player/engine/player_result.h"

namespace {

// Both bounds are accepted: 0.0625 and 16 pass, 0 and 17 do not. NaN is refused too, since
// comparisons with it are false.
bool rateInRange(float rate) {
    return rate >= PlayerInstance::kMinRate && rate <= PlayerInstance::kMaxRate;
}

bool volumeInRange(int volume) {
    return volume >= 0 && volume <= 100;
}

}  // namespace

// ---------------------------------------------------------------- opening

int PlayerInstance::openStream() {
    if (live_.isOpened()) {
        return 0;
    }
    replayInto(live_);
    const int result = live_.open();
    if (result != 0) {
        return result;
    }
    // Switched only after a successful open, so a failed one leaves the previous player answering.
    player_ = &live_;
    return 0;
}

int PlayerInstance::openFile(const char* path) {
    if (!path) {
        return OLV_PLAYER_NULL_POINTER;
    }
    // While a file is open, a further call opens nothing: path is only checked for null, and the
    // facade becomes the current player again.
    if (!fileOpen_) {
        replayInto(facade_);
        const int result = facade_.open(toUtf8FileName(path).c_str());
        if (result != 0) {
            return result;
        }
        fileOpen_ = true;
    }
    player_ = &facade_;
    return 0;
}

// The settings kept so far, in the order the players take them; each player
// ignores those it has no use for.
void PlayerInstance::replayInto(IPlayer& player) {
    player.setStretchMode(stretch_);
    // Drawing and rate are not kept settings: each opening starts with drawing on and normal
    // speed.
    player.setDrawEnable(true);
    player.setAutoResize(autoResize_);
    player.setUseTimeStamp(useTimeStamp_);
    player.setRate(1.0f);
    player.setDisplay(window_, x_, y_, width_, height_);
    player.setDecodeCallBack(decode_);
    player.setDecodeCallBackEx(decodeEx_);
    player.setDrawFuncForRender(draw_);
    player.setFileEndCallback(fileEnd_);
    if (postFileEnd_) {
        player.setFileEndMessage(fileEndWindow_, fileEndMessage_, 0);
    }
}

// Closes both players without asking which is current. Lowering fileOpen_ makes the next openFile
// really open its path. player_ stays on the player last opened and does not go back to
// notOpened_.
void PlayerInstance::close() {
    live_.close();
    facade_.close();
    fileOpen_ = false;
}

// ---------------------------------------------------------------- settings

void PlayerInstance::setStretchMode(bool stretch) {
    stretch_ = stretch;
    player_->setStretchMode(stretch);
}

void PlayerInstance::setAutoResize(bool autoResize) {
    autoResize_ = autoResize;
    player_->setAutoResize(autoResize);
}

void PlayerInstance::setUseTimeStamp(bool use) {
    useTimeStamp_ = use;
    player_->setUseTimeStamp(use);
}

void PlayerInstance::setWindow(void* window) {
    PictureRect client;
    if (window && !UiVideoWindow(UiVideoWindow::handleOf(window)).clientRect(&client)) {
        // Drops whatever a failed query left in the rectangle; the window itself is still set
        // below.
        client = {};
    }
    setWindowRect(window, client.left, client.top, client.width(), client.height());
}

void PlayerInstance::setWindowRect(void* window, int x, int y, int width, int height) {
    window_ = window;
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    player_->setDisplay(window, x, y, width, height);
}

// window_ is left alone, so a later opening pairs this rectangle with the window set before.
void PlayerInstance::setDisplayRect(int x, int y, int width, int height) {
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    player_->setDisplayRect(x, y, width, height);
}

// A registration with a null function is stored like any other, so a callback cleared here stays
// cleared at the next opening.
void PlayerInstance::setDecodeCallback(const DecodeRegistration& registration) {
    decode_ = registration;
    player_->setDecodeCallBack(registration);
}

void PlayerInstance::setDecodeCallbackEx(const DecodeExRegistration& registration) {
    decodeEx_ = registration;
    player_->setDecodeCallBackEx(registration);
}

void PlayerInstance::setDrawCallback(const DrawRegistration& registration) {
    draw_ = registration;
    player_->setDrawFuncForRender(registration);
}

void PlayerInstance::setFileEndCallback(const FileEndRegistration& registration) {
    fileEnd_ = registration;
    player_->setFileEndCallback(registration);
}

void PlayerInstance::setFileEndMessage(bool post, void* window, uint32_t message) {
    postFileEnd_ = post;
    fileEndWindow_ = window;
    fileEndMessage_ = message;
    if (post) {
        player_->setFileEndMessage(window, message, 0);
    }
}

// ---------------------------------------------------------------- playback

int PlayerInstance::refresh() {
    player_->refresh();
    return 0;
}

int PlayerInstance::setVolume(int volume) {
    // The range is tested before the state: 101 answers -58 even when nothing plays.
    if (!volumeInRange(volume)) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    return onStarted([&](IPlayer& player) { return player.setVolume(volume); });
}

int PlayerInstance::getVolume(int* volume) {
    // When the player has not started, the operation is not run and *volume keeps its old value.
    return onStarted([&](IPlayer& player) { return player.getVolume(volume); });
}

int PlayerInstance::setRate(float rate) {
    if (!rateInRange(rate)) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    return onStarted([&](IPlayer& player) { return player.setRate(rate); });
}

int PlayerInstance::getRate(float* rate) {
    return onStarted([&](IPlayer& player) { return player.getRate(rate); });
}

int PlayerInstance::capturePicture(const std::string& path, const char* format) {
    return onStarted([&](IPlayer& player) { return player.capturePicture(path, format); });
}

// Needs no started player, unlike volume and rate. Colours are not stored here either, so
// replayInto does not bring them to a newly opened player.
int PlayerInstance::setColor(ColorValue which, int value) {
    if (value < 0 || value > 100) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    return player_->setColor(which, value);
}

// ---------------------------------------------------------------- file positions

int PlayerInstance::getPlayedTime(int* seconds) {
    return onStarted([&](IPlayer& player) { return player.getPlayedTime(seconds); });
}

int PlayerInstance::setPlayedTime(int seconds) {
    return onStarted([&](IPlayer& player) { return player.setPlayedTime(seconds); });
}

int PlayerInstance::getPlayPos(int* percent) {
    return onStarted([&](IPlayer& player) { return player.getPlayPos(percent); });
}

int PlayerInstance::setPlayPos(int percent) {
    return onStarted([&](IPlayer& player) { return player.setPlayPos(percent); });
}
