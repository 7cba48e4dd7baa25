/*
 * Measures a recorded file and then moves through it by loading windows of bytes and having a
 * frame buffer parse them. open runs scan, which works on a file handle and window of its own, so
 * playback still starts at offset 0. Reading on goes through advance, while stepping back and
 * seeking parse trial windows with probe and switch to one with adopt. window_, windowPosition_
 * and the leftover count of buffer_ belong together: advance computes the next read position from
 * all three.
 */
#include "player/engine/av_file_reader.h"

#include <algorithm>

#include "player/engine/mpeg2_ts_buffer.h"
#include "player/engine/player_result.h"
#include "player/engine/ts_packet_header.h"
#include "player/engine/zr_av_buffer.h"

namespace {

constexpr int kDefaultRate = 25;
constexpr int kMaxProbes = 100;
constexpr int kEnoughProbes = 10;

// Rounds down to whole packets, with at least four: 1000 bytes become 940, and 100 become 752. The
// minimum keeps half a window above zero after alignment, so backward steps make progress.
int windowFor(int bytes) {
    int packets = std::max(bytes / kTsPacketSize, 4);
    return packets * kTsPacketSize;
}

}  // namespace

AVFileReader::AVFileReader(int windowBytes) : windowBytes_(windowFor(windowBytes)) {
    window_.allocate(windowBytes_);
}

AVFileReader::~AVFileReader() {
    close();
}

std::unique_ptr<AVFrameList> AVFileReader::createBuffer(int fileType) {
    switch (fileType) {
        case kTypeTs:
            return std::make_unique<Mpeg2TSBuffer>();
        case kTypeOwn:
            return std::make_unique<ZRAVBuffer>();
        default:
            return nullptr;
    }
}

// Negative positions become 0, so callers may subtract a window near the start of the file. For
// MPEG-TS the result is a packet boundary counted from offset 0; 400 becomes 376.
int64_t AVFileReader::align(int64_t position) const {
    position = std::max<int64_t>(position, 0);
    return fileType_ == kTypeTs ? position - position % kTsPacketSize : position;
}

int AVFileReader::readAt(SNFile& file, ByteBuffer& window, int64_t position, int64_t maxBytes,
                         Read* read) {
    // The length is asked for on each read, so atEnd follows a file that is still growing.
    const int64_t length = file.length();
    if (length < 0 || !file.seek(position, SNFile::kBegin)) {
        return OLV_PLAYER_SEEK_FAILED;
    }
    int want = static_cast<int>(std::clamp<int64_t>(maxBytes, 0, window.capacity()));
    int got = file.read(window.data(), want);
    if (got <= 0) {
        // The window keeps its length: nothing was read into it.
        return got < 0 ? OLV_PLAYER_READ_FAILED : OLV_PLAYER_END_OF_DATA;
    }
    window.setLength(static_cast<unsigned>(got));
    read->bytes = got;
    read->atEnd = position + got >= length;
    return 0;
}

// The result of scan is not checked: when it fails, both frame numbers are still 0 from close and
// the file opens all the same. On a failed open buffer_ is null, which makes the reading methods
// return an error.
int AVFileReader::open(const char* path) {
    close();
    buffer_ = createBuffer(fileType_);
    if (!buffer_) {
        return OLV_PLAYER_NO_BUFFER;
    }
    if (!path || !file_.open(path, SNFile::kRead | SNFile::kShare)) {
        buffer_.reset();
        return OLV_PLAYER_OPEN_FAILED;
    }
    path_ = path;
    fileLength_ = file_.length();
    dataLength_ = fileLength_;
    scan();
    // Past this check the divisor below is at least 1, and the clamp in seekToFrameNumber has
    // ordered bounds.
    if (lastFrameNumber_ - firstFrameNumber_ < 0) {
        close();
        return OLV_PLAYER_UNSUPPORTED;
    }
    bytesPerFrame_ = dataLength_ / (lastFrameNumber_ - firstFrameNumber_ + 1);
    if (fileType_ == kTypeTs) {
        // Goes up to the next whole packet, even from an exact multiple: 1000 and 940 both become
        // 1128.
        bytesPerFrame_ = (bytesPerFrame_ / kTsPacketSize + 1) * kTsPacketSize;
    }
    return 0;
}

// An empty window at position 0 makes the next advance begin at the start of the file. The path,
// the file and data lengths and the bytes per frame keep their old values.
void AVFileReader::close() {
    file_.close();
    buffer_.reset();
    window_.setLength(0);
    windowPosition_ = 0;
    frameCount_ = duration_ = firstFrameNumber_ = lastFrameNumber_ = 0;
    pictureHeight_ = pictureWidth_ = frameRate_ = 0;
}

