/*
 * Cuts a window of bytes into frames by walking from head to head, moving on one byte at a time
 * where no head can be trusted. parse empties the list first, then accept turns each trusted head
 * and its payload into a frame and appends it. A tail that needs more input, or a frame that found
 * no memory, ends the walk and is counted in leftover_.
 */
#include "player/engine/zr_av_buffer.h"

#include "player/engine/codec_codes.h"
#include "player/technic/sn_av_frame_head.h"

void ZRAVBuffer::clear() {
    AVFrameList::clear();
    skipped_ = 0;
    startTimeSet_ = false;
}

void ZRAVBuffer::setStartTime(int64_t time) {
    startTimeSet_ = true;
    startTime_ = time;
}

bool ZRAVBuffer::accept(const uint8_t* bytes, int dataLength) {
    SNAVFrameHead head;
    head.parseFrameHead(bytes, SNAVFrameHead::kHeadSize);
    auto frame = std::make_unique<MediaFrame>();
    frame->setFrameNumber(static_cast<int>(head.getFrameNumber()))
        .setKind(frame_kind::kElementary)
        .setMediaType(head.getMediaType())
        .setAux1(0)
        .setRate(head.getRate())
        .setCodecType(head.getCodecType())
        .setFrameType(head.getFrameType())
        .setTimestamp(static_cast<int64_t>(head.getTimestamp()));
    // Kept on the buffer rather than the frame, so each accepted head overwrites the value of the
    // one before.
    aux2_ = head.getAux2();
    uint32_t length = static_cast<uint32_t>(dataLength);
    if (!frame->allocData(length) || !frame->copyData(bytes + SNAVFrameHead::kHeadSize, length)) {
        return false;
    }
    append(std::move(frame));
    return true;
}

int ZRAVBuffer::parse(const uint8_t* bytes, int length, bool, bool endOfData) {
    clear();
    const int kHead = SNAVFrameHead::kHeadSize;
    bool found = false;
    int p = 0;
    while (bytes && p < length) {
        const int remaining = length - p;
        if (remaining < kHead) {
            leftover_ = remaining;
            break;
        }
        int dataLength = -1;
        if (SNAVFrameHead::hasMarker(bytes + p)) {
            SNAVFrameHead head;
            head.parseFrameHead(bytes + p, remaining);
            dataLength = head.getDataLength();
        }
        const int64_t after = remaining - kHead;
        const bool lastOfData = endOfData && dataLength >= 0 && after == dataLength;
        if (endOfData && after < dataLength) {
            dataLength = -1;  // longer than all that is left: not a real head
        }
        // With a 100-byte payload the walk goes on only if more than 140 bytes follow this head.
        // The 64-bit sum cannot overflow for a huge dataLength.
        if (dataLength >= 0 && !lastOfData && after <= int64_t{dataLength} + kHead) {
            // The frame and a whole next head do not fit: read it again later.
            leftover_ = remaining;
            break;
        }
        // The test above left room behind the payload, so the next marker is read inside the
        // window; for the last frame it is not read.
        bool trusted = dataLength >= 0 &&
                       (lastOfData || SNAVFrameHead::hasMarker(bytes + p + kHead + dataLength));
        if (!trusted) {
            ++p;
            // Only bytes before the first frame count: 10 stray bytes ahead of it in a 500-byte
            // window make covered_ 490, while later gaps change nothing.
            skipped_ += found ? 0 : 1;
            continue;
        }
        if (!accept(bytes + p, dataLength)) {
            leftover_ = remaining;
            break;
        }
        found = true;
        p += kHead + dataLength;
    }
    covered_ = length - skipped_;
    if (isEmpty()) {
        return -2;
    }
    rewind();
    return 0;
}
