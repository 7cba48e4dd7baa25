// IAVBuffer: one window of recorded-file bytes seen as an ordered list of
// frames with a cursor. The buffer owns its frames; a frame handed out stays
// valid until the buffer is cleared, parsed again or destroyed. The caller
// keeps the window alive and unchanged while it uses the buffer (the MPEG-TS
// buffer goes on reading it as the cursor moves forward).
//
// Used by one thread at a time.
#pragma once

#include <cstdint>

class ByteBuffer;
class MediaFrame;

class IAVBuffer {
public:
    virtual ~IAVBuffer() = default;

    // Splits a window into frames (fullParse) or begins a lazy parse. When
    // endOfData is set the window reaches the end of the data, so a frame
    // that ends exactly at the window end is complete.
    virtual int parse(const uint8_t* bytes, int length, bool fullParse, bool endOfData) = 0;
    virtual int parseBuffer(const ByteBuffer& buffer, bool fullParse, bool endOfData) = 0;
    virtual bool rewind() = 0;
    virtual bool seekToEnd() = 0;
    virtual bool undoMove() = 0;
    virtual int nextFrame(MediaFrame** out) = 0;
    virtual int nextVideoFrame(MediaFrame** out) = 0;
    virtual int prevVideoFrame(MediaFrame** out) = 0;
    virtual int prevFrame(MediaFrame** out) = 0;
    virtual int nextKeyFrame(MediaFrame** out) = 0;
    virtual int prevKeyFrame(MediaFrame** out, bool includeCurrent) = 0;
    virtual int seekKeyFrameByNumber(int64_t number, MediaFrame** out, int direction) = 0;
    virtual int seekVideoFrameByNumber(int64_t number, MediaFrame** out, int direction) = 0;
    virtual int seekVideoFrameByTime(int64_t time, MediaFrame** out, int direction) = 0;
    virtual int64_t firstFrameNumber() = 0;
    virtual int64_t lastFrameNumber() = 0;
    virtual int64_t firstTimestamp() = 0;
    virtual int64_t lastTimestamp() = 0;
    virtual int64_t lastVideoTimestamp() = 0;
    virtual int64_t firstVideoTimestamp() = 0;
    virtual int64_t lastVideoFrameNumber() = 0;
    virtual int64_t firstVideoFrameNumber() = 0;
    virtual int64_t videoFrameCount() = 0;
    // Bytes from the first frame found to the window's end.
    virtual int coveredBytes() = 0;
    // Bytes at the window's end that a new buffer continuing forward must
    // read again (the start of a frame that the window cut).
    virtual int resumeBackBytes() = 0;
    // Bytes at the window's end that this buffer did not consume; the next
    // window given to it must begin with them.
    virtual int leftoverBytes() = 0;
    virtual bool isEmpty() = 0;
    virtual int pictureHeight() = 0;
    virtual int pictureWidth() = 0;
    virtual int getAux2() = 0;
    virtual void clear() = 0;
    virtual void setStartTime(int64_t time) = 0;
    virtual int lastStepBytes() = 0;
};
