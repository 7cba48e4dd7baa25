// IOLV265DWrapper: the player's own H.265 decoder (player/hevc) behind the
// shape of the FFmpeg wrappers. It creates the decoder for a picture size
// (single-threaded, its messages discarded), feeds it one frame (a whole
// access unit) at a time and copies each picture into planar 8-bit 4:2:0
// buffers of its own, handed out as a DecodedPicture; 10-bit pictures are
// converted to 8 bits as the FFmpeg wrappers convert them. Pictures come out
// in display order as soon as the stream's reordering allows: without
// reordering each with its own frame. A frame may give several (at a new
// sequence every picture held for reordering leaves); drain gives out the
// ones still held at the end of a stream and before a release.
//
// Each wrapper belongs to one player: its decoder thread decodes, and the
// caller's thread may release; the player serialises them. Wrappers of
// different players create their decoders at the same time without waiting
// for each other: a decoder takes its pictures' memory only as its stream
// needs it, and so does the wrapper its buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "player/decode/decoded_picture.h"
#include "player/decode/yuv420p_converter.h"
#include "player/hevc/iolv265d.h"

class IOLV265DWrapper {
public:
    IOLV265DWrapper() = default;
    ~IOLV265DWrapper();
    IOLV265DWrapper(const IOLV265DWrapper&) = delete;
    IOLV265DWrapper& operator=(const IOLV265DWrapper&) = delete;

    // A decoder for pictures of at most width × height (within the picture
    // limit) and streams whose picture buffer holds at most pictureBuffer
    // pictures (0 when not known: the usual few): 0, or the decoder's error
    // code (-1 for a size beyond the limit). A decoder made before is
    // released first.
    int create(int width, int height, int pictureBuffer = 0);
    // The frame's picture bytes, which stay the caller's and must last until
    // next gives -1. The coded byte count of the frame's first picture (0 or
    // more) with the picture in *picture, owned by the wrapper until its next
    // call or release; -1 without one.
    int decode(const uint8_t* data, int length, DecodedPicture** picture);
    // The frame's next picture, as decode gives the first.
    int next(DecodedPicture** picture);
    // The pictures the decoder still holds, one a call, in order; -1 once
    // none is left. The decoder then goes on with the next frame given.
    int drain(DecodedPicture** picture);
    void release();

    bool isCreated() const { return created_; }
    // Made for this size, and for a picture buffer at least that large.
    bool suits(int width, int height, int pictureBuffer) const;
    // Decoders made so far in this process (each was given its number).
    static int32_t instancesMade();
    // Size of the last picture handed out.
    int width() const { return width_; }
    int height() const { return height_; }

private:
    // What of the frame is still to go to the decoder.
    enum class Stage { kFrame, kUnitEnd, kDone };

    // Gives the stage's bytes to the decoder until a picture comes out (true,
    // its coded byte count in *coded) or every byte is taken.
    bool feed(int* coded);
    bool takePicture(const IOLV265D_OutArgs& out);
    bool copyPicture(const IOLV265D_OutArgs& out);
    bool makeBuffers();

    int width_ = 0;
    int height_ = 0;
    bool created_ = false;
    DecodedPicture picture_;
    void* decoder_ = nullptr;
    Stage stage_ = Stage::kDone;
    const uint8_t* input_ = nullptr;
    uint32_t inputLeft_ = 0;
    int createdWidth_ = 0;
    int createdHeight_ = 0;
    int createdPictureBuffer_ = 0;
    std::unique_ptr<uint8_t[]> luma_;
    std::unique_ptr<uint8_t[]> cb_;
    std::unique_ptr<uint8_t[]> cr_;
    Yuv420pConverter converter_;  // 10-bit pictures
};
