// ZRAVBuffer: the frame buffer of the system's own framed stream (a 40-byte
// SNAVFrameHead, then the payload, then the next head). A frame is trusted
// only when the next head's marker follows its payload, or when it ends
// exactly at the end of the data. Every payload is copied into its frame, so
// the window may be reused once parse returns.
//
// Used by one thread at a time.
#pragma once

#include "player/engine/av_frame_list.h"

class ZRAVBuffer : public AVFrameList {
public:
    ZRAVBuffer() = default;
    ~ZRAVBuffer() override { clear(); }

    // Always a whole parse: 0, or -2 when no frame was accepted.
    int parse(const uint8_t* bytes, int length, bool fullParse, bool endOfData) override;
    void clear() override;
    void setStartTime(int64_t time) override;

    int skippedBytes() const { return skipped_; }

private:
    // Appends the frame whose head starts at bytes; false when no memory.
    bool accept(const uint8_t* bytes, int dataLength);

    int skipped_ = 0;
    bool startTimeSet_ = false;
    int64_t startTime_ = 0;
};
