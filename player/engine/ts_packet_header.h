// TSPacketHeader: the 4-byte header of a 188-byte MPEG-TS packet with its
// adaptation field, per PID. The writer keeps the continuity counter and the
// flags that the next packet carries; the parser fills a cleared header from
// one packet. A value record used by one thread at a time.
#pragma once

#include <cstdint>

inline constexpr int kTsPacketSize = 188;
inline constexpr uint8_t kTsSyncByte = 0x47;

struct TSAdaptationField {
    static constexpr int kMaxPrivate = 128;

    bool discontinuity = false;
    bool randomAccess = false;
    bool esPriority = false;
    bool pcrFlag = false;
    bool opcrFlag = false;
    bool splicingPoint = false;
    bool privateDataFlag = false;
    bool extensionFlag = false;
    uint64_t pcrBase = 0;       // 33 bits
    uint16_t pcrExtension = 0;  // 9 bits
    uint8_t privateLength = 0;
    uint8_t privateData[kMaxPrivate] = {};

    // Bytes the field takes when present: length, flags, PCR, private data.
    int size() const;
    // Private bytes beyond 128 are cut.
    void setPrivateData(const uint8_t* data, int length);
};

class TSPacketHeader {
public:
    TSPacketHeader() = default;
    explicit TSPacketHeader(uint16_t pid) : pid(pid) {}

    // Writes one packet from count source bytes and answers how many of them
    // it took. PES packets are always exactly full (an adaptation field
    // stuffs the rest); section packets start with a pointer field when they
    // start a unit and are filled with 0xFF.
    int writePacket(uint8_t* out, const uint8_t* source, int count, bool pes, bool withField);
    void advanceContinuity() { continuityCounter = (continuityCounter + 1) & 0x0F; }

    // Fills this (cleared) header from a packet; answers where the payload
    // starts, or -1 for a packet that does not parse.
    int parse(const uint8_t* packet);

    bool transportError = false;
    bool payloadUnitStart = false;
    bool transportPriority = true;
    uint16_t pid = 0;
    uint8_t scramblingControl = 0;
    uint8_t adaptationFieldControl = 1;
    uint8_t continuityCounter = 0;
    TSAdaptationField field;

private:
    int writeField(uint8_t* out, bool lengthOnly, int stuffing);
    bool parseField(const uint8_t* packet, int length);
};
