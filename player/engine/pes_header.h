// PESHeader: the PES packet header. The writer emits the fixed 19-byte form
// (PTS and DTS, header data length 10); the reader accepts any header data
// length and takes the payload after it.
#pragma once

#include <cstdint>

class PESHeader {
public:
    static constexpr int kWrittenSize = 19;

    // PES packet length data + 13, or 0 when that is above 65,520.
    static void write(uint8_t* out, uint8_t streamId, uint32_t dataLength, bool key,
                      uint64_t timestamp90k);

    // Parses a whole PES packet (one unit); false when it is malformed: a
    // wrong start code, a length that disagrees with the unit, or a header
    // that does not fit.
    bool parse(const uint8_t* unit, int unitLength);

    uint8_t streamId = 0;
    uint16_t packetLength = 0;
    bool hasPts = false;
    bool hasDts = false;
    uint64_t pts = 0;
    uint64_t dts = 0;
    int payloadOffset = 0;
    int payloadLength = 0;
};
