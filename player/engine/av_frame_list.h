// AVFrameList: the part of IAVBuffer that both frame buffers share: the
// owned frame list, the cursor with its saved copy, the moves, searches and
// first/last queries, and the window accounting values. A subclass parses and
// may append further frames lazily through pullFrame().
//
// Used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "player/engine/byte_buffer.h"
#include "player/engine/iav_buffer.h"
#include "player/engine/media_frame.h"

class AVFrameList : public IAVBuffer {
public:
    int parseBuffer(const ByteBuffer& buffer, bool fullParse, bool endOfData) override;
    bool rewind() override;
    bool seekToEnd() override;
    bool undoMove() override;
    int nextFrame(MediaFrame** out) override;
    int nextVideoFrame(MediaFrame** out) override;
    int prevVideoFrame(MediaFrame** out) override;
    int prevFrame(MediaFrame** out) override;
    int nextKeyFrame(MediaFrame** out) override;
    int prevKeyFrame(MediaFrame** out, bool includeCurrent) override;
    int seekKeyFrameByNumber(int64_t number, MediaFrame** out, int direction) override;
    int seekVideoFrameByNumber(int64_t number, MediaFrame** out, int direction) override;
    int seekVideoFrameByTime(int64_t time, MediaFrame** out, int direction) override;
    int64_t firstFrameNumber() override;
    int64_t lastFrameNumber() override;
    int64_t firstTimestamp() override;
    int64_t lastTimestamp() override;
    int64_t lastVideoTimestamp() override;
    int64_t firstVideoTimestamp() override;
    int64_t lastVideoFrameNumber() override;
    int64_t firstVideoFrameNumber() override;
    int64_t videoFrameCount() override;
    int coveredBytes() override { return covered_; }
    int resumeBackBytes() override { return resumeBack_; }
    int leftoverBytes() override { return leftover_; }
    bool isEmpty() override { return frames_.empty(); }
    int pictureHeight() override { return pictureHeight_; }
    int pictureWidth() override { return pictureWidth_; }
    int getAux2() override { return aux2_; }
    void clear() override;
    int lastStepBytes() override { return lastStep_; }

    // The frame under the cursor, or null.
    MediaFrame* current();
    int frameCount() const { return static_cast<int>(frames_.size()); }
    MediaFrame* frameAt(int index) { return frames_[index].get(); }
    int cursor() const { return cursor_; }

protected:
    // Appends one more frame from the window when the subclass can; the
    // own-format buffer never can.
    virtual bool pullFrame() { return false; }
    void append(std::unique_ptr<MediaFrame> frame) { frames_.push_back(std::move(frame)); }

    // Whether a failed prevFrame leaves the cursor before the first frame.
    bool resetCursorOnFailedPrev_ = false;
    int covered_ = 0;
    int resumeBack_ = 0;
    int leftover_ = 0;
    int pictureHeight_ = 0;
    int pictureWidth_ = 0;
    int aux2_ = 0;
    int lastStep_ = 0;

private:
    using Key = int64_t (*)(const MediaFrame&);
    int land(int index, MediaFrame** out);
    int64_t firstOf(bool videoOnly, Key key);
    int64_t lastOf(bool videoOnly, Key key);
    // The search shared by the seeks: `wrap` orders 32-bit frame numbers from
    // the first video frame's number on.
    int seekBy(int64_t target, MediaFrame** out, int direction, bool keyOnly, Key key, bool wrap);

    std::vector<std::unique_ptr<MediaFrame>> frames_;
    int cursor_ = -1;
    int64_t savedCursor_ = -1;
};
