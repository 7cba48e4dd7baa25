// AVFileReader: reads a recorded file (MPEG-TS or the own framed stream)
// through a window and a frame buffer. On open it measures the file once
// (first key frame, last video frame, frame count, duration, rate, average
// bytes per frame); then it hands out frames in file order, steps back to
// key frames and seeks by frame number. Positions are 64-bit throughout.
//
// Used by one thread at a time (the reading thread, or the file player once
// that thread has stopped).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "player/engine/av_frame_list.h"
#include "player/engine/byte_buffer.h"
#include "player/technic/sn_file.h"

class MediaFrame;

class AVFileReader {
public:
    static constexpr int kWindowBytes = 3760000;  // 20,000 TS packets
    static constexpr int kTypeTs = 1;
    static constexpr int kTypeOwn = 2;

    // The window size is a seam for tests; for MPEG-TS it is kept a multiple
    // of 188 bytes.
    explicit AVFileReader(int windowBytes = kWindowBytes);
    ~AVFileReader();
    AVFileReader(const AVFileReader&) = delete;
    AVFileReader& operator=(const AVFileReader&) = delete;

    // 1 MPEG-TS (the default), 2 own framed stream; before open.
    void setFileType(int fileType) { fileType_ = fileType; }
    // 0; -52 for an unknown file type, -153 when the file cannot be opened,
    // -57 when the numbering falls from the first key frame to the last video
    // frame. A file whose measuring fails opens with frame count 0.
    int open(const char* path);
    void close();

    // The next frame of any media, or the next video frame, in file order;
    // -157 at the end of the data, -154 on a read error.
    int nextFrame(MediaFrame** out);
    int nextVideoFrame(MediaFrame** out);
    // The last key frame before the current frame.
    int prevKeyFrame(MediaFrame** out);
    // The video frame with that number, or the nearest before it.
    int seekToFrameNumber(int64_t number, MediaFrame** out);

    static std::unique_ptr<AVFrameList> createBuffer(int fileType);

    int64_t frameCount() const { return frameCount_; }
    int64_t duration() const { return duration_; }
    int64_t firstFrameNumber() const { return firstFrameNumber_; }
    int64_t lastFrameNumber() const { return lastFrameNumber_; }
    int frameRate() const { return frameRate_; }
    int pictureHeight() const { return pictureHeight_; }
    int pictureWidth() const { return pictureWidth_; }
    int64_t dataLength() const { return dataLength_; }
    int64_t bytesPerFrame() const { return bytesPerFrame_; }
    const std::string& path() const { return path_; }

private:
    struct Scan {
        int64_t first = -1;
        int64_t last = -1;
        int64_t dataLength = 0;
        int rate = 0;
    };
    struct Read {
        int64_t bytes = 0;
        bool atEnd = false;
    };

    int readAt(SNFile& file, ByteBuffer& window, int64_t position, int64_t maxBytes, Read* read);
    int scan();
    int scanForward(SNFile& file, ByteBuffer& window, Scan* scan);
    int scanBackward(SNFile& file, ByteBuffer& window, Scan* scan);
    int scanToEnd(SNFile& file, ByteBuffer& window, AVFrameList& buffer, int64_t position,
                  int64_t end, Scan* scan);
    int advance(bool videoOnly, MediaFrame** out);
    // Parses the window at position into a fresh buffer (whole).
    int probe(int64_t position, Read* read, std::unique_ptr<AVFrameList>* buffer);
    void adopt(std::unique_ptr<AVFrameList> buffer, int64_t position);
    int64_t align(int64_t position) const;
    int64_t halfWindow() const { return align(windowBytes_ / 2); }

    const int windowBytes_;
    std::string path_;
    SNFile file_;
    std::unique_ptr<AVFrameList> buffer_;
    ByteBuffer window_;
    ByteBuffer probeWindow_;
    int64_t windowPosition_ = 0;  // file offset of window_'s first byte
    int64_t fileLength_ = 0;
    int fileType_ = kTypeTs;
    int64_t firstFrameNumber_ = 0;
    int64_t lastFrameNumber_ = 0;
    int64_t frameCount_ = 0;
    int64_t duration_ = 0;
    int frameRate_ = 0;
    int pictureHeight_ = 0;
    int pictureWidth_ = 0;
    int64_t dataLength_ = 0;
    int64_t bytesPerFrame_ = 0;
};
