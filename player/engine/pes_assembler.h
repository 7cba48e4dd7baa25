// PESAssembler: gathers the payloads of one PID's packets into units, from a
// packet that starts a unit up to the next one. The unit buffer grows with
// the unit, up to the largest unit the library carries.
//
// Used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "player/engine/ts_packet_header.h"

class PESAssembler {
public:
    static constexpr uint16_t kAnyPid = 0xFFFF;

    explicit PESAssembler(int maxUnitBytes) : maxUnitBytes_(maxUnitBytes) {}

    // True when a unit became complete in the input; *consumed tells how far
    // the caller advances (a unit still in assembly counts as consumed, the
    // packet that starts the next unit does not).
    bool nextUnit(const uint8_t* bytes, int length, int* consumed, uint16_t pidFilter);
    // Completes the unit in assembly at the end of the data; false when none.
    bool flush();

    const TSPacketHeader& unitHeader() const { return header_; }
    const uint8_t* unit() const { return unit_.data(); }
    int unitLength() const { return static_cast<int>(unit_.size()); }
    bool assembling() const { return assembling_; }
    // Input bytes consumed since the unit in assembly began; 0 when none is.
    int assembledBytes() const { return assembling_ ? assembledBytes_ : 0; }

    // A position where 60 packets in a row begin with the sync byte; -1.
    static int findSync(const uint8_t* bytes, int length);

private:
    enum Step { kFailed = -1, kIncomplete = 0, kComplete = 1 };

    Step step(const uint8_t* bytes, int length, int* consumed, uint16_t pidFilter);
    Step startUnit(const uint8_t* bytes, int length, int* consumed, uint16_t pidFilter);
    bool append(const uint8_t* payload, int length);
    void drop() { assembling_ = false; }

    const int maxUnitBytes_;
    TSPacketHeader header_;
    std::vector<uint8_t> unit_;
    std::map<uint16_t, uint8_t> continuity_;
    bool assembling_ = false;
    int assembledBytes_ = 0;
};
