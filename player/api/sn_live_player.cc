/*
 * Plays a live stream by passing the frames it is given to the pair's video and audio players.
 * opened_ tells whether the video is open, soundOn_ whether sound was asked for, and state_
 * whether the stream is stopped, playing or paused. In play, pause and stop the video acts first,
 * and the audio follows only if that succeeded and sound is on. inputFrame offers a frame to the
 * recording tap, then to a player; while stopped nothing is queued, so play must come before the
 * frames that are to be shown.
 */
#include "player/api/sn_live_player.h"

#include "player/engine/codec_codes.h"
#include "player/engine/frame_to_ts_converter.h"
#include "player/engine/input_frame_info.h"
#include "player/engine/media_frame.h"
#include "player/engine/player_result.h"

SNLivePlayer::SNLivePlayer() {
    // Live mode holds until setLiveMode changes it; resumeAfterPause reads the flag back.
    pair_.video().setLivePlayFlag(true);
}

SNLivePlayer::~SNLivePlayer() {
    close();
}

void SNLivePlayer::setRecordCallback(void* user, RecordCallback function, void* user2) {
    // inputFrame holds this lock while the callback runs, so once this returns, the replaced
    // callback is not running on another thread. The lock is recursive, so the callback itself may
    // register another.
    std::lock_guard<std::recursive_mutex> hold(tapLock_);
    recordCallback_ = function;
    recordUser_ = user;
    recordUser2_ = user2;
}

// Call with tapLock_ held and recordCallback_ set, as inputFrame does. A frame that cannot be
// converted produces no callback and no error.
void SNLivePlayer::tapRecord(const MediaFrame& frame) {
    if (!tap_) {
        tap_ = std::make_unique<FrameToTSConverter>();
    }
    MediaFrame* packets = nullptr;
    if (tap_->convert(frame, &packets) != 0) {
        return;
    }
    recordCallback_(recordUser_, packets->getData(), static_cast<int>(packets->getDataLength()),
                    recordUser2_);
}

int SNLivePlayer::open() {
    pair_.video().setAutoClearQueueFlag(true);
    const int result = pair_.video().open();
    if (result == 0) {
        opened_ = true;
    }
    return result;
}

// Video and sound close by separate flags, because soundOn works without an open stream. A second
// close, such as the destructor's, skips both.
void SNLivePlayer::close() {
    if (opened_) {
        opened_ = false;
        pair_.video().close();
    }
    if (soundOn_) {
        pair_.audio().close();
        soundOn_ = false;
    }
    clearRecordCallback();
    state_ = kStopped;
}

// ---------------------------------------------------------------- settings

void SNLivePlayer::setLiveMode(bool live) {
    pair_.video().setLivePlayFlag(live);
}

void SNLivePlayer::setMaxDelayTime(int milliseconds) {
    pair_.video().setMaxDelayTime(static_cast<unsigned>(milliseconds));
}

int SNLivePlayer::getMaxDelayTime(int* milliseconds) {
    // Starts at 0 so that the caller gets a defined value even if the query fails.
    unsigned value = 0;
    const int result = pair_.video().getMaxDelayTime(&value);
    *milliseconds = static_cast<int>(value);
    return result;
}

void SNLivePlayer::clearPlayBuffer() {
    pair_.video().clearVideoQueue();
}

bool SNLivePlayer::isBufferEmpty() {
    return pair_.video().isQueueEmpty();
}

void SNLivePlayer::setUseTimeStamp(bool use) {
    pair_.video().setUseTimestampForVideo(use);
}

// ---------------------------------------------------------------- playback

int SNLivePlayer::play() {
    if (state_ == kPlaying) {
        return 0;
    }
    // Each start, after a stop or a pause, goes back to normal speed; a rate set earlier is lost.
    pair_.video().setRate(1.0f);
    int result = 0;
    if (state_ == kStopped) {
        // Drops what is still queued, so play begins with frames given from now on.
        pair_.video().clearVideoQueue();
        result = pair_.video().play();
        if (result == 0 && soundOn_) {
            pair_.audio().clear();
            result = pair_.audio().resume();
        }
    } else {
        result = resumeAfterPause();
    }
    // state_ moves only when video and, with sound on, audio both succeeded. After a failure,
    // another play runs the steps again instead of answering 0 at once.
    if (result == 0) {
        state_ = kPlaying;
    }
    return result;
}

int SNLivePlayer::resumeAfterPause() {
    // With the live flag off neither queue is cleared, and play goes on with what waited during
    // the pause.
    bool live = false;
    pair_.video().getLivePlayFlag(&live);
    // Live play goes on from the newest frames, not from what waited.
    if (live) {
        pair_.video().clearVideoQueue();
    }
    int result = pair_.video().play();
    if (result == 0 && soundOn_) {
        if (live) {
            pair_.audio().clear();
        }
        result = pair_.audio().resume();
    }
    return result;
}

