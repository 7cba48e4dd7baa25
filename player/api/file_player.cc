/*
 * Plays a recorded file by joining a reader, a read thread and a pair of video and audio players.
 * state_ decides which calls are accepted, and soundOn_ tells whether the audio half is open.
 * During playback the thread works with the reader and the pair; stepping and seeking stop it
 * first, because they pull frames from the same reader and feed the video player themselves.
 * Positions in percent, seconds or frames are turned into a frame index counted from 1 and meet in
 * seekToFrame. A file is opened first, then played, and the other controls mostly need a state
 * other than stopped.
 */
#include "player/api/file_player.h"

#include <algorithm>

#include "player/engine/audio_format_info.h"
#include "player/engine/media_frame.h"
#include "player/engine/player_result.h"

namespace {

// Adds a half and cuts toward zero, so 2.4 gives 2 and 2.5 gives 3. This rounds properly only from
// zero upwards, which is why callers clamp a negative frame index first.
int roundHalfUp(double value) {
    return static_cast<int>(value + 0.5);
}

}  // namespace

FilePlayer::~FilePlayer() {
    closeFile();
}

// ---------------------------------------------------------------- settings

void FilePlayer::setFileEndMessage(void* window, uint32_t message, intptr_t lParam) {
    readThread_.setFileEndMessage(window, message, lParam);
}

void FilePlayer::setFileEndMessageEx(void* window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParamEx) {
    readThread_.setFileEndMessageEx(window, message, wParam, lParamEx);
}

void FilePlayer::setFileEndCallback(const FileEndRegistration& registration) {
    readThread_.setFileEndCallback(registration);
}

// ---------------------------------------------------------------- playback

int FilePlayer::openFile(const char* path) {
    if (state_ != kStopped) {
        return OLV_PLAYER_WRONG_STATE;
    }
    const int result = reader_.open(path);
    if (result != 0) {
        return result;
    }
    pair_.video().setDrawEnable(true);
    pair_.video().setUseTimestampForVideo(true);
    pair_.video().setRate(1.0f);
    return 0;
}

void FilePlayer::closeFile() {
    // The thread has been given a pointer to reader_, so it has to be stopped before the reader is
    // closed.
    stop();
    reader_.close();
}

// Does one of three things by state: while playing it only returns to normal speed, from stopped
// it opens the video player and hands the thread its pointers, and from paused it resumes what is
// already open.
int FilePlayer::play() {
    H264VideoPlayer& video = pair_.video();
    if (state_ == kPlaying) {
        return video.setRate(1.0f);
    }
    // Needed after stepForward, which leaves time stamps switched off; without this, playback
    // would go on unpaced.
    video.setUseTimestampForVideo(true);
    video.setDrawEnable(true);
    video.setRate(1.0f);
    if (state_ == kStopped) {
        int result = video.open();
        if (result == 0) {
            result = video.play();
        }
        if (result != 0) {
            return result;
        }
        readThread_.setPlayerPair(&pair_);
        readThread_.setReader(&reader_);
    } else {
        video.play();
        if (soundOn_) {
            pair_.audio().resume();
            readThread_.setSoundOn(true);
        }
    }
    state_ = kPlaying;
    return readThread_.startReading() ? 0 : OLV_PLAYER_THREAD_NOT_STARTED;
}

int FilePlayer::pause() {
    if (state_ == kPaused) {
        return 0;
    }
    if (state_ == kStopped) {
        return OLV_PLAYER_WRONG_STATE;
    }
    // The source is paused before the players, so that the thread does not go on feeding players
    // that have already halted.
    readThread_.pauseReading();
    pair_.video().pause();
    if (soundOn_) {
        pair_.audio().pause();
    }
    state_ = kPaused;
    return 0;
}

int FilePlayer::stop() {
    if (state_ == kStopped) {
        return 0;
    }
    // The thread goes first because it holds pointers to the players closed below. Clearing
    // soundOn_ afterwards means the next play() starts silent until soundOn() is called again.
    readThread_.stopReading();
    if (soundOn_) {
        pair_.audio().close();
    }
    pair_.video().close();
    soundOn_ = false;
    state_ = kStopped;
    return 0;
}

int FilePlayer::stepForward() {
    if (state_ == kStopped) {
        return OLV_PLAYER_WRONG_STATE;
    }
    pause();
    // A paused thread is not enough here: the reader is about to be used from this call, and two
    // users would disturb each other's position.
    readThread_.stopReading();
    pair_.audio().clear();
    // Frames already queued come before the reader's next one, so a new frame is fetched only when
    // the queue is empty; otherwise the step would work ahead of the queue.
    if (pair_.video().isQueueEmpty()) {
        MediaFrame* frame = nullptr;
        const int result = reader_.nextVideoFrame(&frame);
        if (result != 0) {
            return result;
        }
        pair_.video().inputFrame(frame);
    }
    pair_.video().setUseTimestampForVideo(false);
    pair_.video().stepOneFrame();
    return 0;
}

