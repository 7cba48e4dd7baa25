/*
 * Runs a loop that moves frames from the reader to the pair's video and audio players, at most one
 * per pass. readStep does a pass under the main lock and tells run whether to go on at once, wait
 * or end. Flags carry the state between passes: a refused frame stays in frame_ while queueFull_
 * is set, and endOfData_ leaves the end report to the next pass. Calls from the end callback only
 * change flags, which the loop looks at once the callback returns.
 */
#include "player/api/file_read_thread.h"

#include <chrono>
#include <thread>

#include "platform/base/thread.h"
#include "platform/ui/messaging.h"
#include "player/api/av_player_pair.h"
#include "player/api/ui_video_window.h"
#include "player/decode/engine_thread.h"
#include "player/engine/av_file_reader.h"
#include "player/engine/codec_codes.h"
#include "player/engine/media_frame.h"
#include "player/engine/player_result.h"

namespace {
constexpr std::chrono::milliseconds kRetry{10};
}

FileReadThread::~FileReadThread() {
    // The loop has to end here, while the members it uses still exist; the base class destructor
    // runs after they are gone.
    stopReading();
}

void FileReadThread::setSoundOn(bool on) {
    std::lock_guard<std::recursive_mutex> hold(soundLock_);
    soundOn_ = on;
}

void FileReadThread::setFileEndMessage(void* window, uint32_t message, intptr_t lParam) {
    std::lock_guard<std::recursive_mutex> hold(callbackLock_);
    endWindow_ = window;
    endMessage_ = message;
    endLParam_ = lParam;
}

void FileReadThread::setFileEndMessageEx(void* window, uint32_t message, uintptr_t wParam,
                                         intptr_t lParamEx) {
    std::lock_guard<std::recursive_mutex> hold(callbackLock_);
    endWindow_ = window;
    endMessage_ = message;
    endWParam_ = wParam;
    endLParamEx_ = lParamEx;
}

void FileReadThread::setFileEndCallback(const FileEndRegistration& registration) {
    std::lock_guard<std::recursive_mutex> hold(callbackLock_);
    endCallback_ = registration;
}

bool FileReadThread::onReadingThread() {
    return isRunning() && threadId() == platform::CurrentThreadId();
}

// Drops a refused frame and the end mark, since after a seek both belong to the old position.
void FileReadThread::resetStep() {
    paused_ = false;
    queueFull_ = false;
    frame_ = nullptr;
    endOfData_ = false;
}

bool FileReadThread::startReading() {
    if (onReadingThread()) {
        // From the end-of-file callback (a seek or a new play): the loop goes
        // on from where the reader now stands.
        std::lock_guard<std::recursive_mutex> hold(mainLock_);
        stopRequested_ = false;
        restarted_ = true;
        resetStep();
        return true;
    }
    if (isRunning() && stopRequested_) {
        stop();  // a loop that is ending is let end first
    }
    if (!isRunning()) {
        {
            std::lock_guard<std::recursive_mutex> hold(mainLock_);
            resetStep();
        }
        // Cleared before start, because run tests it first and would return at once if it still
        // held its initial true.
        stopRequested_ = false;
        if (start() != 0) {
            stopRequested_ = true;
            return false;
        }
    }
    resumeReading();
    return true;
}

void FileReadThread::stopReading() {
    stopRequested_ = true;
    // The wait comes before the main lock is taken: the loop needs that lock to finish its pass,
    // so holding it here would block both threads.
    if (isRunning() && !onReadingThread()) {
        stop();
    }
    std::lock_guard<std::recursive_mutex> hold(mainLock_);
    paused_ = false;
    queueFull_ = false;
    // A stop that follows a restart within the same callback wins: afterEnd then finds no restart
    // and ends the loop.
    restarted_ = false;
}

void FileReadThread::pauseReading() {
    std::lock_guard<std::recursive_mutex> hold(mainLock_);
    paused_ = true;
}

void FileReadThread::resumeReading() {
    std::lock_guard<std::recursive_mutex> hold(mainLock_);
    paused_ = false;
}

int FileReadThread::run() {
    notifyStarted();
    EngineThreadMark engine;
    while (!stopRequested_) {
        const Step step = readStep();
        if (step == Step::kEnd) {
            // Marked as told to end, so that a start meanwhile waits for it.
            stopRequested_ = true;
            break;
        }
        if (step == Step::kWait) {
            std::this_thread::sleep_for(kRetry);
        }
    }
    return 0;
}

// One pass under the main lock: read the next frame unless the last one is
// still to be given again, and feed it.
FileReadThread::Step FileReadThread::readStep() {
    std::lock_guard<std::recursive_mutex> hold(mainLock_);
    if (paused_) {
        return Step::kWait;
    }
    // The lock is released between marking the end and this pass, so a pause set in between holds
    // the report back until reading resumes.
    if (endOfData_) {
        reportEnd();
        return afterEnd();
    }
    if (!queueFull_) {
        const int result = reader_->nextFrame(&frame_);
        if (result == OLV_PLAYER_END_OF_DATA) {
            endOfData_ = true;
            pair_->video().endOfStream();
            return Step::kNext;
        }
        if (result != 0) {
            // A file that cannot be read further has ended for the host too.
            pair_->video().endOfStream();
            reportEnd();
            return afterEnd();
        }
    }
    feed(frame_);
    return queueFull_ ? Step::kWait : Step::kNext;
}

FileReadThread::Step FileReadThread::afterEnd() {
    if (restarted_ && !stopRequested_) {
        restarted_ = false;
        return Step::kNext;
    }
    return Step::kEnd;
}

void FileReadThread::feed(MediaFrame* frame) {
    if (!frame) {
        return;
    }
    if (frame->getMediaType() == media::kVideo) {
        queueFull_ = pair_->video().inputFrame(frame) == OLV_PLAYER_QUEUE_FULL;
    } else if (frame->getMediaType() == media::kAudio) {
        std::lock_guard<std::recursive_mutex> hold(soundLock_);
        // With sound off the audio frame is dropped and counts as taken, so switching sound off
        // also frees a loop held up by a full audio queue.
        queueFull_ = soundOn_ && pair_->audio().inputFrame(frame) == OLV_PLAYER_QUEUE_FULL;
    }
}

void FileReadThread::reportEnd() {
    std::lock_guard<std::recursive_mutex> hold(callbackLock_);
    if (endWindow_) {
        // With endLParam_ 0 and endLParamEx_ 7 the message carries 7; with 3 and 7 it carries 3.
        const intptr_t lParam = endLParam_ != 0 ? endLParam_ : endLParamEx_;
        platform::ui::PostMessage(UiVideoWindow::handleOf(endWindow_), endMessage_, endWParam_,
                                  lParam);
    }
    if (endCallback_.function) {
        // Called with the main and callback locks held, so pauseReading or an end setting made on
        // another thread waits until the callback returns.
        endCallback_.function(endCallback_.owner, endCallback_.user);
    }
}