// Finds the first key frame by parsing window after window into one buffer, each starting at the
// bytes the last parse left over. The picture size is taken from that same buffer.
int AVFileReader::scanForward(SNFile& file, ByteBuffer& window, Scan* scan) {
    std::unique_ptr<AVFrameList> buffer = createBuffer(fileType_);
    if (!buffer) {
        return OLV_PLAYER_NO_BUFFER;
    }
    int64_t position = 0;
    for (;;) {
        Read read;
        if (int rc = readAt(file, window, position, windowBytes_, &read)) {
            return rc;
        }
        buffer->parseBuffer(window, true, read.atEnd);
        MediaFrame* key = nullptr;
        buffer->rewind();
        if (buffer->nextKeyFrame(&key) == 0) {
            scan->first = static_cast<uint32_t>(key->getFrameNumber());
            break;
        }
        if (read.atEnd) {
            return OLV_PLAYER_END_OF_DATA;  // no key frame in the whole file
        }
        // A head that can never fit a window is stepped over, one byte.
        position += std::max<int64_t>(read.bytes - buffer->leftoverBytes(), 1);
    }
    if (pictureHeight_ == 0) {
        pictureHeight_ = buffer->pictureHeight();
        pictureWidth_ = buffer->pictureWidth();
    }
    return 0;
}

// Looks for the last window that holds video, going back from the end with a fresh buffer each
// time. With 752-byte windows and 1880 bytes of MPEG-TS, the windows are 1128–1880, 752–1504,
// 376–1128 and 0–752.
int AVFileReader::scanBackward(SNFile& file, ByteBuffer& window, Scan* scan) {
    const int64_t fileEnd = align(fileLength_);
    int64_t end = fileEnd;
    int64_t start = align(end - windowBytes_);
    for (;;) {
        Read read;
        if (int rc = readAt(file, window, start, end - start, &read)) {
            return rc;
        }
        std::unique_ptr<AVFrameList> buffer = createBuffer(fileType_);
        if (!buffer) {
            return OLV_PLAYER_NO_BUFFER;
        }
        MediaFrame* video = nullptr;
        // The window's own end is passed as the end of data, even inside the file. The rewind puts
        // the cursor before the first frame, so the rate comes from the first video frame of this
        // window.
        if (buffer->parseBuffer(window, true, start + read.bytes >= end) == 0 &&
            buffer->lastVideoFrameNumber() != -1 && buffer->lastVideoTimestamp() != -1 &&
            buffer->rewind() && buffer->nextVideoFrame(&video) == 0) {
            frameRate_ = video->getRate();
            scan->rate = frameRate_;
            scan->last = buffer->lastVideoFrameNumber();
            scan->dataLength = start + buffer->coveredBytes();
            return scanToEnd(file, window, *buffer, start + read.bytes - buffer->leftoverBytes(),
                             fileEnd, scan);
        }
        if (start == 0) {
            return OLV_PLAYER_END_OF_DATA;  // no video anywhere
        }
        // Step back by half a window, so a frame cut by this window's start
        // lies whole in the next one.
        end = std::min(end, align(start + halfWindow()));
        start = align(end - windowBytes_);
    }
}

int AVFileReader::scanToEnd(SNFile& file, ByteBuffer& window, AVFrameList& buffer, int64_t position,
                            int64_t end, Scan* scan) {
    // The window that found video may end before the file does (a buffer of
    // MPEG-TS yields frames only after a key frame): read on to the end with
    // the same buffer.
    while (position < end) {
        Read read;
        // A failed read only ends the loop: what scanBackward has found stays valid, and the
        // result is still 0.
        if (readAt(file, window, position, end - position, &read) != 0) {
            break;
        }
        buffer.parseBuffer(window, true, position + read.bytes >= end);
        if (buffer.lastVideoFrameNumber() != -1) {
            scan->last = buffer.lastVideoFrameNumber();
            scan->dataLength = position + buffer.coveredBytes();
        }
        position += std::max<int64_t>(read.bytes - buffer.leftoverBytes(), 1);
        // read.atEnd alone is not enough, as end is cut to a whole packet and may lie before the
        // file's length. With 800 bytes read at 1000, 100 left over and end at 1800, position is
        // 1700 and the loop stops instead of creeping on by single bytes.
        if (read.atEnd || position + buffer.leftoverBytes() >= end) {
            break;
        }
    }
    return 0;
}

