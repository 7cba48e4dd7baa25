// What a frame source (the .dat reader) tells the replay panel that plays
// it. The panel implements it; the source calls it on its own thread, except
// OnMediaInfo and OnScanDone, which come on the thread that opens the source.
#pragma once

#include <cstdint>

class IAVSourceCallback {
public:
    // OnFrame's answer while the player has no room for the frame (its full
    // queue's answer): the source may offer the frame again.
    static constexpr int32_t kNoRoom = -63;

    virtual ~IAVSourceCallback() = default;

    // The source's media information: the two media bytes, the calibration
    // (extra) data and the extra chunk's 16-bit and 8-bit values.
    virtual void OnMediaInfo(uint8_t /*kind*/, uint8_t /*sub_kind*/, const uint8_t* /*calibration*/,
                             uint32_t /*calibration_length*/, uint16_t /*media_value*/,
                             uint16_t /*calibration_flag*/) {}
    // Whether the player's buffer is full; level: the frames it holds, when
    // known (left as it is otherwise).
    virtual bool GetBufferState(uint32_t* /*level*/) { return false; }
    // The source has no more frames; true ends the source's thread.
    virtual bool OnSourceEnd(bool /*from_reader*/) { return false; }
    // The source has built the index of a file that had none.
    virtual void OnScanDone() {}
    // One frame block (DeviceFrameHeader and payload), valid during the call.
    // time_ms: for video the playing time so far, for audio its time stamp.
    // 0 when taken; kNoRoom, or another answer for a frame refused for good.
    virtual int32_t OnFrame(const uint8_t* /*frame*/, int32_t /*length*/, uint16_t /*frame_type*/,
                            uint32_t /*time_ms*/, double /*percentage*/) {
        return -1;
    }
};
