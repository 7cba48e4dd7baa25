// The G.711 exports: a plain A-law and mu-law encoder and decoder behind
// registered codec handles. The law is the handle's.
#include <memory>

#include "player/api/export_support.h"
#include "player/audio/g711_codec.h"
#include "player/engine/player_result.h"

namespace {

template <class Codec>
int initCodec(void** out) {
    return guarded([&]() -> int {
        if (!out) {
            return OLV_PLAYER_NULL_POINTER;
        }
        auto codec = std::make_unique<Codec>();
        // The pointer is turned into an IAudioCodec* before it becomes a void*, since convert and
        // releaseCodec cast the void* back to that type. Storing the Codec* itself would be wrong
        // wherever the two addresses differ.
        IAudioCodec* handle = codec.release();
        // From here the host owns the codec through its handle, until releaseCodec deletes it.
        PlayerHandleManager::instance().add(handle, HandleKind::kG711Codec);
        *out = handle;
        return 0;
    });
}

// Converts in into out; *outBytes holds out's capacity on entry and the bytes
// written on success.
int convert(void* handle, bool encode, const void* in, int inBytes, void* out, int* outBytes) {
    return guarded([&]() -> int {
        // The check comes before the cast and names the kind, so a port or player handle is
        // refused and not used as a codec.
        if (!isPlayerHandleValid(handle, HandleKind::kG711Codec)) {
            return OLV_PLAYER_BAD_HANDLE;
        }
        if (!in || !out || !outBytes) {
            return OLV_PLAYER_NULL_POINTER;
        }
        auto* codec = static_cast<IAudioCodec*>(handle);
        // A local copy is handed to the codec, so after a refusal *outBytes still holds the
        // capacity the host put there.
        int32_t length = *outBytes;
        const auto* source = static_cast<const uint8_t*>(in);
        auto* target = static_cast<uint8_t*>(out);
        const bool done = encode ? codec->encode(source, inBytes, target, &length)
                                 : codec->decode(source, inBytes, target, &length);
        if (!done) {
            return OLV_PLAYER_OUT_OF_RANGE;
        }
        *outBytes = length;
        return 0;
    });
}

int releaseCodec(void* handle) {
    return guarded([&]() -> int {
        if (!handle) {
            return OLV_PLAYER_NULL_POINTER;
        }
        if (!isPlayerHandleValid(handle, HandleKind::kG711Codec)) {
            return OLV_PLAYER_BAD_HANDLE;
        }
        // The handle is unregistered before the memory is freed; in the other order a call in
        // between would pass the check and reach a deleted codec.
        PlayerHandleManager::instance().remove(handle);
        delete static_cast<IAudioCodec*>(handle);
        return 0;
    });
}

}  // namespace

OLV_PLAYER_API int OLV_InitG711AlawCodec(void** codec) {
    return initCodec<G711ACodec>(codec);
}

OLV_PLAYER_API int OLV_InitG711UlawCodec(void** codec) {
    return initCodec<G711UCodec>(codec);
}

OLV_PLAYER_API int OLV_EncodeG711AlawFrame(void* codec, const int16_t* pcm, int pcmBytes,
                                           uint8_t* g711, int* g711Bytes) {
    // Lengths are bytes, not samples: 160 samples are 320 bytes of PCM and give 160 bytes of
    // G.711. A mu-law handle passed here encodes mu-law, because convert looks only at the handle.
    return convert(codec, true, pcm, pcmBytes, g711, g711Bytes);
}

OLV_PLAYER_API int OLV_EncodeG711UlawFrame(void* codec, const int16_t* pcm, int pcmBytes,
                                           uint8_t* g711, int* g711Bytes) {
    return convert(codec, true, pcm, pcmBytes, g711, g711Bytes);
}

OLV_PLAYER_API int OLV_DecodeG711AlawFrame(void* codec, const uint8_t* g711, int g711Bytes,
                                           int16_t* pcm, int* pcmBytes) {
    return convert(codec, false, g711, g711Bytes, pcm, pcmBytes);
}

OLV_PLAYER_API int OLV_DecodeG711UlawFrame(void* codec, const uint8_t* g711, int g711Bytes,
                                           int16_t* pcm, int* pcmBytes) {
    return convert(codec, false, g711, g711Bytes, pcm, pcmBytes);
}

OLV_PLAYER_API int OLV_ReleaseG711AlawCodec(void* codec) {
    // Deletion goes through the codec interface, so either release call accepts a handle of either
    // law.
    return releaseCodec(codec);
}

OLV_PLAYER_API int OLV_ReleaseG711UlawCodec(void* codec) {
    return releaseCodec(codec);
}