int SNLivePlayer::pause() {
    if (state_ == kPaused) {
        return 0;
    }
    if (state_ != kPlaying) {
        return OLV_PLAYER_WRONG_STATE;
    }
    int result = pair_.video().pause();
    if (result == 0 && soundOn_) {
        result = pair_.audio().pause();
    }
    if (result == 0) {
        state_ = kPaused;
    }
    return result;
}

int SNLivePlayer::stop() {
    if (state_ == kStopped) {
        return 0;
    }
    int result = pair_.video().stop();
    if (result == 0 && soundOn_) {
        result = pair_.audio().stop();
    }
    if (result == 0) {
        // A successful stop ends recording as well. A pause does not: inputFrame goes on feeding
        // the tap.
        clearRecordCallback();
        state_ = kStopped;
    }
    return result;
}

int SNLivePlayer::soundOn() {
    if (soundOn_) {
        return 0;
    }
    // Set first, so that soundOff closes the output even when opening fails.
    soundOn_ = true;
    pair_.audio().clear();
    int result = pair_.audio().open();
    if (result == 0) {
        result = pair_.audio().resume();
    }
    return result;
}

int SNLivePlayer::soundOff() {
    if (soundOn_) {
        pair_.audio().close();
        soundOn_ = false;
    }
    return 0;
}

int SNLivePlayer::inputFrame(const InputFrameInfo& record) {
    // The length is read as signed, so 0 and values from 2^31 up count as no data: 0xFFFFFFFF
    // reads as -1 and answers 0.
    if (static_cast<int32_t>(record.getDataLength()) <= 0) {
        return 0;
    }
    if (record.getKind() != frame_kind::kElementary) {
        return OLV_PLAYER_UNSUPPORTED;
    }
    // The record goes on whole; the payload stays the caller's.
    MediaFrame frame;
    frame.setInfo(record.info());
    frame.setDataRef(record.getData(), record.getDataLength());
    {
        // The tap comes before the state and sound checks, so a recording gets frames that
        // playback drops.
        std::lock_guard<std::recursive_mutex> hold(tapLock_);
        if (recordCallback_) {
            tapRecord(frame);
        }
    }
    int result = 0;
    switch (record.getMediaType()) {
        case media::kVideo:
            // A frame with rate 0 keeps the last known rate: after 25, then 0, getFrameRate still
            // gives 25.
            if (record.getRate() > 0) {
                currentFrameRate_ = record.getRate();
            }
            result = state_ == kStopped ? 0 : pair_.video().inputFrame(&frame);
            break;
        case media::kAudio:
            // Audio is dropped with 0 while sound is off or play is stopped, so a muted stream
            // does not report a full audio queue.
            result = !soundOn_ || state_ == kStopped ? 0 : pair_.audio().inputFrame(&frame);
            break;
        default:
            return OLV_PLAYER_UNSUPPORTED;
    }
    // Only a full queue is the caller's business (it offers the frame again);
    // a frame the players could not take or decode is lost without a word.
    return result == OLV_PLAYER_QUEUE_FULL ? result : 0;
}

int SNLivePlayer::setVolume(int volume) {
    return pair_.audio().setVolume(volume);
}

int SNLivePlayer::getVolume(int* volume) {
    return pair_.audio().getVolume(volume);
}

int SNLivePlayer::setRate(float rate) {
    // Only the video player is told; the audio player's rate is not touched here.
    return pair_.video().setRate(rate);
}

int SNLivePlayer::getRate(float* rate) {
    return pair_.video().getRate(rate);
}

// One full queue is enough, and the audio is asked only when the video queue has room.
int SNLivePlayer::getPlayBufferState(bool* full) {
    *full = pair_.video().isQueueFull() || pair_.audio().isFull();
    return 0;
}

// ---------------------------------------------------------------- picture

int SNLivePlayer::getPictureSize(int* width, int* height) {
    if (!opened_) {
        return OLV_PLAYER_WRONG_STATE;
    }
    pair_.video().getPictureSize(width, height);
    return 0;
}

// The rate comes from the video frames' own records, not from measuring. Before opening, *rate is
// left unwritten.
int SNLivePlayer::getFrameRate(int* rate) {
    if (!opened_) {
        return OLV_PLAYER_WRONG_STATE;
    }
    *rate = currentFrameRate_;
    return 0;
}

int SNLivePlayer::capturePicture(const std::string& path, const char* format) {
    return pair_.video().capturePicture(path, format);
}

int SNLivePlayer::setColor(ColorValue which, int value) {
    pair_.video().color().set(which, value);
    return 0;
}

int SNLivePlayer::getColor(ColorValue which, int* value) {
    *value = pair_.video().color().get(which);
    return 0;
}

void SNLivePlayer::getZoomRect(int* left, int* top, int* right, int* bottom) {
    pair_.video().zoom().getZoomPicRect(left, top, right, bottom);
}

void SNLivePlayer::refreshZoomRect(int left, int top, int right, int bottom) {
    // These are the addresses of this method's own copies, so a change setZoomPicRect makes to
    // them does not reach the caller.
    pair_.video().zoom().setZoomPicRect(&left, &top, &right, &bottom);
}
