// The decoders of one video player and the choice between them by the
// frame's codec code: H.264 and H.265 through FFmpeg (hardware modes fall
// back to software when no device exists), code 9 through the own H.265
// decoder, MJPEG through libjpeg. H.264 is (re)opened at a sequence
// parameter set, H.265 through FFmpeg at its first frame, and both again at
// a sequence parameter set of another picture size; the own H.265 decoder is
// made for the size and picture buffer of the first set and made again for
// a set of another size or a larger buffer: the stream's own size counts,
// never the device header's.
// Frames whose parameter sets announce pictures beyond the picture limit
// are refused before they reach a decoder. Each decoded picture updates the
// current decoded frame and goes to the decode callbacks; a decoder about to
// be made anew for another size, and every decoder at the end of a stream,
// first gives out the pictures it still holds.
//
// Used on the player's decoder thread under the player's current-frame
// lock; open and close run on the caller's thread under the same lock.
#pragma once

#include <cstdint>

#include "player/decode/h264_decoder.h"
#include "player/decode/h265_decoder.h"
#include "player/decode/iolv265d_wrapper.h"
#include "player/decode/mjpeg_decoder.h"

class DecodeCallbacks;
class MediaFrame;
struct AnnouncedSize;
struct DecodedFrame;

// The pictures of the last decode of each family, owned by their decoders.
struct PictureView {
    const DecodedPicture* h264 = nullptr;
    const DecodedPicture* h265 = nullptr;
    const uint8_t* rgb = nullptr;  // MJPEG, RGB24 rows
};

class VideoDecoderSet {
public:
    // Makes the MJPEG decompressor; the next H.264 frame reopens its decoder.
    void open();
    // Closes every decoder and forgets the pictures.
    void close();

    // True when a picture came out: `current` then describes it and the
    // callbacks have been given it. Frames of unknown codecs give false.
    bool decodeFrame(const MediaFrame& frame, DecodedFrame& current, DecodeCallbacks& callbacks);
    // The end of the stream: the pictures the decoders still hold go out as
    // decodeFrame's do, labelled with the record of the stream's last frame.
    // True when one came.
    bool drain(const MediaFrame& last, DecodedFrame& current, DecodeCallbacks& callbacks);

    PictureView pictures() const { return pictures_; }
    // Size of the last picture; -1 before the first.
    int decodedWidth() const { return decodedWidth_; }
    int decodedHeight() const { return decodedHeight_; }
    // The last YUV picture is two-plane (copied back from a hardware surface).
    bool hardwarePicture() const { return hardwarePicture_; }
    // Set by the decoders themselves whenever they open; capture and drawing
    // go by each picture's own layout.
    void setHardwarePicture(bool hardware) { hardwarePicture_ = hardware; }

private:
    struct Size {
        int width = -1;
        int height = -1;
        bool operator==(const Size&) const = default;
    };

    bool decodeH264(const MediaFrame& frame, DecodedFrame& current, DecodeCallbacks& callbacks);
    bool reopenH264(const MediaFrame& frame, const AnnouncedSize& announced, DecodedFrame& current,
                    DecodeCallbacks& callbacks);
    bool decodeH265(const MediaFrame& frame, DecodedFrame& current, DecodeCallbacks& callbacks);
    bool reopenH265(const MediaFrame& frame, const AnnouncedSize& announced, DecodedFrame& current,
                    DecodeCallbacks& callbacks);
    bool decodeOwnH265(const MediaFrame& frame, DecodedFrame& current, DecodeCallbacks& callbacks);
    bool recreateOwnH265(const AnnouncedSize& announced);
    // Hands out every picture the decoder still holds; true when one came.
    template <class Decoder>
    bool drainDecoder(Decoder& decoder, const DecodedPicture*& view, const MediaFrame& frame,
                      DecodedFrame& current, DecodeCallbacks& callbacks);
    bool decodeMjpeg(const MediaFrame& frame, DecodedFrame& current, DecodeCallbacks& callbacks);
    void finishYuv(const MediaFrame& frame, int width, int height, const DecodedPicture& picture,
                   DecodedFrame& current, DecodeCallbacks& callbacks);

    H264Decoder h264_;
    H265Decoder h265_;
    IOLV265DWrapper ownH265_;
    MjpegDecoder mjpeg_;
    PictureView pictures_;
    bool reopenH264_ = false;
    // The coded sizes the streams' parameter sets announced last; the
    // pictures' size comes from the decoders.
    Size h264Stream_;
    Size h265Stream_;
    int decodedWidth_ = -1;
    int decodedHeight_ = -1;
    bool hardwarePicture_ = false;
};
