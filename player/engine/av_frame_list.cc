/*
 * Walks and searches a list of parsed frames with one cursor, which is -1 before the first frame
 * and frameCount() past the last. Moves and seeks remember the old cursor in savedCursor_ and
 * finish in land, which hands out a pointer. The list keeps ownership, so such pointers end with
 * clear. Forward moves call pullFrame when the list runs out, while backward moves and seeks use
 * only the frames already there.
 */
#include "player/engine/av_frame_list.h"

#include <algorithm>

namespace {

// Read as unsigned, numbers from 0x80000000 up stay positive and -1 is free to mean that there is
// none.
int64_t numberOf(const MediaFrame& f) {
    return static_cast<uint32_t>(f.getFrameNumber());
}

int64_t timeOf(const MediaFrame& f) {
    return f.getTimestamp();
}

}  // namespace

int AVFrameList::parseBuffer(const ByteBuffer& buffer, bool fullParse, bool endOfData) {
    return parse(buffer.data(), buffer.length(), fullParse, endOfData);
}

MediaFrame* AVFrameList::current() {
    return cursor_ >= 0 && cursor_ < frameCount() ? frames_[cursor_].get() : nullptr;
}

void AVFrameList::clear() {
    frames_.clear();
    cursor_ = -1;
    savedCursor_ = -1;
    covered_ = resumeBack_ = leftover_ = 0;
    pictureHeight_ = pictureWidth_ = 0;
    aux2_ = 0;
    lastStep_ = 0;
}

bool AVFrameList::rewind() {
    cursor_ = -1;
    return true;
}

bool AVFrameList::seekToEnd() {
    cursor_ = frameCount();
    return true;
}

// Goes back one move only, and not once a failed backward move has put the cursor at -1.
bool AVFrameList::undoMove() {
    if (cursor_ < 0) {
        return false;
    }
    cursor_ = static_cast<int>(savedCursor_);
    return true;
}

int AVFrameList::land(int index, MediaFrame** out) {
    cursor_ = index;
    *out = frames_[index].get();
    return 0;
}

int AVFrameList::nextFrame(MediaFrame** out) {
    if (cursor_ >= frameCount() - 1 && !pullFrame()) {
        return -1;
    }
    savedCursor_ = cursor_;
    return land(cursor_ + 1, out);
}

int AVFrameList::nextVideoFrame(MediaFrame** out) {
    if (cursor_ >= frameCount() - 1 && !pullFrame()) {
        return -1;
    }
    savedCursor_ = cursor_;
    for (int i = cursor_ + 1;; ++i) {
        if (i >= frameCount() && !pullFrame()) {
            // Video was not found, so the cursor goes past the end; the early return above leaves
            // it where it was.
            cursor_ = frameCount();
            return -1;
        }
        if (frames_[i]->isVideo()) {
            return land(i, out);
        }
    }
}

int AVFrameList::nextKeyFrame(MediaFrame** out) {
    if (cursor_ >= frameCount() && !pullFrame()) {
        return -1;
    }
    savedCursor_ = cursor_;
    for (int i = cursor_ + 1;; ++i) {
        if (i >= frameCount() && !pullFrame()) {
            // Unlike nextVideoFrame, a failed search moves on by one frame only: from 3 the cursor
            // goes to 4, so the frames skipped in the search can still be visited.
            cursor_ = std::min(static_cast<int>(savedCursor_) + 1, frameCount());
            return -1;
        }
        if (frames_[i]->isKeyVideo()) {
            return land(i, out);
        }
    }
}

int AVFrameList::prevVideoFrame(MediaFrame** out) {
    if (cursor_ < 0) {
        return -1;
    }
    savedCursor_ = cursor_;
    // The minimum lets a cursor past the end start at the last frame.
    for (int i = std::min(cursor_, frameCount()) - 1; i >= 0; --i) {
        if (frames_[i]->isVideo()) {
            return land(i, out);
        }
    }
    cursor_ = -1;
    return -1;
}

int AVFrameList::prevFrame(MediaFrame** out) {
    // There is nothing before the first frame; whether the cursor then leaves it depends on
    // resetCursorOnFailedPrev_.
    if (cursor_ < 1) {
        if (resetCursorOnFailedPrev_) {
            cursor_ = -1;
        }
        return -1;
    }
    savedCursor_ = cursor_;
    return land(std::min(cursor_, frameCount()) - 1, out);
}

