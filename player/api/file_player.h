// FilePlayer: plays a recorded file (MPEG-TS or the own framed stream)
// through a player pair, with a reading thread that feeds the pair. On top
// it seeks by frame index, percent and time, steps one frame either way,
// changes speed, switches sound and reports the end of the file.
//
// Every operation runs on the thread that steers the port; the reading
// thread is stopped before any operation reads the file itself. Positions
// answer 0 for a file whose measuring found no frames.
#pragma once

#include "player/api/file_read_thread.h"
#include "player/api/paired_player.h"
#include "player/engine/av_file_reader.h"

class FilePlayer : public PairedPlayer {
public:
    enum State { kStopped = 1, kPaused = 2, kPlaying = 3 };

    FilePlayer() = default;
    ~FilePlayer() override;

    void setFileType(int fileType) { reader_.setFileType(fileType); }
    // -56 unless stopped, or the reader's result.
    int openFile(const char* path);
    void closeFile();
    // index counts from 1; -58 outside 1 .. total frames.
    int seekToFrame(int index);

    // IPlayer.
    void setFileEndCallback(const FileEndRegistration& registration) override;
    void setFileEndMessage(void* window, uint32_t message, intptr_t lParam) override;
    void setFileEndMessageEx(void* window, uint32_t message, uintptr_t wParam,
                             intptr_t lParamEx) override;

    bool isStarted() const override { return state_ != kStopped; }
    // -62 when the reading thread cannot be started.
    int play() override;
    int pause() override;
    int stop() override;
    int soundOn() override;
    int soundOff() override;
    int setVolume(int volume) override;
    int getVolume(int* volume) override;
    int setRate(float rate) override;
    int getRate(float* rate) override;

    int getPictureSize(int* width, int* height) override;
    int getFrameRate(int* rate) override;
    int capturePicture(const std::string& path, const char* format) override;
    int setColor(ColorValue which, int value) override;
    int getColor(ColorValue which, int* value) override;

    int getFileTime(int* seconds) override;
    int getTotalFrames(int* frames) override;
    int getCurrentFrame(int* frame) override;
    int setCurrentFrame(int frame) override;
    int getPlayedTime(int* seconds) override;
    int setPlayedTime(int seconds) override;
    int getPlayPos(int* percent) override;
    int setPlayPos(int percent) override;
    int stepForward() override;
    int stepBackward() override;

private:
    int fileTime() const { return static_cast<int>(reader_.duration()); }
    int playedFrames();
    int showFrame(int64_t number);
    int decodeUpTo(const MediaFrame& target);
    void enableDrawing(bool on);

    AVFileReader reader_;
    FileReadThread readThread_;
    State state_ = kStopped;
    bool soundOn_ = false;
};
