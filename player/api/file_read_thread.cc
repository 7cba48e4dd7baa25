#include "player/api/file_read_thread.h"

#include <chrono>
#include <thread>

#include "platform/ui/messaging.h"
#include "player/api/av_player_pair.h"
#include "player/api/ui_video_window.h"
#include "player/engine/av_file_reader.h"
#include "player/engine/codec_codes.h"
#include "player/engine/media_frame.h"

namespace {
constexpr std::chrono::milliseconds kRetry{10};
}

FileReadThread::~FileReadThread() {
    stopReading();
}

void FileReadThread::setSoundOn(bool on) {
    std::lock_guard<std::mutex> hold(soundLock_);
    soundOn_ = on;
}

void FileReadThread::setFileEndMessage(void* window, uint32_t message, intptr_t lParam) {
    std::lock_guard<std::mutex> hold(callbackLock_);
    endWindow_ = window;
    endMessage_ = message;
    endLParam_ = lParam;
}

void FileReadThread::setFileEndCallback(const FileEndRegistration& registration) {
    std::lock_guard<std::mutex> hold(callbackLock_);
    endCallback_ = registration;
}

bool FileReadThread::startReading() {
    if (!isRunning()) {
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
    if (isRunning()) {
        stop();
    }
    std::lock_guard<std::mutex> hold(mainLock_);
    paused_ = false;
    queueFull_ = false;
}

void FileReadThread::pauseReading() {
    std::lock_guard<std::mutex> hold(mainLock_);
    paused_ = true;
}

void FileReadThread::resumeReading() {
    std::lock_guard<std::mutex> hold(mainLock_);
    paused_ = false;
}

int FileReadThread::run() {
    notifyStarted();
    MediaFrame* frame = nullptr;
    bool endOfData = false;
    while (!stopRequested_) {
        const Step step = readStep(&frame, &endOfData);
        if (step == Step::kEnd) {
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
FileReadThread::Step FileReadThread::readStep(MediaFrame** frame, bool* endOfData) {
    std::lock_guard<std::mutex> hold(mainLock_);
    if (paused_) {
        return Step::kWait;
    }
    if (*endOfData) {
        reportEnd();
        return Step::kEnd;
    }
    if (!queueFull_) {
        const int result = reader_->nextFrame(frame);
        if (result == player_error::kEndOfData) {
            *endOfData = true;
            return Step::kNext;
        }
        if (result != 0) {
            // A file that cannot be read further has ended for the host too.
            reportEnd();
            return Step::kEnd;
        }
    }
    feed(*frame);
    return queueFull_ ? Step::kWait : Step::kNext;
}

void FileReadThread::feed(MediaFrame* frame) {
    if (!frame) {
        return;
    }
    if (frame->getMediaType() == media::kVideo) {
        queueFull_ = pair_->video().inputFrame(frame) == player_error::kQueueFull;
    } else if (frame->getMediaType() == media::kAudio) {
        std::lock_guard<std::mutex> hold(soundLock_);
        queueFull_ = soundOn_ && pair_->audio().inputFrame(frame) == player_error::kQueueFull;
    }
}

void FileReadThread::reportEnd() {
    std::lock_guard<std::mutex> hold(callbackLock_);
    if (endWindow_) {
        platform::ui::PostMessage(UiVideoWindow::handleOf(endWindow_), endMessage_, 0, endLParam_);
    }
    if (endCallback_.function) {
        endCallback_.function(endCallback_.owner, endCallback_.user);
    }
}
