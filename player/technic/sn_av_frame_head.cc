/*
 * Converts the frame head between wire bytes and fields: the marker fills bytes 0 to 9, the fields
 * follow at fixed offsets from 10. Parsing and writing repeat the same offsets, so a change to one
 * needs the same change in the other. Values are built by shifts, which makes them independent of
 * the host's byte order and alignment.
 */
#include "player/technic/sn_av_frame_head.h"

#include <cstring>

namespace {

uint32_t read32(const uint8_t* p) {
    // Widened before shifting, because a byte promotes to signed int and 0x80 shifted by 24 would
    // reach its sign bit. Bytes 0, 0, 1, 2 give 258.
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

uint16_t read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void write32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void write16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

}  // namespace

bool SNAVFrameHead::hasMarker(const uint8_t* bytes) {
    return std::memcmp(bytes, kMarker, sizeof(kMarker)) == 0;
}

bool SNAVFrameHead::parseFrameHead(const uint8_t* bytes, int length) {
    // The length is tested before the marker is read, and all tests precede the first assignment,
    // so a refusal leaves the fields unchanged.
    if (!bytes || length < kHeadSize || !hasMarker(bytes)) {
        return false;
    }
    frameNumber = read32(bytes + 10);
    timestampHigh = read32(bytes + 14);
    timestampLow = read32(bytes + 18);
    // Wire values from 0x80000000 up become negative here; writeFrameHead casts them back to the
    // same bytes.
    dataLength = static_cast<int32_t>(read32(bytes + 22));
    reserved26 = read16(bytes + 26);
    frameType = bytes[28];
    aux2 = bytes[29];
    reserved30 = bytes[30];
    reserved31 = bytes[31];
    mediaType = bytes[32];
    codecType = bytes[33];
    rate = bytes[34];
    reserved35 = bytes[35];
    reserved36 = read16(bytes + 36);
    reserved38 = read16(bytes + 38);
    return true;
}

bool SNAVFrameHead::writeFrameHead(uint8_t* out, int length) const {
    if (!out || length < kHeadSize) {
        return false;
    }
    std::memcpy(out, kMarker, sizeof(kMarker));
    write32(out + 10, frameNumber);
    write32(out + 14, timestampHigh);
    write32(out + 18, timestampLow);
    write32(out + 22, static_cast<uint32_t>(dataLength));
    write16(out + 26, reserved26);
    out[28] = frameType;
    out[29] = aux2;
    out[30] = reserved30;
    out[31] = reserved31;
    out[32] = mediaType;
    out[33] = codecType;
    out[34] = rate;
    out[35] = reserved35;
    write16(out + 36, reserved36);
    write16(out + 38, reserved38);
    return true;
}
