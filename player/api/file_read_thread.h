// FileReadThread: pulls frames from a file reader and feeds them to a player
// pair at the pace the pair takes them; a refused frame (-63) is offered
// again after 10 ms. At the end of the data, and when reading fails, it marks
// the end of the video stream (the decoders give out what they still hold),
// posts the host's end-of-file message (its lParam, or the alternative one
// when that is 0) and calls the end-of-file callback once, then ends.
//
// The owner's thread calls every operation; run is the reading thread. The
// main lock covers one read-and-feed step (so pauseReading waits for it), the
// sound lock the sound switch, the callback lock the end-of-file settings.
// The end-of-file callback may steer the player: the locks are recursive,
// stopReading on the reading thread itself does not wait for it (the loop
// ends when the callback returns), and startReading there lets the loop go
// on from where the reader stands instead of ending.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "player/api/player_callbacks.h"
#include "player/technic/sn_thread.h"

class AVFileReader;
class AVPlayerPair;
class MediaFrame;

class FileReadThread : public SNThread {
public:
    FileReadThread() = default;
    ~FileReadThread() override;

    void setPlayerPair(AVPlayerPair* pair) { pair_ = pair; }
    void setReader(AVFileReader* reader) { reader_ = reader; }
    void setSoundOn(bool on);
    void setFileEndMessage(void* window, uint32_t message, intptr_t lParam);
    void setFileEndMessageEx(void* window, uint32_t message, uintptr_t wParam, intptr_t lParamEx);
    void setFileEndCallback(const FileEndRegistration& registration);

    // Starts the thread unless it runs, and ends a pause. False when the
    // system gives no thread.
    bool startReading();
    // Asks the thread to end and waits for it (not on the thread itself).
    void stopReading();
    void pauseReading();
    void resumeReading();

protected:
    int run() override;

private:
    enum class Step { kNext, kWait, kEnd };

    bool onReadingThread();
    // Under the main lock: reading starts afresh.
    void resetStep();
    Step readStep();
    // After the end was reported: the loop ends unless the callback started
    // reading again.
    Step afterEnd();
    void feed(MediaFrame* frame);
    void reportEnd();

    AVPlayerPair* pair_ = nullptr;
    AVFileReader* reader_ = nullptr;
    std::atomic<bool> stopRequested_{true};

    std::recursive_mutex mainLock_;
    bool paused_ = false;
    bool queueFull_ = false;
    MediaFrame* frame_ = nullptr;  // the reader's, to be fed (again)
    bool endOfData_ = false;
    bool restarted_ = false;

    std::recursive_mutex soundLock_;
    bool soundOn_ = false;

    std::recursive_mutex callbackLock_;
    void* endWindow_ = nullptr;
    uint32_t endMessage_ = 0;
    uintptr_t endWParam_ = 0;
    intptr_t endLParam_ = 0;
    intptr_t endLParamEx_ = 0;
    FileEndRegistration endCallback_;
};
