/*
 * Writes and reads PES headers, including their 33-bit timestamps, which are spread over five
 * bytes with marker bits between the parts. Reading checks all lengths before it touches a
 * timestamp.
 */
#include "player/engine/pes_header.h"

namespace {

// For example, 90000 with prefix 0x30 becomes 31 00 05 BF 21 in hex, and readTimestamp turns that
// back into 90000.
void writeTimestamp(uint8_t* out, uint8_t prefix, uint64_t t) {
    t &= 0x1FFFFFFFFull;
    out[0] = static_cast<uint8_t>(prefix | ((t >> 29) & 0x0E) | 1);
    out[1] = static_cast<uint8_t>(t >> 22);
    out[2] = static_cast<uint8_t>(((t >> 14) & 0xFE) | 1);
    out[3] = static_cast<uint8_t>(t >> 7);
    out[4] = static_cast<uint8_t>(((t << 1) & 0xFE) | 1);
}

uint64_t readTimestamp(const uint8_t* p) {
    return (uint64_t{p[0]} & 0x0E) << 29 | uint64_t{p[1]} << 22 | (uint64_t{p[2]} & 0xFE) << 14 |
           uint64_t{p[3]} << 7 | p[4] >> 1;
}

}  // namespace

void PESHeader::write(uint8_t* out, uint8_t streamId, uint32_t dataLength, bool key,
                      uint64_t timestamp90k) {
    // The 13 are the 3 bytes after the length field and 10 of timestamps. Data of 65,507 bytes
    // gives 65,520; one byte more gives 0, which parse takes as "up to the unit's end".
    uint32_t length = dataLength + 13 > 65520 ? 0 : dataLength + 13;
    out[0] = 0x00;
    out[1] = 0x00;
    out[2] = 0x01;
    out[3] = streamId;
    out[4] = static_cast<uint8_t>(length >> 8);
    out[5] = static_cast<uint8_t>(length);
    out[6] = key ? 0x8B : 0x83;
    out[7] = 0xC0;
    out[8] = 0x0A;
    writeTimestamp(out + 9, 0x30, timestamp90k);
    writeTimestamp(out + 14, 0x10, timestamp90k);
}

bool PESHeader::parse(const uint8_t* unit, int unitLength) {
    if (unitLength < 9 || unit[0] != 0 || unit[1] != 0 || unit[2] != 1) {
        return false;
    }
    streamId = unit[3];
    packetLength = static_cast<uint16_t>(unit[4] << 8 | unit[5]);
    int total = packetLength == 0 ? unitLength : packetLength + 6;
    if (total != unitLength) {
        return false;
    }
    int flags = unit[7] >> 6;
    int headerLength = unit[8];
    payloadOffset = 9 + headerLength;
    if (payloadOffset > total) {
        return false;
    }
    hasPts = flags & 2;
    hasDts = flags == 3;
    int needed = hasDts ? 10 : hasPts ? 5 : 0;
    // Keeps the timestamp reads below inside the header data.
    if (headerLength < needed) {
        return false;
    }
    pts = hasPts ? readTimestamp(unit + 9) : 0;
    // Without a DTS the PTS stands in, so dts can be used either way.
    dts = hasDts ? readTimestamp(unit + 14) : pts;
    payloadLength = total - payloadOffset;
    return true;
}
