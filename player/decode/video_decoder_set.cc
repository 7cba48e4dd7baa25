/*
 * Sends each compressed frame to the decoder its codec code selects and publishes the pictures
 * that come out. For H.264 and H.265 the frame's announced size is checked first; a changed size
 * drains the old decoder before it is replaced, and only then is the frame decoded. YUV pictures
 * from decoding and draining all leave through finishYuv, which updates the size, the current
 * frame record and the callbacks, while MJPEG does the same on its own path. The pointers in
 * pictures_ belong to the decoders, so they are cleared before a decode that may not deliver a new
 * picture.
 */
#include "player/decode/video_decoder_set.h"

#include <algorithm>
#include <cstdio>

#include "platform/base/debug_output.h"
#include "player/decode/announced_size.h"
#include "player/decode/decode_callbacks.h"
#include "player/decode/decoded_frame.h"
#include "player/decode/sps_parser.h"
#include "player/engine/codec_codes.h"
#include "player/engine/media_frame.h"

namespace {

// Codes without a hardware variant, such as plain H.264, mean software decoding.
int hardwareModeOf(int codecCode) {
    switch (codecCode) {
        case codec::kH264Dxva2:
        case codec::kH265Dxva2:
            return hardware_mode::kDxva2;
        case codec::kH264D3d11:
        case codec::kH265D3d11:
            return hardware_mode::kD3d11;
        default:
            return hardware_mode::kSoftware;
    }
}

// A hardware mode without a device is refused by the decoder: go on in
// software.
bool openDecoder(IZRDecoder& decoder, const MediaFrame& frame, int mode) {
    const int length = static_cast<int>(frame.getDataLength());
    if (decoder.open(frame.getData(), length, mode) == 0) {
        return true;
    }
    // The second attempt is made only after a hardware mode failed, since repeating a failed
    // software open would gain nothing.
    return mode != hardware_mode::kSoftware &&
           decoder.open(frame.getData(), length, hardware_mode::kSoftware) == 0;
}

// The announced size limits the coded size; an announcement of 0 or less
// says nothing.
int limited(int announced, int coded) {
    // An announced height of 1080 with a coded height of 1088 gives 1080; an announced 0 gives
    // 1088.
    return announced > 0 ? std::min(announced, coded) : coded;
}

// A frame with a parameter set beyond the picture limit never reaches its
// decoder: the decoder would allocate for the size before decoding anything.
bool refused(const AnnouncedSize& announced) {
    if (announced.refused) {
        platform::DebugOutput("sequence parameter set refused: picture beyond the limit\n");
    }
    return announced.refused;
}

}  // namespace

// With the flag set, H.264 frames give no picture until one with a readable sequence parameter set
// opens the decoder.
void VideoDecoderSet::open() {
    mjpeg_.create();
    reopenH264_ = true;
}

void VideoDecoderSet::close() {
    h264_.close();
    h265_.close();
    ownH265_.release();
    mjpeg_.destroy();
    // The views point into the decoders closed above and must not outlive them.
    pictures_ = PictureView{};
    reopenH264_ = false;
    // Back to -1 by -1, which stands for no size announced yet. An H.264 set that arrives later
    // therefore differs from it and reopens the decoder, although the flag is cleared here.
    h264Stream_ = Size{};
    h265Stream_ = Size{};
}

bool VideoDecoderSet::decodeFrame(const MediaFrame& frame, DecodedFrame& current,
                                  DecodeCallbacks& callbacks) {
    const int code = frame.getCodecType();
    if (codec::isH264(code)) {
        return decodeH264(frame, current, callbacks);
    }
    // Tested before isH265, so this code reaches its own decoder whatever isH265 answers for it.
    if (code == codec::kH265Own) {
        return decodeOwnH265(frame, current, callbacks);
    }
    if (codec::isH265(code)) {
        return decodeH265(frame, current, callbacks);
    }
    if (code == codec::kMjpeg) {
        return decodeMjpeg(frame, current, callbacks);
    }
    return false;
}

// MJPEG has no part in this, as its decode call hands over the picture at once.
bool VideoDecoderSet::drain(const MediaFrame& last, DecodedFrame& current,
                            DecodeCallbacks& callbacks) {
    const bool h264 = drainDecoder(h264_, pictures_.h264, last, current, callbacks);
    const bool h265 = drainDecoder(h265_, pictures_.h265, last, current, callbacks);
    const bool own = drainDecoder(ownH265_, pictures_.h265, last, current, callbacks);
    // The three results are collected first: calling the drains inside this expression would skip
    // the later decoders as soon as one had shown a picture.
    return h264 || h265 || own;
}

