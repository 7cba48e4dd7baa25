/*
 * Compares the header fields as they stand, without the defaults: frame rates 0 and 25 make
 * different formats here, though FrameRateOf gives 25 for both.
 */
#include "control/record/frame_block.h"

namespace record {

bool SameVideoFormat(const DeviceFrameHeader& a, const DeviceFrameHeader& b) {
    return a.size.height == b.size.height && a.format.width == b.format.width &&
           a.codec == b.codec && a.frame_rate == b.frame_rate;
}

bool SameAudioFormat(const DeviceFrameHeader& a, const DeviceFrameHeader& b) {
    return a.codec == b.codec && a.format.audio.channels == b.format.audio.channels &&
           a.format.audio.bits_per_sample == b.format.audio.bits_per_sample &&
           a.size.sample_rate == b.size.sample_rate;
}

}  // namespace record