int AVFrameList::prevKeyFrame(MediaFrame** out, bool includeCurrent) {
    if (cursor_ < 0) {
        return -1;
    }
    savedCursor_ = cursor_;
    // With ten frames and the cursor at 4, the search starts at 4 or, without the current frame,
    // at 3. With the cursor at 10 it starts at 9 either way.
    int from = std::min(cursor_, frameCount() - 1);
    if (!includeCurrent) {
        from = std::min(cursor_ - 1, frameCount() - 1);
    }
    for (int i = from; i >= 0; --i) {
        if (frames_[i]->isKeyVideo()) {
            return land(i, out);
        }
    }
    cursor_ = -1;
    return -1;
}

// Direction 1 takes the first fitting frame at or after the target, other values the last one at
// or before it. Returns -1 without video or for a target outside the range, and -2 when the range
// fits but no frame does, such as a key frame sought back from 12 when the only one is 15. The
// cursor moves only on success.
int AVFrameList::seekBy(int64_t target, MediaFrame** out, int direction, bool keyOnly, Key key,
                        bool wrap) {
    int firstVideo = -1, lastVideo = -1;
    for (int i = 0; i < frameCount(); ++i) {
        if (frames_[i]->isVideo()) {
            lastVideo = i;
            if (firstVideo < 0) {
                firstVideo = i;
            }
        }
    }
    if (firstVideo < 0) {
        return -1;
    }
    const int64_t first = key(*frames_[firstVideo]);
    const int64_t last = key(*frames_[lastVideo]);
    // Distance from the first video value: frame numbers are 32-bit and may
    // wrap, so they are ordered from the first number on.
    auto pos = [&](int64_t v) { return wrap ? int64_t{static_cast<uint32_t>(v - first)} : v; };
    // When the first and last video values are equal, the target is ignored and any fitting frame
    // will do.
    const bool ranged = first != last;
    if (ranged) {
        // With first 0xFFFFFFF0 and last 0x10, the last lies at distance 0x20, so target 5 at
        // distance 0x15 is inside. Times are not wrapped, and if they run downward no target is
        // refused.
        bool outside = wrap ? (target < 0 || target > 0xFFFFFFFFLL || pos(target) > pos(last))
                            : (first < last && (target < first || target > last));
        if (outside) {
            return -1;
        }
    }
    auto qualifies = [&](int i) {
        return frames_[i]->isVideo() && (!keyOnly || frames_[i]->isKeyVideo());
    };
    savedCursor_ = cursor_;
    if (direction == 1) {
        for (int i = 0; i < frameCount(); ++i) {
            if (qualifies(i) && (!ranged || pos(key(*frames_[i])) >= pos(target))) {
                return land(i, out);
            }
        }
    } else {
        for (int i = frameCount() - 1; i >= 0; --i) {
            if (qualifies(i) && (!ranged || pos(key(*frames_[i])) <= pos(target))) {
                return land(i, out);
            }
        }
    }
    return -2;
}

int AVFrameList::seekKeyFrameByNumber(int64_t number, MediaFrame** out, int direction) {
    return seekBy(number, out, direction, true, numberOf, true);
}

int AVFrameList::seekVideoFrameByNumber(int64_t number, MediaFrame** out, int direction) {
    return seekBy(number, out, direction, false, numberOf, true);
}

int AVFrameList::seekVideoFrameByTime(int64_t time, MediaFrame** out, int direction) {
    return seekBy(time, out, direction, false, timeOf, false);
}

int64_t AVFrameList::firstOf(bool videoOnly, Key key) {
    for (const auto& frame : frames_) {
        if (!videoOnly || frame->isVideo()) {
            return key(*frame);
        }
    }
    return -1;
}

// Takes the last frame in list order, which need not have the highest value.
int64_t AVFrameList::lastOf(bool videoOnly, Key key) {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
        if (!videoOnly || (*it)->isVideo()) {
            return key(**it);
        }
    }
    return -1;
}

int64_t AVFrameList::firstFrameNumber() {
    return firstOf(false, numberOf);
}

int64_t AVFrameList::lastFrameNumber() {
    return lastOf(false, numberOf);
}

int64_t AVFrameList::firstTimestamp() {
    return firstOf(false, timeOf);
}

int64_t AVFrameList::lastTimestamp() {
    return lastOf(false, timeOf);
}

int64_t AVFrameList::lastVideoTimestamp() {
    return lastOf(true, timeOf);
}

int64_t AVFrameList::firstVideoTimestamp() {
    return firstOf(true, timeOf);
}

int64_t AVFrameList::lastVideoFrameNumber() {
    return lastOf(true, numberOf);
}

int64_t AVFrameList::firstVideoFrameNumber() {
    return firstOf(true, numberOf);
}

int64_t AVFrameList::videoFrameCount() {
    int64_t count = 0;
    for (const auto& frame : frames_) {
        count += frame->isVideo() ? 1 : 0;
    }
    // No video gives -1, not 0, as with the other queries.
    return frames_.empty() || count == 0 ? -1 : count;
}
