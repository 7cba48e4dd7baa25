// G.723.1: an ffmpeg-encoded fixture decoded as ffmpeg decodes it, our own
// encoding decoded by ffmpeg with a stated quality, the frame sizes, staging
// and buffer contract of the codec, and the coder object.
#include <gtest/gtest.h>

#include <cstring>

#include "player/audio/g7231_codec.h"
#include "player/audio/g7231_coder.h"
#include "tests/audio/audio_test_util.h"

namespace {

using audio_test::Bytes;

Bytes FfmpegDecodeG7231(const Bytes& frames) {
    audio_test::TempDir dir;
    audio_test::WriteFile(dir.file("in.g7231"), frames);
    return audio_test::FfmpegDecode(dir.file("in.g7231"), 1, "g723_1");
}

// Decodes with the caller's codec, so its state carries over between calls. A failed decode gives
// an empty result, which the callers notice when they compare sizes.
Bytes Decode(G7231Codec& codec, const Bytes& frames, int32_t capacity) {
    Bytes pcm(static_cast<size_t>(capacity));
    int32_t n = capacity;
    if (!codec.decode(frames.data(), static_cast<int32_t>(frames.size()), pcm.data(), &n)) {
        return {};
    }
    pcm.resize(static_cast<size_t>(n));
    return pcm;
}

// One 24-octet frame of our encoder (of a voiced block).
Bytes ActiveFrame() {
    // The codec is new on each call, so no earlier speech influences the frame. The 240 samples
    // are 480 bytes, exactly one block, and nothing stays staged.
    G7231Codec codec;
    const Bytes pcm = audio_test::ToBytes(audio_test::VoicedSignal(240));
    Bytes frame(24);
    int32_t n = 24;
    // EXPECT is used because a failing ASSERT returns without a value, which doesn't compile in a
    // function that returns Bytes.
    EXPECT_TRUE(codec.encode(pcm.data(), 480, frame.data(), &n));
    return frame;
}

TEST(G7231Codec, FixtureDecodesAsFfmpegDoes) {
    const Bytes frames = audio_test::Fixture("speech8k.g7231");
    // The capacity below is worked out as 480 bytes of PCM for every 24 octets, which holds only
    // if the stream divides evenly into frames of that size.
    ASSERT_EQ(frames.size() % 24, 0u);
    const Bytes reference = FfmpegDecodeG7231(frames);
    G7231Codec codec;
    const Bytes ours = Decode(codec, frames, static_cast<int32_t>(frames.size() / 24 * 480));
    ASSERT_EQ(ours.size(), reference.size());
    EXPECT_EQ(ours, reference);
}

// Stated quality of the round trip on the voiced signal: a waveform SNR of at
// least 8 dB (10.4 dB measured) and an envelope that follows the input.
TEST(G7231Codec, OwnEncodingDecodesInFfmpegWithStatedQuality) {
    const auto signal = audio_test::VoicedSignal(8160);  // 34 blocks
    const Bytes pcm = audio_test::ToBytes(signal);
    const Bytes untouched = pcm;
    G7231Codec codec;
    Bytes frames(34 * 24);
    int32_t written = 0;
    // Pieces of 1000 bytes deliberately don't line up with the 480-byte blocks. The first gives
    // two frames and leaves 40 bytes staged, the second makes 1040 and leaves 80; the last piece
    // has only 320 bytes.
    for (int32_t at = 0; at < 16320; at += 1000) {
        const int32_t piece = std::min(1000, 16320 - at);
        // The capacity passed is what remains of the buffer, and on return n is what this call
        // alone wrote.
        int32_t n = static_cast<int32_t>(frames.size()) - written;
        ASSERT_TRUE(codec.encode(pcm.data() + at, piece, frames.data() + written, &n));
        written += n;
    }
    ASSERT_EQ(written, 34 * 24);
    EXPECT_EQ(pcm, untouched) << "the caller's samples are not changed";
    const auto decoded = audio_test::ToSamples(FfmpegDecodeG7231(frames));
    ASSERT_EQ(decoded.size(), signal.size());
    EXPECT_GT(audio_test::SnrDb(signal, decoded, 80), 8);
    EXPECT_GT(audio_test::EnvelopeCorrelation(signal, decoded), 0.9);
    G7231Codec ours;
    // A second codec, which has not seen the encoder's state, must decode the same frames to
    // exactly the samples ffmpeg gives.
    EXPECT_EQ(audio_test::ToSamples(Decode(ours, frames, 34 * 480)), decoded);
}

TEST(G7231Codec, EncodeStagesPartialBlocks) {
    const Bytes pcm = audio_test::ToBytes(audio_test::VoicedSignal(2000));
    struct Step {
        int32_t inLength, written, staged;
    };
    G7231Codec codec;
    int32_t at = 0;
    // Staged bytes carry from step to step. 960 is two whole blocks; 500 is one with 20 left over;
    // 20 + 460 completes another; then 20 and 20 + 100 = 120 stay below 480, so nothing is
    // written.
    for (const Step& s : {Step{960, 48, 0}, Step{500, 24, 20}, Step{460, 24, 0}, Step{20, 0, 20},
                          Step{100, 0, 120}}) {
        Bytes out(100);
        int32_t n = 100;
        ASSERT_TRUE(codec.encode(pcm.data() + at, s.inLength, out.data(), &n));
        EXPECT_EQ(n, s.written) << s.inLength;
        EXPECT_EQ(codec.stagedBytes(), s.staged) << s.inLength;
        for (int32_t f = 0; f < n; f += 24) {
            // The two lowest bits of a frame's first octet give its type, and 0 marks the 24-octet
            // frame.
            EXPECT_EQ(out[static_cast<size_t>(f)] & 3, 0) << "active 6.3 kbit/s frames";
        }
        at += s.inLength;
    }
}

TEST(G7231Codec, EncodeRefusesTooSmallAnOutput) {
    const Bytes pcm(480, 1);
    G7231Codec codec;
    // One octet less than a frame needs, while the input completes a block. The call must refuse
    // before it stages anything, or a caller repeating the input with a larger buffer would have
    // its samples encoded twice.
    Bytes out(23);
    int32_t n = 23;
    EXPECT_FALSE(codec.encode(pcm.data(), 480, out.data(), &n));
    EXPECT_EQ(n, 23);
    EXPECT_EQ(codec.stagedBytes(), 0) << "nothing consumed";
}

// The decoder has to step by each frame's own length, found from the type bits: 0 for 24 octets, 1
// for 20, 2 for 4 and 3 for 1. Together that is 49 octets, and each of the four frames gives 480
// bytes of PCM, even the one that carries no speech.
TEST(G7231Codec, DecodesEveryFrameType) {
    Bytes frames = ActiveFrame();                           // 24 octets, type 0
    frames.insert(frames.end(), {0x02, 0x11, 0x22, 0x03});  // SID, 4 octets
    frames.push_back(0x03);                                 // untransmitted
    Bytes rate53(20, 0);
    rate53[0] = 0x01;  // 5.3 kbit/s, 20 octets
    frames.insert(frames.end(), rate53.begin(), rate53.end());
    G7231Codec codec;
    EXPECT_EQ(Decode(codec, frames, 4 * 480).size(), 4u * 480);
}

TEST(G7231Codec, AFrameCutShortFailsAfterThoseBeforeIt) {
    Bytes frames = ActiveFrame();
    const Bytes second = ActiveFrame();
    // The second frame's type bits announce 24 octets, but only 10 follow.
    frames.insert(frames.end(), second.begin(), second.begin() + 10);
    G7231Codec codec;
    Bytes out(2000, 0xEE);
    int32_t n = 2000;
    EXPECT_FALSE(codec.decode(frames.data(), 34, out.data(), &n));
    // A false result doesn't mean nothing was written: here n counts the PCM of the whole frame
    // decoded before the failure.
    EXPECT_EQ(n, 480);
}

TEST(G7231Codec, DecodeStopsWhenTheNextFrameDoesNotFit) {
    Bytes frames = ActiveFrame();
    const Bytes second = ActiveFrame();
    frames.insert(frames.end(), second.begin(), second.end());
    G7231Codec codec;
    Bytes out(1000, 0xEE);
    // 900 bytes hold one decoded frame and 420 bytes more, too few for the second.
    int32_t n = 900;
    EXPECT_FALSE(codec.decode(frames.data(), 48, out.data(), &n));
    EXPECT_EQ(n, 480);
    // The unused part of the capacity is cleared, not left at the 0xEE fill, so a caller that
    // plays the whole buffer gets silence there.
    for (size_t i = 480; i < 900; ++i) {
        ASSERT_EQ(out[i], 0) << i;
    }
    EXPECT_EQ(out[900], 0xEE) << "nothing beyond the capacity";
}

TEST(G7231Codec, DamagedFramesAreConcealed) {
    Bytes frame = ActiveFrame();
    // Octet 3 holds bits 24 to 31, so 0x7C sets bits 26 to 30, and 0x01 in octet 4 sets bit 32.
    // Octet 0 is untouched, so the type bits still announce a 24-octet frame and a full 480 bytes
    // must come out.
    frame[3] |= 0x7C;  // first pitch lag field (bits 26-32) far out of range
    frame[4] |= 0x01;
    G7231Codec codec;
    EXPECT_EQ(Decode(codec, frame, 480).size(), 480u);
}

TEST(G7231Codec, RefusesMissingBuffers) {
    G7231Codec codec;
    uint8_t buffer[480] = {};
    int32_t n = 480;
    EXPECT_FALSE(codec.decode(nullptr, 24, buffer, &n));
    EXPECT_FALSE(codec.decode(buffer, 0, buffer, &n));
    EXPECT_FALSE(codec.encode(buffer, 480, nullptr, &n));
    EXPECT_FALSE(codec.encode(buffer, 480, buffer, nullptr));
    // The zeroed buffer reads as a 24-octet frame, so here the missing room is the reason for the
    // refusal.
    n = 0;
    EXPECT_FALSE(codec.decode(buffer, 24, buffer, &n));
}

TEST(G7231Coder, RolesAndOutputSizes) {
    G7231Coder coder;
    EXPECT_EQ(coder.outputSize(), 0) << "before init";
    EXPECT_FALSE(coder.processFrame(nullptr));
    // The role is chosen once by init, before any frame. A decoder reports its 480 bytes straight
    // after init, while the encoder's 24 are checked after its first frame.
    ASSERT_TRUE(coder.init(G7231Coder::kEncoder));
    const Bytes silence(480, 0);
    ASSERT_TRUE(coder.processFrame(silence.data()));
    EXPECT_EQ(coder.outputSize(), 24);
    EXPECT_EQ(coder.outputData()[0] & 3, 0);
    G7231Coder decoder;
    ASSERT_TRUE(decoder.init(G7231Coder::kDecoder));
    EXPECT_EQ(decoder.outputSize(), 480);
    EXPECT_FALSE(decoder.processFrame(nullptr));
    G7231Coder neither;
    // A role that is neither encoder nor decoder makes init fail and leaves the output size at
    // zero.
    EXPECT_FALSE(neither.init(3));
    EXPECT_EQ(neither.outputSize(), 0);
}

TEST(G7231Coder, ASidFrameAtTheEndOfTheBufferIsReadAlone) {
    // The frame sits at the very end of a heap block: ASan reports any read
    // beyond its four octets.
    auto frame = std::make_unique<uint8_t[]>(4);
    const uint8_t sid[4] = {0x02, 0x40, 0x10, 0x05};
    std::memcpy(frame.get(), sid, 4);
    G7231Coder decoder;
    ASSERT_TRUE(decoder.init(G7231Coder::kDecoder));
    EXPECT_TRUE(decoder.processFrame(frame.get()));
}

}  // namespace