int FilePlayer::stepBackward() {
    if (state_ == kStopped) {
        return OLV_PLAYER_WRONG_STATE;
    }
    pause();
    readThread_.stopReading();
    // On frame 1 the maximum keeps the index at 1, so that frame is shown again. The player is
    // paused by now, so seekToFrame leaves it paused.
    return seekToFrame(std::max(playedFrames() - 1, 1));
}

int FilePlayer::seekToFrame(int index) {
    if (index < 1 || index > reader_.frameCount()) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    if (state_ == kStopped) {
        return OLV_PLAYER_WRONG_STATE;
    }
    // Taken before pause(), which changes state_ and would make a playing file look paused.
    const bool wasPlaying = state_ == kPlaying;
    pause();
    readThread_.stopReading();
    // The queues are emptied only after the thread has stopped, or it could refill them with
    // frames from the old position.
    pair_.video().clearVideoQueue();
    pair_.audio().clear();
    pair_.video().setUseTimestampForVideo(false);
    pair_.video().setDrawEnable(false);
    // Turns the index into the file's own numbering: if the first frame is number 500, index 1 is
    // 500 and index 10 is 509.
    const int result = showFrame(reader_.firstFrameNumber() + index - 1);
    // Every way out leaves drawing and pacing as they were before the seek.
    enableDrawing(true);
    // Playback resumes even when the seek failed, at rate 1.0 because play() sets it. The seek's
    // error is reported ahead of one from resuming.
    if (wasPlaying) {
        const int resumed = play();
        return result != 0 ? result : resumed;
    }
    return result;
}

void FilePlayer::enableDrawing(bool on) {
    pair_.video().setDrawEnable(on);
    pair_.video().setUseTimestampForVideo(on);
}

// Decodes from the key frame before the target up to the target with drawing
// off, and draws the target.
int FilePlayer::showFrame(int64_t number) {
    MediaFrame* frame = nullptr;
    int result = reader_.seekToFrameNumber(number, &frame);
    if (result != 0) {
        return result;
    }
    if (!frame->isVideo()) {
        return OLV_PLAYER_WRONG_STATE;
    }
    // A key frame decodes without earlier frames, so it can be drawn at once.
    if (frame->isKeyVideo()) {
        pair_.video().setDrawEnable(true);
        pair_.video().inputFrame(frame);
        pair_.video().stepOneFrame();
        return 0;
    }
    return decodeUpTo(*frame);
}

int FilePlayer::decodeUpTo(const MediaFrame& target) {
    // The number is copied first, so nothing depends on target once the reader moves to other
    // frames.
    const int targetNumber = target.getFrameNumber();
    MediaFrame* frame = nullptr;
    int result = reader_.prevKeyFrame(&frame);
    if (result != 0) {
        return result;
    }
    pair_.video().inputFrame(frame);
    pair_.video().stepOneFrame();
    // With key frame 100 and target 103, frames 100 to 102 are decoded undrawn, because
    // seekToFrame switched drawing off, and drawing comes on just before 103 goes in. Each frame
    // is stepped before the next is read. If the reader runs out first, its error ends the loop.
    do {
        result = reader_.nextVideoFrame(&frame);
        if (result != 0) {
            return result;
        }
        if (frame->getFrameNumber() == targetNumber) {
            pair_.video().setDrawEnable(true);
        }
        pair_.video().inputFrame(frame);
        pair_.video().stepOneFrame();
    } while (frame->getFrameNumber() != targetNumber);
    return 0;
}

// ---------------------------------------------------------------- positions

int FilePlayer::getFileTime(int* seconds) {
    *seconds = fileTime();
    return 0;
}

int FilePlayer::getTotalFrames(int* frames) {
    *frames = static_cast<int>(reader_.frameCount());
    return 0;
}

int FilePlayer::getCurrentFrame(int* frame) {
    *frame = playedFrames();
    return 0;
}

int FilePlayer::setCurrentFrame(int frame) {
    if (frame < 0 || frame > reader_.frameCount()) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    return seekToFrame(frame);
}

int FilePlayer::playedFrames() {
    // If the first frame is number 500 and the current one 509, this gives 10. It can fall below 1
    // when the current number lies before the first, hence the clamping in the callers.
    return static_cast<int>(pair_.video().getCurrentFrameNumber() - reader_.firstFrameNumber() + 1);
}

int FilePlayer::getPlayedTime(int* seconds) {
    const int64_t frames = reader_.frameCount();
    if (frames <= 0) {
        *seconds = 0;
        return 0;
    }
    const int64_t index = std::max(playedFrames(), 0);
    // The played share of the duration: frame 125 of 250 in a 10 second file is 50 percent, so 5
    // seconds. The cap below keeps the rounded result within the duration.
    const float share =
        static_cast<float>(static_cast<double>(index * 100) / frames * reader_.duration() * 0.01);
    *seconds = static_cast<int>(std::min<int64_t>(roundHalfUp(share), reader_.duration()));
    return 0;
}