// Shared by the three YUV decoders, which all offer drain, width and height. The loop stops at a
// negative result or a null picture, and the view is left on the last picture given out. When
// called for a reopening, the old pictures are labelled with the record of the frame that caused
// it.
template <class Decoder>
bool VideoDecoderSet::drainDecoder(Decoder& decoder, const DecodedPicture*& view,
                                   const MediaFrame& frame, DecodedFrame& current,
                                   DecodeCallbacks& callbacks) {
    bool shown = false;
    DecodedPicture* picture = nullptr;
    while (decoder.drain(&picture) >= 0 && picture) {
        view = picture;
        finishYuv(frame, decoder.width(), decoder.height(), *picture, current, callbacks);
        shown = true;
    }
    return shown;
}

// The parameter set is looked for first, so a frame without one leaves the old decoder and its
// held pictures alone. Draining has to come before close, which ends the old decoder's stream. If
// the open fails, reopenH264_ stays set and a later frame tries again.
bool VideoDecoderSet::reopenH264(const MediaFrame& frame, const AnnouncedSize& announced,
                                 DecodedFrame& current, DecodeCallbacks& callbacks) {
    SeqParameterSet sps{};
    if (!readFrameSps(frame.getData(), frame.getDataLength(), sps)) {
        return false;  // frames wait for one that carries a sequence parameter set
    }
    const CodedSize coded = codedSize(sps);
    drainDecoder(h264_, pictures_.h264, frame, current, callbacks);
    h264_.close();
    if (!openDecoder(h264_, frame, hardwareModeOf(frame.getCodecType()))) {
        platform::DebugOutput("------------------open Failed 2.1----------------------\n");
        return false;
    }
    // A provisional size until the first picture, when finishYuv replaces it with the decoder's.
    // It is set after draining, because the drained pictures write their own size here.
    decodedWidth_ = limited(frame.getWidth(), coded.width);
    decodedHeight_ = limited(frame.getHeight(), coded.height);
    // Recorded only once the decoder is open, so that the size stands for a stream it was really
    // opened for.
    h264Stream_ = {announced.width, announced.height};
    reopenH264_ = false;
    return true;
}

bool VideoDecoderSet::decodeH264(const MediaFrame& frame, DecodedFrame& current,
                                 DecodeCallbacks& callbacks) {
    const AnnouncedSize announced = h264AnnouncedSize(frame.getData(), frame.getDataLength());
    if (refused(announced)) {
        return false;
    }
    // Only the stream's own size reopens the decoder; the device header's
    // size may disagree with it, even from frame to frame.
    if (announced.sets > 0 && !(h264Stream_ == Size{announced.width, announced.height})) {
        reopenH264_ = true;
    }
    // reopenH264 does not run while the flag is clear, so ordinary frames go straight to the
    // decoder.
    if (reopenH264_ && !reopenH264(frame, announced, current, callbacks)) {
        return false;
    }
    DecodedPicture* picture = nullptr;
    // Cleared first, so that a decode without a picture does not leave the previous one in view.
    pictures_.h264 = nullptr;
    const int result =
        h264_.decode(frame.getData(), static_cast<int>(frame.getDataLength()), &picture);
    // Tested before the error check, because a held-back picture must not cause a reopening.
    if (result == decoder_result::kNoPicture) {
        return false;  // the decoder holds the picture back for reordering
    }
    if (result < 0) {
        // After an error the decoder is not fed again until a frame with a sequence parameter set
        // has reopened it; frames in between give false.
        reopenH264_ = true;
        return false;
    }
    pictures_.h264 = picture;
    finishYuv(frame, h264_.width(), h264_.height(), *picture, current, callbacks);
    return true;
}

// True means a decoder is open for this frame. Unlike H.264, a closed decoder is opened with
// whatever frame comes, with or without a parameter set.
bool VideoDecoderSet::reopenH265(const MediaFrame& frame, const AnnouncedSize& announced,
                                 DecodedFrame& current, DecodeCallbacks& callbacks) {
    // As for H.264, the stream's own size decides; a stream whose frames
    // carry no parameter set keeps the decoder it has.
    const bool resized = announced.sets > 0 && h265Stream_.width > 0 &&
                         !(h265Stream_ == Size{announced.width, announced.height});
    // Going from 1920x1080 to 1280x720 counts as resized. The first size announced to a decoder
    // that is already open does not, since h265Stream_.width is still -1 then.
    if (h265_.isOpen() && !resized) {
        return true;
    }
    drainDecoder(h265_, pictures_.h265, frame, current, callbacks);
    h265_.close();
    if (!openDecoder(h265_, frame, hardwareModeOf(frame.getCodecType()))) {
        platform::DebugOutput("-------decode h265---open Failed 2.1---------------\n");
        return false;
    }
    return true;
}

