// ISampleRecorder: a recorder that takes frames on the feeding thread and
// writes them to a file of its own.
#pragma once

#include <cstdint>

class MediaFrame;
class VideoPictureSettings;

class ISampleRecorder {
public:
    virtual ~ISampleRecorder() = default;
    virtual void setPath(const char* path) = 0;
    virtual void setHeader(const uint8_t* bytes, int length) = 0;
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual void setPictureSettings(const VideoPictureSettings& settings) = 0;
    virtual int inputFrame(MediaFrame& frame) = 0;
};
