// IPlayer: playback as a player instance asks for it, whichever its mode.
// The live player (SNLivePlayer), the file player (FilePlayer) and the facade
// that stands for the file player until a file is open (FilePlayerFacade)
// implement it; an instance that has opened nothing answers with this class
// itself. Each operation a player does not offer keeps its answer here: -56
// (not for this mode or state), or nothing at all.
//
// Every operation runs on the thread that steers the port; inputFrame on the
// thread that feeds it.
#pragma once

#include <cstdint>
#include <string>

#include "player/api/player_callbacks.h"
#include "player/decode/video_color.h"
#include "player/engine/player_result.h"

class InputFrameInfo;
class VideoZoom;

class IPlayer {
public:
    IPlayer() = default;
    virtual ~IPlayer() = default;
    IPlayer(const IPlayer&) = delete;
    IPlayer& operator=(const IPlayer&) = delete;

    // Display and notification settings.
    virtual void setStretchMode(bool) {}
    virtual void setDrawEnable(bool) {}
    virtual void setAutoResize(bool) {}
    // Pacing by the frames' time stamps (a file is always paced).
    virtual void setUseTimeStamp(bool) {}
    virtual void setDisplay(void* /*window*/, int /*x*/, int /*y*/, int /*width*/, int /*height*/) {
    }
    virtual void setDisplayRect(int /*x*/, int /*y*/, int /*width*/, int /*height*/) {}
    virtual void setDecodeCallBack(const DecodeRegistration&) {}
    virtual void setDecodeCallBackEx(const DecodeExRegistration&) {}
    virtual void setDrawFuncForRender(const DrawRegistration&) {}
    virtual void setFileEndCallback(const FileEndRegistration&) {}
    virtual void setFileEndMessage(void* /*window*/, uint32_t /*message*/, intptr_t /*lParam*/) {}
    // The message's wParam, and the lParam it carries while the plain one is 0.
    virtual void setFileEndMessageEx(void* /*window*/, uint32_t /*message*/, uintptr_t /*wParam*/,
                                     intptr_t /*lParamEx*/) {}

    // Frames fed by the host (live streams only).
    virtual int inputFrame(const InputFrameInfo&) { return OLV_PLAYER_WRONG_STATE; }

    // Playback. isStarted: playing or paused.
    virtual bool isStarted() const { return false; }
    // Plays, resumes, or back to normal speed.
    virtual int play() { return OLV_PLAYER_WRONG_STATE; }
    // Paused already: 0.
    virtual int pause() { return OLV_PLAYER_WRONG_STATE; }
    virtual int stop() { return OLV_PLAYER_WRONG_STATE; }
    // Draws the current picture again.
    virtual void refresh() {}
    virtual int soundOn() { return OLV_PLAYER_WRONG_STATE; }
    virtual int soundOff() { return OLV_PLAYER_WRONG_STATE; }
    // Volume and rate: the caller checks the range and that the player has
    // started.
    virtual int setVolume(int) { return OLV_PLAYER_WRONG_STATE; }
    virtual int getVolume(int*) { return OLV_PLAYER_WRONG_STATE; }
    virtual int setRate(float) { return OLV_PLAYER_WRONG_STATE; }
    virtual int getRate(float*) { return OLV_PLAYER_WRONG_STATE; }
    // Whether a frame queue is full (live streams only).
    virtual int getPlayBufferState(bool*) { return OLV_PLAYER_WRONG_STATE; }

    // The picture. capturePicture: the caller checks that the player has
    // started; path UTF-8, format "JPG", "BMP" or "BMP32".
    virtual int getPictureSize(int* /*width*/, int* /*height*/) { return OLV_PLAYER_WRONG_STATE; }
    virtual int getFrameRate(int*) { return OLV_PLAYER_WRONG_STATE; }
    virtual int capturePicture(const std::string& /*path*/, const char* /*format*/) {
        return OLV_PLAYER_WRONG_STATE;
    }
    // Colour values 0 to 100; the caller checks the range.
    virtual int setColor(ColorValue, int) { return OLV_PLAYER_WRONG_STATE; }
    virtual int getColor(ColorValue, int*) { return OLV_PLAYER_WRONG_STATE; }
    // The picture's digital zoom, or null without one.
    virtual VideoZoom* zoom() { return nullptr; }
    // The zoomed part in picture pixels (live streams only).
    virtual void getZoomRect(int* /*left*/, int* /*top*/, int* /*right*/, int* /*bottom*/) {}
    virtual void refreshZoomRect(int /*left*/, int /*top*/, int /*right*/, int /*bottom*/) {}

    // Positions in a recorded file. Frames count from 1; the played time
    // and position need a started player, which the caller checks.
    virtual int getFileTime(int* /*seconds*/) { return OLV_PLAYER_WRONG_STATE; }
    virtual int getTotalFrames(int*) { return OLV_PLAYER_WRONG_STATE; }
    virtual int getCurrentFrame(int*) { return OLV_PLAYER_WRONG_STATE; }
    // 0 up to the number of frames, else -58.
    virtual int setCurrentFrame(int) { return OLV_PLAYER_WRONG_STATE; }
    virtual int getPlayedTime(int* /*seconds*/) { return OLV_PLAYER_WRONG_STATE; }
    // A time beyond the file's end seeks to the end.
    virtual int setPlayedTime(int /*seconds*/) { return OLV_PLAYER_WRONG_STATE; }
    virtual int getPlayPos(int* /*percent*/) { return OLV_PLAYER_WRONG_STATE; }
    virtual int setPlayPos(int /*percent*/) { return OLV_PLAYER_WRONG_STATE; }
    virtual int stepForward() { return OLV_PLAYER_WRONG_STATE; }
    virtual int stepBackward() { return OLV_PLAYER_WRONG_STATE; }
};
