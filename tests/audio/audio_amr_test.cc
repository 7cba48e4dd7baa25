// AMR-NB: streams of every mode, made with opencore-amr's encoder and decoded
// by ffmpeg's own AMR decoder as the reference; the codec's staging; frames
// walked by the size their header announces.
#include <gtest/gtest.h>

#include <opencore-amrnb/interf_enc.h>

#include <cstring>

#include "player/audio/amr_nb_codec.h"
#include "tests/audio/audio_test_util.h"

namespace {

using audio_test::Bytes;

// A stored AMR-NB stream of `samples` of the voiced signal in one mode.
Bytes EncodeInMode(Mode mode, const std::vector<int16_t>& signal) {
    // The 0 turns discontinuous transmission off, so each block is coded as speech in the
    // requested mode, pauses included.
    void* encoder = Encoder_Interface_init(0);
    Bytes stream;
    // One frame covers 160 samples, 20 ms at 8 kHz. A shorter rest at the end is dropped, so the
    // tests pass multiples of 160.
    for (size_t at = 0; at + 160 <= signal.size(); at += 160) {
        // The largest frame, MR122, takes 32 octets, so 64 leave room for every mode.
        uint8_t frame[64];
        const int n = Encoder_Interface_Encode(encoder, mode, signal.data() + at, frame, 0);
        stream.insert(stream.end(), frame, frame + n);
    }
    Encoder_Interface_exit(encoder);
    return stream;
}

Bytes FfmpegDecodeAmr(const Bytes& frames) {
    audio_test::TempDir dir;
    // The encoder gives bare frames; ffmpeg needs the AMR file signature in front to recognise the
    // format.
    Bytes file = {'#', '!', 'A', 'M', 'R', '\n'};
    file.insert(file.end(), frames.begin(), frames.end());
    audio_test::WriteFile(dir.file("in.amr"), file);
    return audio_test::FfmpegDecode(dir.file("in.amr"), 1);
}

Bytes Decode(AmrNbCodec& codec, const Bytes& frames) {
    // A frame has at least one octet and decodes to 320 bytes, so this holds the output of any
    // input. The extra 320 keep the buffer non-empty for an empty one.
    Bytes pcm(frames.size() * 320 + 320);
    int32_t n = static_cast<int32_t>(pcm.size());
    if (!codec.decode(frames.data(), static_cast<int32_t>(frames.size()), pcm.data(), &n)) {
        // A refused decode looks like one without output, so callers compare the size with what
        // they expect.
        return {};
    }
    pcm.resize(static_cast<size_t>(n));
    return pcm;
}

class AmrModeTest : public ::testing::TestWithParam<Mode> {};

TEST_P(AmrModeTest, DecodesEveryModeAsFfmpegDoes) {
    const auto signal = audio_test::VoicedSignal(8000);
    const Bytes frames = EncodeInMode(GetParam(), signal);
    const Bytes reference = FfmpegDecodeAmr(frames);
    // 8000 samples make 50 frames, each 160 samples of two bytes. Checking the reference first
    // keeps a failed ffmpeg run from being blamed on the codec.
    ASSERT_EQ(reference.size(), 50u * 320);
    AmrNbCodec codec;
    const Bytes ours = Decode(codec, frames);
    ASSERT_EQ(ours.size(), reference.size()) << "one 20 ms block per frame";
    // Two decoders of one standard: fixed point here, floating point in ffmpeg.
    EXPECT_GT(audio_test::SnrDb(audio_test::ToSamples(reference), audio_test::ToSamples(ours)), 15);
    // And the speech itself survives the round trip (speech codecs keep the
    // sound, not the waveform).
    EXPECT_GT(audio_test::EnvelopeCorrelation(signal, audio_test::ToSamples(ours)), 0.9);
}

std::string modeName(const ::testing::TestParamInfo<Mode>& info) {
    // Indexed by the Mode value, so the order must be that of the library's enum, from MR475 at 0
    // to MR122 at 7.
    static const char* const kNames[] = {"MR475", "MR515", "MR59",  "MR67",
                                         "MR74",  "MR795", "MR102", "MR122"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Modes, AmrModeTest,
                         ::testing::Values(MR475, MR515, MR59, MR67, MR74, MR795, MR102, MR122),
                         modeName);

TEST(AmrNbCodec, FrameSizesFollowTheHeader) {
    const struct {
        uint8_t header;
        // The frame type is in bits 3 to 6 and 0x04 is the quality bit: 0x1C is type 3 with 18
        // octets, 0x3C type 7 with 32, 0x44 type 8, the silence descriptor, with 6. Types 9 and 15
        // consist of the header alone. Sizes include the header.
        int32_t size;
    } cases[] = {{0x04, 13}, {0x1C, 18}, {0x3C, 32}, {0x44, 6}, {0x7C, 1}, {0x4C, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(AmrNbCodec::frameSize(c.header), c.size) << int(c.header);
    }
}

TEST(AmrNbCodec, MixedModesDecodeInStep) {
    const auto signal = audio_test::VoicedSignal(1600);
    Bytes mixed;
    // Each mode adds 10 frames of 160 samples, 40 in all. The frame size changes at every join, so
    // one wrong size would put the walk out of step for the rest of the stream.
    for (Mode mode : {MR122, MR475, MR102, MR67}) {
        const Bytes part = EncodeInMode(mode, signal);
        mixed.insert(mixed.end(), part.begin(), part.end());
    }
    AmrNbCodec codec;
    const Bytes ours = Decode(codec, mixed);
    EXPECT_EQ(ours.size(), 40u * 320);
    const Bytes reference = FfmpegDecodeAmr(mixed);
    ASSERT_EQ(reference.size(), ours.size());
    EXPECT_GT(audio_test::SnrDb(audio_test::ToSamples(reference), audio_test::ToSamples(ours)), 15);
}

TEST(AmrNbCodec, SilenceAndNoDataFramesGiveOneBlockEach) {
    Bytes frames = EncodeInMode(MR67, audio_test::VoicedSignal(320));
    // Header 0x44 announces six octets, the header and five of payload.
    const uint8_t sid[6] = {0x44, 0, 0, 0, 0, 0};
    frames.insert(frames.end(), sid, sid + 6);
    frames.push_back(0x7C);  // NO_DATA
    AmrNbCodec codec;
    // Two speech frames, the silence descriptor and the empty frame: each stands for 20 ms, so
    // time does not shrink where no speech was sent.
    EXPECT_EQ(Decode(codec, frames).size(), 4u * 320);
}

TEST(AmrNbCodec, AFrameCutShortIsNotRead) {
    const Bytes frames = EncodeInMode(MR122, audio_test::VoicedSignal(320));  // 2 × 32 octets
    ASSERT_EQ(frames.size(), 64u);
    AmrNbCodec codec;
    // The second frame's header announces 32 octets, 10 are there.
    Bytes cut(frames.begin(), frames.begin() + 42);
    Bytes pcm(2000);
    int32_t n = 2000;
    // The incomplete frame is no error: the call succeeds with the one block of the whole frame
    // before it.
    ASSERT_TRUE(codec.decode(cut.data(), 42, pcm.data(), &n));
    EXPECT_EQ(n, 320);
    n = 319;
    EXPECT_FALSE(codec.decode(frames.data(), 64, pcm.data(), &n)) << "640 bytes do not fit";
    // A refused call leaves the count as the caller set it.
    EXPECT_EQ(n, 319);
}

// The decoder library reads a whole frame's worth whatever the type says:
// a frame of each type, the last bytes before an unreadable page, decodes.
TEST(AmrNbCodec, AFrameOfAnyTypeIsReadNoFurtherThanItsSize) {
    // One codec takes all the types in turn, so each frame also meets the state the previous type
    // left.
    AmrNbCodec codec;
    for (uint8_t type = 0; type < 16; ++type) {
        SCOPED_TRACE(testing::Message() << "frame type " << int(type));
        Bytes frame(size_t(AmrNbCodec::frameSize(uint8_t(type << 3))), 0xA5);
        // Written after the fill, which also covered the first octet. Type 15 gives 0x7C, the
        // highest header used here.
        frame[0] = uint8_t(type << 3 | 4);
        const audio_test::BytesBeforeAGuardPage guarded(frame);
        ASSERT_NE(guarded.data(), nullptr);
        Bytes pcm(320);
        int32_t n = 320;
        EXPECT_TRUE(codec.decode(guarded.data(), int32_t(frame.size()), pcm.data(), &n));
        EXPECT_EQ(n, 320);
    }
}

TEST(AmrNbCodec, FortyOctetsOfTheEncodersOwnFramesGiveTwoBlocks) {
    AmrNbCodec codec;
    const Bytes pcm = audio_test::ToBytes(audio_test::VoicedSignal(320));
    // Exactly two frames of 18 octets, so encoding also has to work with no room to spare.
    Bytes coded(36);
    int32_t n = 36;
    ASSERT_TRUE(codec.encode(pcm.data(), 640, coded.data(), &n));
    ASSERT_EQ(n, 36);
    EXPECT_EQ(coded[0], 0x1C) << "6.7 kbit/s frames with the quality bit";
    // The third header announces 18 octets but only 4 are there, so 36 of the 40 are decoded,
    // giving two blocks of 320 bytes.
    coded.insert(coded.end(), {0x1C, 1, 2, 3});
    Bytes out(1000);
    n = 1000;
    ASSERT_TRUE(codec.decode(coded.data(), 40, out.data(), &n));
    EXPECT_EQ(n, 640);
}

TEST(AmrNbCodec, EncodeStagesTheRemainder) {
    AmrNbCodec codec;
    const Bytes pcm = audio_test::ToBytes(audio_test::VoicedSignal(1000));
    Bytes out(100);
    int32_t n = 100;
    // 100 bytes are less than the 320 of one block, so the call succeeds without output and keeps
    // them for the next.
    ASSERT_TRUE(codec.encode(pcm.data(), 100, out.data(), &n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(codec.stagedBytes(), 100);
    n = 35;
    // 100 staged and 540 new bytes make 640, two blocks. The refusal must leave the staged bytes
    // alone and take none of the new ones, so that the same piece can be offered again with more
    // room.
    EXPECT_FALSE(codec.encode(pcm.data() + 100, 540, out.data(), &n)) << "two frames need 36";
    EXPECT_EQ(codec.stagedBytes(), 100);
    n = 100;
    ASSERT_TRUE(codec.encode(pcm.data() + 100, 540, out.data(), &n));
    EXPECT_EQ(n, 36);
    EXPECT_EQ(codec.stagedBytes(), 0);
}

TEST(AmrNbCodec, OwnEncodingDecodesInFfmpeg) {
    AmrNbCodec codec;
    const auto signal = audio_test::VoicedSignal(8000);
    const Bytes pcm = audio_test::ToBytes(signal);
    // 16000 bytes of PCM make 50 blocks, and each becomes 18 octets.
    Bytes coded(50 * 18);
    int32_t n = static_cast<int32_t>(coded.size());
    // Fed in uneven pieces, as a capture would.
    int32_t written = 0;
    // A piece of 700 bytes is two blocks and 60 bytes over, so the remainder carried between calls
    // keeps changing. The 23rd and last piece has 600 bytes and completes the 50th block.
    for (int32_t at = 0; at < 16000; at += 700) {
        const int32_t piece = std::min(700, 16000 - at);
        // n is the room left on the way in and the octets written on the way out, so it has to be
        // set again before each call.
        n = static_cast<int32_t>(coded.size()) - written;
        ASSERT_TRUE(codec.encode(pcm.data() + at, piece, coded.data() + written, &n));
        written += n;
    }
    // Nothing may stay staged at the end, or the last block would be missing here.
    ASSERT_EQ(written, 50 * 18);
    const auto decoded = audio_test::ToSamples(FfmpegDecodeAmr(coded));
    ASSERT_EQ(decoded.size(), 8000u);
    EXPECT_GT(audio_test::EnvelopeCorrelation(signal, decoded), 0.9);
}

TEST(AmrNbCodec, RefusesMissingBuffers) {
    AmrNbCodec codec;
    uint8_t buffer[640] = {0x1C};
    int32_t n = 640;
    EXPECT_FALSE(codec.decode(nullptr, 18, buffer, &n));
    EXPECT_FALSE(codec.decode(buffer, 0, buffer, &n));
    EXPECT_FALSE(codec.encode(buffer, 320, nullptr, &n));
    EXPECT_FALSE(codec.encode(buffer, 320, buffer, nullptr));
    // With no room at all, even the single frame that 320 bytes produce has to be refused.
    n = 0;
    EXPECT_FALSE(codec.encode(buffer, 320, buffer, &n));
}

}  // namespace
