// AudioPlayer: the IAudioPlayer that the players own; a thin front of one
// WaveAudioPlayer. Threading as WaveAudioPlayer.
#pragma once

#include "player/audio/wave_audio_player.h"

// Forwards each IAudioPlayer call unchanged to the WaveAudioPlayer it holds by value, and returns
// that player's result as it is. It adds no checks, locks or state, so the order of calls and the
// handling of bad arguments are entirely the core's.
class AudioPlayer : public IAudioPlayer {
public:
    AudioPlayer() = default;
    // Closes the core even if open was never called or the owner has closed it already, so the
    // core's close must tolerate both.
    ~AudioPlayer() override { core_.close(); }

    void setReservedAudioOption(bool option) override { core_.setReservedAudioOption(option); }
    void setAudioFormat(const AudioFormatInfo* format) override { core_.setAudioFormat(format); }
    void setReservedAudioValue(int32_t value) override { core_.setReservedAudioValue(value); }
    void setReservedAudioFlag(int32_t flag) override { core_.setReservedAudioFlag(flag); }
    int open() override { return core_.open(); }
    void close() override { core_.close(); }
    int resume() override { return core_.resume(); }
    int pause() override { return core_.pause(); }
    int stop() override { return core_.stop(); }
    int setVolume(int volume) override { return core_.setVolume(volume); }
    int getVolume(int* volume) override { return core_.getVolume(volume); }
    void clear() override { core_.clear(); }
    int inputFrame(const MediaFrame* frame) override { return core_.inputFrame(frame); }
    bool isEmpty() override { return core_.isEmpty(); }
    bool isFull() override { return core_.isFull(); }

private:
    WaveAudioPlayer core_;
};