bool VideoDecoderSet::decodeH265(const MediaFrame& frame, DecodedFrame& current,
                                 DecodeCallbacks& callbacks) {
    const AnnouncedSize announced = h265AnnouncedSize(frame.getData(), frame.getDataLength());
    if (refused(announced) || !reopenH265(frame, announced, current, callbacks)) {
        return false;
    }
    // Stored after the reopening check, which needs the previous size to compare with. Frames
    // without a set keep the known size.
    if (announced.sets > 0) {
        h265Stream_ = {announced.width, announced.height};
    }
    DecodedPicture* picture = nullptr;
    pictures_.h265 = nullptr;
    // A negative result just ends this frame; it does not ask for a reopening as in decodeH264.
    if (h265_.decode(frame.getData(), static_cast<int>(frame.getDataLength()), &picture) < 0) {
        return false;
    }
    pictures_.h265 = picture;
    finishYuv(frame, h265_.width(), h265_.height(), *picture, current, callbacks);
    return true;
}

bool VideoDecoderSet::recreateOwnH265(const AnnouncedSize& announced) {
    // The decoder allocates for the size it is made for: the stream's coded
    // size, which the conformance window only ever crops.
    const int result = ownH265_.create(announced.width, announced.height, announced.pictureBuffer);
    if (result != 0) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "-------decode h265_hi---open Failed 2.1-------------width %d height %d "
                      "ret %x\n",
                      announced.width, announced.height, static_cast<unsigned>(result));
        platform::DebugOutput(text);
        return false;
    }
    return true;
}

bool VideoDecoderSet::decodeOwnH265(const MediaFrame& frame, DecodedFrame& current,
                                    DecodeCallbacks& callbacks) {
    const AnnouncedSize announced = h265AnnouncedSize(frame.getData(), frame.getDataLength());
    if (refused(announced)) {
        return false;
    }
    // The decoder needs a size before it decodes anything, and a stream
    // cannot be decoded before its first sequence parameter set anyway:
    // frames wait for one.
    if (announced.sets > 0 &&
        !ownH265_.suits(announced.width, announced.height, announced.pictureBuffer)) {
        // The pictures still held are given out now, because making the decoder anew releases
        // them.
        drainDecoder(ownH265_, pictures_.h265, frame, current, callbacks);
        pictures_.h265 = nullptr;  // released with the decoder
        if (!recreateOwnH265(announced)) {
            return false;
        }
    }
    if (!ownH265_.isCreated()) {
        return false;
    }
    DecodedPicture* picture = nullptr;
    pictures_.h265 = nullptr;
    const int length = static_cast<int>(frame.getDataLength());
    // One frame can release several pictures: decode gives the first and next the following ones
    // until a negative result. Each is published with this frame's record, and the view ends on
    // the last.
    for (int result = ownH265_.decode(frame.getData(), length, &picture); result >= 0;
         result = ownH265_.next(&picture)) {
        pictures_.h265 = picture;
        finishYuv(frame, ownH265_.width(), ownH265_.height(), *picture, current, callbacks);
    }
    // Cleared before the loop, the view is non-null exactly when the loop ran at least once.
    return pictures_.h265 != nullptr;
}

void VideoDecoderSet::finishYuv(const MediaFrame& frame, int width, int height,
                                const DecodedPicture& picture, DecodedFrame& current,
                                DecodeCallbacks& callbacks) {
    // The decoder's size, never the announced one: the planes hold exactly it.
    decodedWidth_ = width;
    decodedHeight_ = height;
    // Taken from the picture itself, so a hardware codec code that fell back to software is still
    // reported correctly.
    hardwarePicture_ = picture.format == picture_format::kNv12;
    current.assign(frame.info(), width, height, picture.format);
    // Fired last, when the size and the current frame record already describe this picture.
    callbacks.fire(picture, width, height, frame.info());
}

// There is no size check or reopening here: width and height are read from the decompressor after
// the decode.
bool VideoDecoderSet::decodeMjpeg(const MediaFrame& frame, DecodedFrame& current,
                                  DecodeCallbacks& callbacks) {
    const uint8_t* rgb = nullptr;
    int length = 0;
    if (!mjpeg_.decode(frame.getData(), frame.getDataLength(), &rgb, &length)) {
        return false;
    }
    pictures_.rgb = rgb;
    // No DecodedPicture exists on this path, so the format is given as 0 and the callbacks receive
    // the RGB buffer with its length. hardwarePicture_ is left alone, as it describes YUV
    // pictures.
    current.assign(frame.info(), mjpeg_.width(), mjpeg_.height(), 0);
    callbacks.fireRgb(rgb, length, mjpeg_.width(), mjpeg_.height(), frame.info());
    decodedWidth_ = mjpeg_.width();
    decodedHeight_ = mjpeg_.height();
    return true;
}
