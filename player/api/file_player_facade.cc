/*
 * Sorts a file into one of two stream kinds by a short probe of its first bytes and builds a
 * FilePlayer for it. Each setter stores its value first and passes it on if a player exists, so
 * applySettings can bring a new player up to date from the stored fields. open probes, drops the
 * old player, sets type and settings, and only then opens the file. play hands the settings over
 * once more before it starts.
 */
#include "player/api/file_player_facade.h"

#include <algorithm>
#include <cstring>

#include "player/engine/player_result.h"
#include "player/technic/sn_av_frame_head.h"
#include "player/technic/sn_file.h"

namespace {

constexpr int kProbeBytes = 950;
constexpr int kTsPacket = 188;
constexpr uint8_t kTsSync = 0x47;

// Looks for two sync bytes one packet apart at every offset, so a recording that starts in the
// middle of a packet is still recognised. The bound keeps the second read inside the data: with
// 950 bytes the last i is 574, and 574 + 188 = 762.
bool looksLikeTs(const uint8_t* bytes, int n) {
    for (int i = 0; i + 2 * kTsPacket <= n; ++i) {
        if (bytes[i] == kTsSync && bytes[i + kTsPacket] == kTsSync) {
            return true;
        }
    }
    return false;
}

bool hasFrameHeadMarker(const uint8_t* bytes, int n) {
    const auto* marker = reinterpret_cast<const uint8_t*>(SNAVFrameHead::kMarker);
    const auto* end = bytes + n;
    return std::search(bytes, end, marker, marker + sizeof SNAVFrameHead::kMarker) != end;
}

}  // namespace

int FilePlayerFacade::identify(const char* path) {
    SNFile file;
    if (!file.open(path, SNFile::kRead)) {
        return OLV_PLAYER_OPEN_FAILED;
    }
    uint8_t bytes[kProbeBytes] = {};
    const int n = file.read(bytes, kProbeBytes);
    file.close();
    // Below 376 bytes the packet test has no offset to try, so a shorter file is turned down here,
    // even one in the own format.
    if (n < 2 * kTsPacket) {
        return OLV_PLAYER_READ_FAILED;
    }
    if (looksLikeTs(bytes, n)) {
        return kTs;
    }
    return hasFrameHeadMarker(bytes, n) ? kOwnFormat : OLV_PLAYER_UNSUPPORTED;
}

void FilePlayerFacade::setStretchMode(bool stretch) {
    stretch_ = stretch;
    if (player_) {
        player_->setStretchMode(stretch);
    }
}

void FilePlayerFacade::setDrawEnable(bool enable) {
    drawEnable_ = enable;
    if (player_) {
        player_->setDrawEnable(enable);
    }
}

void FilePlayerFacade::setAutoResize(bool autoResize) {
    autoResize_ = autoResize;
    if (player_) {
        player_->setAutoResize(autoResize);
    }
}

void FilePlayerFacade::setDisplay(void* window, int x, int y, int width, int height) {
    window_ = window;
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    if (player_) {
        player_->setDisplay(window, x, y, width, height);
    }
}

void FilePlayerFacade::setDisplayRect(int x, int y, int width, int height) {
    // window_ keeps its value, so the next applySettings pairs the new rectangle with the window
    // from the last setDisplay.
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    if (player_) {
        player_->setDisplayRect(x, y, width, height);
    }
}

void FilePlayerFacade::setDecodeCallBack(const DecodeRegistration& registration) {
    decode_ = registration;
    if (player_) {
        player_->setDecodeCallBack(registration);
    }
}

void FilePlayerFacade::setDecodeCallBackEx(const DecodeExRegistration& registration) {
    decodeEx_ = registration;
    if (player_) {
        player_->setDecodeCallBackEx(registration);
    }
}

void FilePlayerFacade::setDrawFuncForRender(const DrawRegistration& registration) {
    draw_ = registration;
    if (player_) {
        player_->setDrawFuncForRender(registration);
    }
}

void FilePlayerFacade::setFileEndCallback(const FileEndRegistration& registration) {
    endCallback_ = registration;
    if (player_) {
        player_->setFileEndCallback(registration);
    }
}

void FilePlayerFacade::setFileEndMessage(void* window, uint32_t message, intptr_t lParam) {
    endWindow_ = window;
    endMessage_ = message;
    endLParam_ = lParam;
    if (player_) {
        player_->setFileEndMessage(window, message, lParam);
    }
}

void FilePlayerFacade::setFileEndMessageEx(void* window, uint32_t message, uintptr_t wParam,
                                           intptr_t lParamEx) {
    // Window and message share their fields with setFileEndMessage, so the later of the two calls
    // decides them; wParam and the second lParam have their own.
    endWindow_ = window;
    endMessage_ = message;
    endWParam_ = wParam;
    endLParamEx_ = lParamEx;
    if (player_) {
        player_->setFileEndMessageEx(window, message, wParam, lParamEx);
    }
}

int FilePlayerFacade::open(const char* path) {
    const int type = identify(path);
    if (type < 0) {
        return type;
    }
    // Reached only with a known type: a file that identify rejects leaves the current player open.
    close();
    player_ = std::make_unique<FilePlayer>();
    player_->setFileType(type);
    applySettings(*player_);
    // On failure player_ stays set, so later calls get that player's own answers instead of -54.
    return player_->openFile(path);
}

void FilePlayerFacade::applySettings(FilePlayer& player) {
    player.setDrawEnable(drawEnable_);
    player.setAutoResize(autoResize_);
    player.setStretchMode(stretch_);
    player.setDisplay(window_, x_, y_, width_, height_);
    player.setFileEndMessage(endWindow_, endMessage_, endLParam_);
    // Handed on too, so that a setting made before the file was open counts.
    player.setFileEndMessageEx(endWindow_, endMessage_, endWParam_, endLParamEx_);
    player.setFileEndCallback(endCallback_);
    player.setDecodeCallBack(decode_);
    player.setDecodeCallBackEx(decodeEx_);
    player.setDrawFuncForRender(draw_);
}

// Without a player this does nothing, so open and the destructor call it unconditionally.
void FilePlayerFacade::close() {
    if (player_) {
        player_->closeFile();
        player_.reset();
    }
}

int FilePlayerFacade::play() {
    if (!player_) {
        return OLV_PLAYER_NULL_POINTER;
    }
    if (player_->isStarted()) {
        player_->setRate(1.0f);
    }
    applySettings(*player_);
    return player_->play();
}

void FilePlayerFacade::refresh() {
    if (player_) {
        player_->refresh();
    }
}
