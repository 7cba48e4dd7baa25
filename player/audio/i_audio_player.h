// IAudioPlayer: the audio half of a player. Compressed audio frames are
// decoded as they arrive, on the feeding thread, and played as they come:
// there is no audio thread and no clock.
//
// inputFrame runs on the feeding thread; the other operations may come from
// any thread.
#pragma once

#include <cstdint>

class AudioFormatInfo;
class MediaFrame;

class IAudioPlayer {
public:
    virtual ~IAudioPlayer() = default;

    // Kept for the interface's callers; nothing depends on them.
    virtual void setReservedAudioOption(bool option) = 0;
    // The PCM format the output opens with; null is ignored.
    virtual void setAudioFormat(const AudioFormatInfo* format) = 0;
    virtual void setReservedAudioValue(int32_t value) = 0;
    virtual void setReservedAudioFlag(int32_t flag) = 0;

    // 0, or -655 when the output device cannot be opened.
    virtual int open() = 0;
    virtual void close() = 0;
    virtual int resume() = 0;
    // pause and stop drop what is queued and gathered; the device stays open.
    virtual int pause() = 0;
    virtual int stop() = 0;
    // 0 to 100.
    virtual int setVolume(int volume) = 0;
    // Leaves *volume alone while not open.
    virtual int getVolume(int* volume) = 0;
    virtual void clear() = 0;
    // 0 (also while not open: the frame is ignored), -54 for a null frame or
    // a codec code without codec, -1 when decoding fails, -63 when the PCM
    // does not fit the gathering buffer (the feeder may offer it again).
    virtual int inputFrame(const MediaFrame* frame) = 0;
    virtual bool isEmpty() = 0;
    virtual bool isFull() = 0;
};
