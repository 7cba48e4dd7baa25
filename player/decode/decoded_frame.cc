/*
 * Copies a media frame's record, with the size and format of the picture decoded from it, field by
 * field.
 */
#include "player/decode/decoded_frame.h"

#include <cstring>

#include "player/engine/media_frame.h"

void DecodedFrame::assign(const MediaFrame& frame, int pictureWidth, int pictureHeight,
                          int format) {
    kind = frame.getKind();
    mediaType = frame.getMediaType();
    bitsPerSample = frame.getBitsPerSample();
    aux1 = frame.getAux1();
    codec = frame.getCodecType();
    frameType = frame.getFrameType();
    rate = frame.getRate();
    aux2 = frame.getAux2();
    aux3 = frame.getAux3();
    aux4 = frame.getAux4();
    frameNumber = static_cast<uint32_t>(frame.getFrameNumber());
    timestamp = frame.getTimestamp();
    // A longer name is cut. The last byte of the array is not written here, so it must already be
    // zero.
    std::strncpy(name, frame.getName(), sizeof(name) - 1);
    width = pictureWidth;
    height = pictureHeight;
    pictureFormat = format;
}
