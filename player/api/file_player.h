// FilePlayer: plays a recorded file (MPEG-TS or the own framed stream)
// through a player pair, with a reading thread that feeds the pair. On top
// it seeks by frame index, percent and time, steps one frame either way,
// changes speed, switches sound and reports the end of the file.
//
// Every operation runs on the thread that steers the port; the reading
// thread is stopped before any operation reads the file itself. Positions
// answer 0 for a file whose measuring found no frames.
#pragma once

#include "player/api/av_player_pair.h"
#include "player/api/file_read_thread.h"
#include "player/api/player_callbacks.h"
#include "player/engine/av_file_reader.h"

class FilePlayer {
public:
    enum State { kStopped = 1, kPaused = 2, kPlaying = 3 };

    FilePlayer() = default;
    ~FilePlayer();
    FilePlayer(const FilePlayer&) = delete;
    FilePlayer& operator=(const FilePlayer&) = delete;

    AVPlayerPair& pair() { return pair_; }
    void setFileType(int fileType) { reader_.setFileType(fileType); }
    void setFileEndMessage(void* window, uint32_t message, intptr_t lParam);
    void setFileEndCallback(const FileEndRegistration& registration);

    // -56 unless stopped, or the reader's result.
    int openFile(const char* path);
    void closeFile();
    // -62 when the reading thread cannot be started.
    int play();
    int pause();
    int stop();
    State getState() const { return state_; }
    int stepForward();
    int stepBackward();
    // index counts from 1; -58 outside 1 .. total frames.
    int seekToFrame(int index);

    int getFileTime() const { return static_cast<int>(reader_.duration()); }
    int getTotalFrames() const { return static_cast<int>(reader_.frameCount()); }
    int getFrameRate() const { return reader_.frameRate(); }
    int getPlayedFrames();
    int getPlayedTime();
    int setPlayedTime(int seconds);
    int getPlayPos();
    int setPlayPos(int percent);
    int getRate(float* rate);
    int setRate(float rate);

    int playSound();
    int stopSound();
    bool isSoundOn() const { return soundOn_; }
    int setVolume(int volume);
    int getVolume(int* volume);

private:
    int showFrame(int64_t number);
    int decodeUpTo(const MediaFrame& target);
    void enableDrawing(bool on);

    AVPlayerPair pair_;
    AVFileReader reader_;
    FileReadThread readThread_;
    State state_ = kStopped;
    bool soundOn_ = false;
};