int AVFileReader::scan() {
    SNFile file;
    if (!file.open(path_.c_str(), SNFile::kRead | SNFile::kShare)) {
        return OLV_PLAYER_OPEN_FAILED;
    }
    ByteBuffer window;
    if (!window.allocate(windowBytes_)) {
        return OLV_PLAYER_NO_BUFFER;
    }
    Scan result;
    if (int rc = scanForward(file, window, &result)) {
        return rc;
    }
    if (int rc = scanBackward(file, window, &result)) {
        return rc;
    }
    // The numbers, data length and duration are stored only when both passes succeeded. Frames 100
    // to 1099 at rate 25 give a count of 1000 and a duration of 40; the division drops any
    // remainder.
    firstFrameNumber_ = result.first;
    lastFrameNumber_ = result.last;
    dataLength_ = result.dataLength;
    frameCount_ = result.last >= result.first ? result.last - result.first + 1 : 0;
    duration_ = frameCount_ / (result.rate > 0 ? result.rate : kDefaultRate);
    return 0;
}

// Serves the move from the parsed frames while it can, then loads windows until one yields a
// fitting frame.
int AVFileReader::advance(bool videoOnly, MediaFrame** out) {
    if (!buffer_) {
        return OLV_PLAYER_READ_FAILED;
    }
    auto move = [&] { return videoOnly ? buffer_->nextVideoFrame(out) : buffer_->nextFrame(out); };
    if (!buffer_->isEmpty() && move() == 0) {
        return 0;
    }
    for (;;) {
        // Read again what the buffer did not consume; a window it could not
        // use at all (a head larger than any window) is stepped over.
        int64_t consumed = window_.length() - buffer_->leftoverBytes();
        // A full window of 3760000 bytes at offset 0 with 1000 left over continues at 3759000. The
        // extra byte applies only to a full window; a shorter one is read again from the same
        // place, where more data may have been appended.
        if (window_.length() == windowBytes_ && consumed <= 0) {
            consumed = 1;
        }
        int64_t position = windowPosition_ + consumed;
        Read read;
        int rc = readAt(file_, window_, position, windowBytes_, &read);
        if (rc == OLV_PLAYER_SEEK_FAILED) {
            return OLV_PLAYER_READ_FAILED;
        }
        if (rc != 0) {
            return rc;
        }
        // Set only after a successful read, so a failed call leaves the position for the next
        // attempt.
        windowPosition_ = position;
        buffer_->parseBuffer(window_, false, read.atEnd);
        if (!buffer_->isEmpty()) {
            buffer_->rewind();
            if (move() == 0) {
                return 0;
            }
        }
        if (read.atEnd && buffer_->leftoverBytes() == read.bytes) {
            return OLV_PLAYER_END_OF_DATA;  // nothing more will come of it
        }
    }
}

int AVFileReader::nextFrame(MediaFrame** out) {
    return advance(false, out);
}

int AVFileReader::nextVideoFrame(MediaFrame** out) {
    return advance(true, out);
}

// Returns an error code when the window cannot be read, 1 when it was read but parsing failed, and
// 0 when the buffer is usable. Callers step past a window that gives 1. The current window and
// buffer are not touched.
int AVFileReader::probe(int64_t position, Read* read, std::unique_ptr<AVFrameList>* buffer) {
    if (!probeWindow_.data() && !probeWindow_.allocate(windowBytes_)) {
        return OLV_PLAYER_NO_BUFFER;
    }
    if (int rc = readAt(file_, probeWindow_, position, windowBytes_, read)) {
        return rc;
    }
    *buffer = createBuffer(fileType_);
    if (!*buffer) {
        return OLV_PLAYER_NO_BUFFER;
    }
    return (*buffer)->parseBuffer(probeWindow_, true, read->atEnd) == 0 ? 0 : 1;
}

// Swapping avoids a copy and leaves the old window's memory for the next probe.
void AVFileReader::adopt(std::unique_ptr<AVFrameList> buffer, int64_t position) {
    window_.swap(probeWindow_);
    buffer_ = std::move(buffer);
    windowPosition_ = position;
}

