// SNAVFrameHead: the 40-byte head in front of every frame of the system's own
// framed stream. Multi-byte fields are big-endian on the wire. A value type.
#pragma once

#include <cstdint>

class SNAVFrameHead {
public:
    static constexpr int kHeadSize = 40;
    static constexpr char kMarker[10] = {'h', 'h', 'h', 'h', 'h', 'z', 'o', 'r', 'a', 't'};

    static int headSize() { return kHeadSize; }
    // True when at least 40 bytes start with the marker; the head then holds
    // the decoded fields. On false it keeps what it held.
    bool parseFrameHead(const uint8_t* bytes, int length);
    // Writes the 40 bytes of the head; false when they do not fit.
    bool writeFrameHead(uint8_t* out, int length) const;
    // True when the ten bytes at `bytes` are the marker (the caller checks
    // that ten bytes are there).
    static bool hasMarker(const uint8_t* bytes);

    uint32_t getFrameNumber() const { return frameNumber; }
    uint64_t getTimestamp() const { return (uint64_t{timestampHigh} << 32) | timestampLow; }
    int32_t getDataLength() const { return dataLength; }
    uint8_t getFrameType() const { return frameType; }
    uint8_t getAux2() const { return aux2; }
    uint8_t getMediaType() const { return mediaType; }
    uint8_t getCodecType() const { return codecType; }
    uint8_t getRate() const { return rate; }
    void setTimestamp(uint64_t timestamp) {
        timestampHigh = static_cast<uint32_t>(timestamp >> 32);
        timestampLow = static_cast<uint32_t>(timestamp);
    }

    uint32_t frameNumber = 0;
    uint32_t timestampHigh = 0;
    uint32_t timestampLow = 0;
    int32_t dataLength = 0;
    uint16_t reserved26 = 0;
    uint8_t frameType = 0;
    uint8_t aux2 = 0;
    uint8_t reserved30 = 0;
    uint8_t reserved31 = 0;
    uint8_t mediaType = 0;
    uint8_t codecType = 0;
    uint8_t rate = 0;
    uint8_t reserved35 = 0;
    uint16_t reserved36 = 0;
    uint16_t reserved38 = 0;
};
