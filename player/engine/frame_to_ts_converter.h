// FrameToTSConverter: turns elementary frames into MPEG-TS packets for the
// recorder, through a muxer with transport stream id 256 and one program
// (4096, "TS stream"). Video key frames carry a KeyFramePrivateInfo block.
// Its packet buffer grows to the largest frame seen.
//
// Used by one (feeding) thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "player/engine/key_frame_private_info.h"
#include "player/engine/media_frame.h"

class TSMuxer;

class FrameToTSConverter {
public:
    FrameToTSConverter();
    ~FrameToTSConverter();
    FrameToTSConverter(const FrameToTSConverter&) = delete;
    FrameToTSConverter& operator=(const FrameToTSConverter&) = delete;

    // 0 with *out on a frame of kind 2 holding the packets (valid until the
    // next call), or -58 when the codec or the frame size cannot be carried.
    int convert(const MediaFrame& input, MediaFrame** out);

    // Microseconds to 90 kHz ticks in double precision, truncated toward zero.
    static int64_t toTicks90k(int64_t micros);

private:
    std::unique_ptr<TSMuxer> muxer_;
    std::vector<uint8_t> packets_;
    uint8_t privateInfo_[32] = {};
    MediaFrame result_;
};