int AVFileReader::prevKeyFrame(MediaFrame** out) {
    if (!buffer_) {
        return OLV_PLAYER_READ_FAILED;
    }
    // Taken before the search, because a failed prevKeyFrame puts the cursor at -1 and the current
    // frame could no longer be found. A cursor past the end counts as standing on the last frame.
    MediaFrame* here = buffer_->current();
    if (!here && buffer_->cursor() >= 0 && !buffer_->isEmpty()) {
        here = buffer_->frameAt(buffer_->frameCount() - 1);
    }
    if (buffer_->prevKeyFrame(out, false) == 0) {
        return 0;
    }
    if (!here) {
        return OLV_PLAYER_END_OF_DATA;
    }
    const int64_t target = int64_t{static_cast<uint32_t>(here->getFrameNumber())} - 1;
    int64_t start = windowPosition_;
    while (start > 0) {
        start = align(start - halfWindow());
        Read read;
        std::unique_ptr<AVFrameList> buffer;
        int rc = probe(start, &read, &buffer);
        if (rc < 0) {
            return rc;
        }
        int64_t lastVideo = rc == 0 ? buffer->lastVideoFrameNumber() : -1;
        // The target is capped because the buffer refuses numbers beyond its last video frame.
        // From frame 500 the target is 499; in a window ending at 420 the search asks for 420 and
        // takes the last key frame up to there.
        if (lastVideo >= 0 &&
            buffer->seekKeyFrameByNumber(std::min(target, lastVideo), out, 0) == 0) {
            adopt(std::move(buffer), start);
            return 0;
        }
    }
    return OLV_PLAYER_END_OF_DATA;
}

// Tries the current buffer first, then guesses an offset from the average frame size and corrects
// it by probing.
int AVFileReader::seekToFrameNumber(int64_t number, MediaFrame** out) {
    if (!buffer_) {
        return OLV_PLAYER_READ_FAILED;
    }
    const int64_t t = std::clamp(number, firstFrameNumber_, lastFrameNumber_);
    if (!buffer_->isEmpty() && buffer_->firstVideoFrameNumber() <= t &&
        t <= buffer_->lastVideoFrameNumber() && buffer_->seekVideoFrameByNumber(t, out, 0) == 0) {
        return 0;
    }
    // With 1128 bytes per frame and first number 100, frame 600 is expected at 564000. The average
    // is rounded up for MPEG-TS, so the guess can pass the end of the data; the search then starts
    // one window before it, going backward.
    int64_t position = align((t - firstFrameNumber_) * bytesPerFrame_);
    bool forward = true;
    if (position > dataLength_) {
        position = align(dataLength_ - windowBytes_);
        forward = false;
    }
    // Keeps the start below the file length, so that the first probe has at least one byte to
    // read.
    position = std::min(position, align(std::max<int64_t>(fileLength_ - 1, 0)));
    std::unique_ptr<AVFrameList> buffer;
    int64_t at = position;
    for (int probes = 1;; ++probes) {
        Read read;
        int rc = probe(at, &read, &buffer);
        if (rc < 0) {
            return rc;
        }
        int64_t first = rc == 0 ? buffer->firstVideoFrameNumber() : -1;
        int64_t last = rc == 0 ? buffer->lastVideoFrameNumber() : -1;
        const bool usable = first >= 0;
        if (!usable && probes > kMaxProbes) {
            return OLV_PLAYER_READ_FAILED;
        }
        // From the eleventh probe on, any window with video is accepted, even without the target.
        // Windows without video are tolerated up to the hundredth probe.
        if (usable && probes > kEnoughProbes) {
            break;
        }
        // A window with video is compared with the target. One without keeps the present
        // direction, turning back only at the end of the file.
        const bool goBack = usable ? (t < first && at > 0) : (!forward || read.atEnd);
        const bool goOn = usable ? (last < t && !read.atEnd) : !goBack;
        if (goBack && at > 0) {
            forward = false;
            at = align(at - halfWindow());
        } else if (goOn) {
            forward = true;
            // Steps back by what the buffer asks for, so the next window overlaps this one, but
            // still advances at least one packet.
            at += std::max<int64_t>(read.bytes - buffer->resumeBackBytes(), kTsPacketSize);
            at = align(at);
        } else if (usable) {
            break;
        } else {
            return OLV_PLAYER_END_OF_DATA;
        }
    }
    adopt(std::move(buffer), at);
    if (buffer_->seekVideoFrameByNumber(t, out, 0) == 0) {
        return 0;
    }
    // Reached when the target lies outside the adopted window, for example 450 in one whose video
    // starts at 460. The window's first key frame is used instead.
    buffer_->rewind();
    return buffer_->nextKeyFrame(out) == 0 ? 0 : OLV_PLAYER_END_OF_DATA;
}
