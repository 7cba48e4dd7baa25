// createAudioCodec: the codec for one of the library's audio codec codes
// (101 G.723.1, 102 G.711 A-law, 103 G.711 mu-law, 107 AMR-NB, 108 linear
// PCM, 110 AAC in ADTS); null for any other code. Keeps no state.
#pragma once

#include <cstdint>
#include <memory>

#include "player/audio/i_audio_codec.h"

std::unique_ptr<IAudioCodec> createAudioCodec(uint32_t codecCode);
