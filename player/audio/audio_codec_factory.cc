/*
 * Makes a new codec object on each call and gives it to the caller, so two streams with their own
 * codecs share no staged bytes or decoder state.
 */
#include "player/audio/audio_codec_factory.h"

#include <new>

#include "player/audio/aac_codec.h"
#include "player/audio/amr_nb_codec.h"
#include "player/audio/g711_codec.h"
#include "player/audio/g7231_codec.h"
#include "player/audio/pcm_codec.h"

std::unique_ptr<IAudioCodec> createAudioCodec(uint32_t codecCode) {
    switch (codecCode) {
        case 101:
            // With nothrow, a failed allocation of the object gives null instead of an exception,
            // so null means either an unknown code or no memory.
            return std::unique_ptr<IAudioCodec>(new (std::nothrow) G7231Codec);
        case 102:
            return std::unique_ptr<IAudioCodec>(new (std::nothrow) G711ACodec);
        case 103:
            return std::unique_ptr<IAudioCodec>(new (std::nothrow) G711UCodec);
        case 107:
            return std::unique_ptr<IAudioCodec>(new (std::nothrow) AmrNbCodec);
        case 108:
            return std::unique_ptr<IAudioCodec>(new (std::nothrow) PcmCodec);
        case 110:
            return std::unique_ptr<IAudioCodec>(new (std::nothrow) AacCodec);
        default:
            return nullptr;
    }
}
