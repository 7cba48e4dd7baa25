/*
 * Joins packet payloads into units and finds its way back after damaged input. nextUnit drives
 * step, which calls startUnit while no unit is open and then appends packets until another start
 * appears. The open unit survives between calls, so it may span several inputs. A finished unit
 * stays readable until the next one starts and clears the buffer.
 */
#include "player/engine/pes_assembler.h"

namespace {

constexpr int kSyncRun = 60;

}  // namespace

// A lone sync byte value can also occur inside a payload, so only a long run at packet distance
// counts; input shorter than the run gives -1.
int PESAssembler::findSync(const uint8_t* bytes, int length) {
    const int span = kSyncRun * kTsPacketSize;
    for (int at = 0; at + span < length; ++at) {
        int run = 0;
        while (run < kSyncRun && bytes[at + run * kTsPacketSize] == kTsSyncByte) {
            ++run;
        }
        if (run == kSyncRun) {
            return at;
        }
    }
    return -1;
}

bool PESAssembler::append(const uint8_t* payload, int length) {
    // Checks the room left before copying, so a refused payload leaves the unit unchanged.
    if (length > maxUnitBytes_ - unitLength()) {
        return false;
    }
    unit_.insert(unit_.end(), payload, payload + length);
    return true;
}

PESAssembler::Step PESAssembler::startUnit(const uint8_t* bytes, int length, int* consumed,
                                           uint16_t pidFilter) {
    while (length - *consumed >= kTsPacketSize) {
        const uint8_t* packet = bytes + *consumed;
        TSPacketHeader header;
        int start = header.parse(packet);
        if (start < 0) {
            return kFailed;
        }
        *consumed += kTsPacketSize;
        // The packet is already counted as consumed, so packets that start no wanted unit are
        // skipped for good.
        if (!header.payloadUnitStart || (pidFilter != kAnyPid && header.pid != pidFilter)) {
            continue;
        }
        header_ = header;
        unit_.clear();
        append(packet + start, kTsPacketSize - start);
        continuity_[header.pid] = header.continuityCounter;
        assembling_ = true;
        assembledBytes_ = kTsPacketSize;
        return kIncomplete;
    }
    return kIncomplete;
}

PESAssembler::Step PESAssembler::step(const uint8_t* bytes, int length, int* consumed,
                                      uint16_t pidFilter) {
    if (!assembling_) {
        Step started = startUnit(bytes, length, consumed, pidFilter);
        // startUnit answers kIncomplete both when it opened a unit and when the input ran out;
        // assembling_ tells the two apart.
        if (started == kFailed || !assembling_) {
            return started;
        }
    }
    while (length - *consumed >= kTsPacketSize) {
        const uint8_t* packet = bytes + *consumed;
        TSPacketHeader header;
        int start = header.parse(packet);
        if (start < 0) {
            drop();
            return kFailed;
        }
        if (header.pid == header_.pid && start == kTsPacketSize) {
            *consumed += kTsPacketSize;  // no payload: the counter does not move
            assembledBytes_ += kTsPacketSize;
            continue;
        }
        // The counter has 4 bits, so 15 is followed by 0. This test comes before the one for a new
        // start, so a unit that lost its last packets is dropped and not reported as complete.
        if (header.pid == header_.pid &&
            header.continuityCounter != ((continuity_[header.pid] + 1) & 0x0F)) {
            drop();  // a gap: the next pass takes up the packet again
            return kIncomplete;
        }
        // A start on any PID completes the unit, and the packet is left unconsumed so that the
        // next call can begin with it.
        if (header.payloadUnitStart) {
            assembling_ = false;
            return kComplete;
        }
        *consumed += kTsPacketSize;
        assembledBytes_ += kTsPacketSize;
        // A continuation packet of another PID drops the unit as well: the packets of one unit
        // have to follow each other directly.
        if (header.pid != header_.pid || !append(packet + start, kTsPacketSize - start)) {
            drop();
            return kIncomplete;
        }
        continuity_[header.pid] = header.continuityCounter;
    }
    return kIncomplete;
}

bool PESAssembler::nextUnit(const uint8_t* bytes, int length, int* consumed, uint16_t pidFilter) {
    int used = 0;
    for (;;) {
        int stepUsed = 0;
        Step result = step(bytes + used, length - used, &stepUsed, pidFilter);
        used += stepUsed;
        if (result == kComplete) {
            *consumed = used;
            return true;
        }
        if (result == kIncomplete) {
            // A dropped unit leaves input behind: go on with it. Each pass
            // consumes a packet or ends an assembly, so this ends.
            if (!assembling_ && length - used >= kTsPacketSize) {
                continue;
            }
            *consumed = used;
            return false;
        }
        int sync = findSync(bytes + used, length - used);
        // Without a sync run the rest of the input is given up and reported as consumed.
        if (sync < 0) {
            *consumed = length;
            return false;
        }
        // A run at 0 begins with the very packet whose header was just refused, so that packet is
        // skipped; otherwise the loop would not advance.
        used += sync == 0 ? kTsPacketSize : sync;
        if (used >= length) {
            *consumed = length;
            return false;
        }
    }
}

bool PESAssembler::flush() {
    if (!assembling_) {
        return false;
    }
    // Only the flag changes; the bytes and header stay available to the caller.
    assembling_ = false;
    return true;
}
