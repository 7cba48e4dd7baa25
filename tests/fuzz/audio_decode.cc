// The audio codecs' decode entry points as the player's audio path calls
// them: one codec (AAC, AMR-NB, G.711 A-law or mu-law, G.723.1, PCM) fed a
// run of frames, each into an output buffer of a capacity the input chooses,
// reset between frames when the input says so. A codec that writes past the
// capacity it was given, or reports more bytes than that, is a fault.
//
// Input: u8 codec (modulo 6, in the order above), then frames: u8 flags
// (bit 0: reset first; bits 1-7: the capacity in kilobytes, 0 for the
// player's 102400 bytes), u16 length, the frame bytes.
#include <cstdlib>
#include <vector>

#include "player/audio/audio_codec_factory.h"
#include "player/audio/i_audio_codec.h"
#include "player/audio/wave_audio_player.h"
#include "player/engine/audio_format_info.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr uint32_t kCodecs[6] = {110, 107, 102, 103, 101, 108};
constexpr int kMaxFrames = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader in(data, size);
    std::unique_ptr<IAudioCodec> codec = createAudioCodec(kCodecs[in.u8() % 6]);
    if (!codec) {
        return 0;
    }
    for (int i = 0; i < kMaxFrames && !in.empty(); ++i) {
        const uint8_t flags = in.u8();
        if (flags & 1) {
            codec->reset();
        }
        const int32_t capacity =
            (flags >> 1) != 0 ? (flags >> 1) * 1024 : WaveAudioPlayer::kDecodeCapacity;
        const std::span<const uint8_t> frame = in.sized();
        std::vector<uint8_t> out(static_cast<size_t>(capacity));
        int32_t length = capacity;
        if (codec->decode(frame.data(), static_cast<int32_t>(frame.size()), out.data(), &length)) {
            if (length < 0 || length > capacity) {
                std::abort();
            }
            AudioFormatInfo format;
            codec->getOutputFormat(format);
        }
    }
    return 0;
}
