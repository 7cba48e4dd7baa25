// TSDemuxer: reads 188-byte packets of one program and hands out one
// elementary frame at a time: it follows the PAT to the first program's PMT
// and turns each PES of a listed stream into a MediaFrame. Its tables, the
// continuity counters and the unit in assembly persist across calls, so a
// byte run may be fed in windows.
//
// Used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "player/engine/pat_section.h"
#include "player/engine/pes_assembler.h"
#include "player/engine/pmt_section.h"

class MediaFrame;

class TSDemuxer {
public:
    TSDemuxer();

    // The PID of the frame's stream when one was completed, else 0 (then the
    // input is used up but for less than one packet). *consumed tells how far
    // the caller advances. The frame's data and private info point into the
    // demultiplexer and stay valid until the next call; fields it does not
    // write keep what the caller's frame held.
    uint16_t demuxFrame(const uint8_t* bytes, int length, int* consumed, MediaFrame* frame);
    // At the end of the data: the unit still in assembly as a last frame.
    uint16_t flush(MediaFrame* frame);

    // Bytes consumed since the unit in assembly began; 0 when none is.
    int pendingBytes() const { return assembler_.assembledBytes(); }
    const PATSection& pat() const { return pat_; }
    const PMTSection& pmt() const { return pmt_; }
    bool hasText() const { return hasText_; }
    const std::string& text() const { return text_; }

private:
    // Handles a completed unit; the PID when it made a frame, else 0.
    uint16_t takeUnit(MediaFrame* frame);
    uint16_t pmtPid() const;
    bool parseText(const uint8_t* unit, int length);

    PATSection pat_;
    PMTSection pmt_;
    PESAssembler assembler_;
    std::string text_;
    bool hasText_ = false;
};
