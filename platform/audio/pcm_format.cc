/*
 * Checks three fields against fixed limits; the default format (1 channel, 16 bits, 8000 Hz)
 * passes.
 */
#include "platform/audio/pcm_format.h"

namespace platform::audio {

bool PcmFormat::IsPlayable() const {
    return channels >= 1 && channels <= 8 && (bits_per_sample == 8 || bits_per_sample == 16) &&
           samples_per_sec >= 1 && samples_per_sec <= 384000;
}

}  // namespace platform::audio
