// Mpeg2TSBuffer: the frame buffer for MPEG-TS recordings. It demultiplexes a
// window with its own TSDemuxer, whole or lazily as the cursor moves forward,
// and hands out owned frames in microseconds whose video frames take their
// number, picture size and rate from the KeyFramePrivateInfo of the key
// frames, and whose times never run backwards. Frames before the first video
// key frame with private info are dropped. The demultiplexer and the timing
// state run on across windows and clear(): a new file needs a new buffer.
//
// Used by one thread at a time.
#pragma once

#include "player/engine/av_frame_list.h"
#include "player/engine/key_frame_private_info.h"
#include "player/engine/ts_demuxer.h"

class Mpeg2TSBuffer : public AVFrameList {
public:
    Mpeg2TSBuffer();
    ~Mpeg2TSBuffer() override { clear(); }

    int parse(const uint8_t* bytes, int length, bool fullParse, bool endOfData) override;
    void setStartTime(int64_t time) override;

    // 90 kHz ticks to microseconds in double precision, truncated toward zero.
    static int64_t toMicros(int64_t ticks90k);

protected:
    bool pullFrame() override;

private:
    enum class Mode { kWhole, kLazy };

    int parseWhole();
    // Appends frames up to and including the next video frame; false when
    // the window ran out first.
    bool parseUntilVideo();
    // Demultiplexes the next frame that survives the fix-up and appends it.
    bool stepOneFrame(Mode mode);
    // Appends the unit still in assembly when the window ends the data.
    bool flushLast(Mode mode);
    // Turns a demultiplexed frame into an owned one; false when dropped.
    bool fixUp(MediaFrame& frame, Mode mode);
    std::unique_ptr<MediaFrame> copyOf(const MediaFrame& source) const;

    TSDemuxer demuxer_;
    const uint8_t* window_ = nullptr;
    int windowLength_ = 0;
    int readPosition_ = 0;
    bool endOfData_ = false;
    KeyFramePrivateInfo keyRecord_;
    bool keySeen_ = false;
    int64_t lastOutput_ = 0;
    int64_t referenceTime_ = 0;
    bool startTimeSet_ = false;
    int64_t startTime_ = 0;
};