int FilePlayer::setPlayedTime(int seconds) {
    // A time beyond the end seeks to the end.
    seconds = std::min(seconds, fileTime());
    const int64_t duration = reader_.duration();
    if (seconds < 0 || seconds > duration) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    // Second 5 of 10 gives 0.5, and with 250 frames index 125. A duration of 0 gives fraction 0.0
    // and avoids the division; index 0 is then raised to frame 1.
    const double fraction = duration > 0 ? std::min(1.0, double(seconds) / duration) : 0.0;
    const int index = static_cast<int>(reader_.frameCount() * fraction);
    return seekToFrame(std::max(index, 1));
}

int FilePlayer::getPlayPos(int* percent) {
    const int64_t frames = reader_.frameCount();
    if (frames <= 0) {
        *percent = 0;
        return 0;
    }
    const int64_t index = std::max(playedFrames(), 0);
    *percent = std::min(roundHalfUp(static_cast<double>(index * 100) / frames), 100);
    return 0;
}

int FilePlayer::setPlayPos(int percent) {
    if (percent < 0 || percent > 100) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    // With 250 frames, 1 percent is 2.5 and rounds to frame 3, which getPlayPos reads back as 1
    // percent. 0 percent is accepted here and becomes frame 1.
    const float share = static_cast<float>(reader_.frameCount() * percent * 0.01);
    return seekToFrame(std::max(roundHalfUp(share), 1));
}

int FilePlayer::getRate(float* rate) {
    if (state_ == kStopped) {
        return OLV_PLAYER_WRONG_STATE;
    }
    return pair_.video().getRate(rate);
}

int FilePlayer::setRate(float rate) {
    if (state_ == kStopped) {
        return OLV_PLAYER_WRONG_STATE;
    }
    // Sound is heard at normal speed only.
    if (soundOn_) {
        const bool normal = rate == 1.0f;
        // soundOn_ itself stays true at other speeds, so going back to 1.0 brings the sound back
        // without another soundOn(). The clear below keeps old samples from being heard then.
        readThread_.setSoundOn(normal);
        if (normal) {
            pair_.audio().resume();
        } else {
            pair_.audio().pause();
            pair_.audio().clear();
        }
    }
    return pair_.video().setRate(rate);
}

int FilePlayer::soundOn() {
    if (state_ == kStopped) {
        return OLV_PLAYER_WRONG_STATE;
    }
    if (soundOn_) {
        return 0;
    }
    const AudioFormatInfo format;  // PCM, mono, 8000 Hz, 16 bits
    pair_.audio().setAudioFormat(&format);
    int result = pair_.audio().open();
    if (result != 0) {
        return result;
    }
    result = pair_.audio().resume();
    // A failed start closes the audio player again, so soundOn_ stays false and a later call can
    // begin afresh.
    if (result != 0) {
        pair_.audio().close();
        return result;
    }
    soundOn_ = true;
    readThread_.setSoundOn(true);
    return 0;
}

int FilePlayer::soundOff() {
    if (state_ != kStopped && soundOn_) {
        // The reverse of soundOn(): the thread is told first, so that it does not feed an audio
        // player being closed.
        readThread_.setSoundOn(false);
        pair_.audio().stop();
        pair_.audio().close();
        soundOn_ = false;
    }
    return 0;
}

int FilePlayer::setVolume(int volume) {
    if (state_ == kStopped) {
        return OLV_PLAYER_WRONG_STATE;
    }
    // With the sound off the volume is accepted but not remembered, so the host has to set it
    // again after soundOn().
    return soundOn_ ? pair_.audio().setVolume(volume) : 0;
}

int FilePlayer::getVolume(int* volume) {
    if (state_ == kStopped) {
        return OLV_PLAYER_WRONG_STATE;
    }
    // With the sound off this reports success and leaves *volume unwritten.
    return soundOn_ ? pair_.audio().getVolume(volume) : 0;
}

// ---------------------------------------------------------------- picture

int FilePlayer::getPictureSize(int* width, int* height) {
    pair_.video().getPictureSize(width, height);
    return 0;
}

int FilePlayer::getFrameRate(int* rate) {
    *rate = reader_.frameRate();
    return 0;
}

int FilePlayer::capturePicture(const std::string& path, const char* format) {
    // A paused file can still be captured; only a stopped one is refused, as its video player is
    // closed.
    if (state_ == kStopped) {
        return OLV_PLAYER_WRONG_STATE;
    }
    return pair_.video().capturePicture(path, format);
}

int FilePlayer::setColor(ColorValue which, int value) {
    if (state_ == kStopped) {
        return OLV_PLAYER_WRONG_STATE;
    }
    // set gives nothing back to the host here, so once the state check has passed the result is 0
    // whatever the value.
    pair_.video().color().set(which, value);
    return 0;
}

int FilePlayer::getColor(ColorValue which, int* value) {
    if (state_ == kStopped) {
        return OLV_PLAYER_WRONG_STATE;
    }
    *value = pair_.video().color().get(which);
    return 0;
}
