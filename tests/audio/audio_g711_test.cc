// G.711: every sample against Python's audioop, every code against ffmpeg's
// pcm_alaw and pcm_mulaw, the conversions' fixed points, and the codecs'
// buffer contract.
#include <gtest/gtest.h>

#include "player/audio/g711.h"
#include "player/audio/g711_codec.h"
#include "tests/audio/audio_test_util.h"

namespace {

using audio_test::Bytes;

std::vector<int16_t> EverySample() {
    std::vector<int16_t> all;
    // The counter is an int because an int16_t can't go past 32767, so the loop condition would
    // never turn false.
    for (int s = -32768; s <= 32767; ++s) {
        all.push_back(static_cast<int16_t>(s));
    }
    return all;
}

Bytes EveryCode() {
    Bytes all;
    for (int c = 0; c < 256; ++c) {
        all.push_back(static_cast<uint8_t>(c));
    }
    return all;
}

// One row per G.711 variant: the name ffmpeg uses, the suffix of Python's lin2… function, and our
// two per-sample functions. Both oracle tests run once for each row.
struct Law {
    const char* ffmpegName;
    const char* audioopName;
    uint8_t (*encode)(int16_t);
    int16_t (*decode)(uint8_t);
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const Law& law, std::ostream* os) {
    *os << law.ffmpegName;
}

class G711OracleTest : public ::testing::TestWithParam<Law> {};

// ffmpeg quantises to the nearest level, which is not G.711's decision rule
// near segment ends; Python's audioop encodes by the rule, independently of
// our code, so it is the oracle for encoding and ffmpeg the one for decoding.
TEST_P(G711OracleTest, EverySampleEncodesAsAudioopDoes) {
    audio_test::TempDir dir;
    const auto samples = EverySample();
    audio_test::WriteFile(dir.file("in.s16"), audio_test::ToBytes(samples));
    // The parameter completes the function name, giving lin2alaw or lin2ulaw; the 2 is the sample
    // width in bytes. The paths reach the script as arguments, so they need no quoting inside the
    // Python text.
    const std::string script =
        std::string("import audioop,sys; d=open(sys.argv[1],'rb').read(); ") +
        "open(sys.argv[2],'wb').write(audioop.lin2" + GetParam().audioopName + "(d,2))";
    const std::string command = std::string(LUMO_PYTHON) + " -W ignore -c \"" + script + "\" " +
                                dir.file("in.s16") + " " + dir.file("out.g711") + " 2>/dev/null";
    // A Python that can't import audioop exits with a non-zero status, and the test is then
    // skipped rather than failed.
    if (std::system(command.c_str()) != 0) {
        GTEST_SKIP() << "Python's audioop is not available";
    }
    const Bytes oracle = audio_test::ReadFile(dir.file("out.g711"));
    // There must be one code per 16-bit sample, 65536 in all. The loop below indexes the oracle by
    // sample, so a shorter file has to end the test here.
    ASSERT_EQ(oracle.size(), samples.size());
    int mismatches = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint8_t ours = GetParam().encode(samples[i]);
        // The increment runs only on a difference, because && stops at the first false operand.
        // Each mismatch is counted but only the first five are printed, which keeps a wholly wrong
        // encoder from flooding the log with 65536 messages.
        if (ours != oracle[i] && ++mismatches <= 5) {
            ADD_FAILURE() << "sample " << samples[i] << ": ours " << int(ours) << ", audioop "
                          << int(oracle[i]);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_P(G711OracleTest, EveryCodeDecodesAsFfmpegDoes) {
    audio_test::TempDir dir;
    audio_test::WriteFile(dir.file("in.g711"), EveryCode());
    const std::string law = GetParam().ffmpegName;
    // Dropping the four characters of "pcm_" leaves "alaw" or "mulaw", ffmpeg's names for the raw
    // input formats. Raw G.711 has no header, so the rate and the channel count have to be given
    // as well.
    const auto oracle = audio_test::ToSamples(
        audio_test::FfmpegDecode(dir.file("in.g711"), 1, law.substr(4) + " -ar 8000 -ac 1"));
    ASSERT_EQ(oracle.size(), 256u);
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(GetParam().decode(static_cast<uint8_t>(c)), oracle[c]) << "code " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Laws, G711OracleTest,
    ::testing::Values(Law{"pcm_alaw", "alaw", encodeAlawSample, decodeAlawSample},
                      Law{"pcm_mulaw", "ulaw", encodeUlawSample, decodeUlawSample}),
    [](const auto& info) { return std::string(info.param.ffmpegName); });

TEST(G711, KnownValues) {
    struct Case {
        int16_t sample;
        uint8_t alaw, ulaw;
    };
    // Zero and -1 lie on either side of the sign change: in A-law their codes 0xD5 and 0x55 differ
    // only in the top bit. The two extremes check that -32768, which has no positive counterpart
    // in 16 bits, is clipped rather than wrapped.
    for (const Case& c : {Case{0, 0xD5, 0xFF}, Case{-1, 0x55, 0x7E}, Case{32767, 0xAA, 0x80},
                          Case{-32768, 0x2A, 0x00}, Case{100, 0xD3, 0xF2}}) {
        EXPECT_EQ(encodeAlawSample(c.sample), c.alaw) << c.sample;
        EXPECT_EQ(encodeUlawSample(c.sample), c.ulaw) << c.sample;
    }
    // A-law has no level at zero; its smallest levels are 8 and -8. Mu-law has two codes for zero,
    // 0xFF and 0x7F.
    EXPECT_EQ(decodeAlawSample(0xD5), 8);
    EXPECT_EQ(decodeAlawSample(0x55), -8);
    EXPECT_EQ(decodeAlawSample(0xAA), 32256);
    EXPECT_EQ(decodeAlawSample(0x2A), -32256);
    EXPECT_EQ(decodeUlawSample(0xFF), 0);
    EXPECT_EQ(decodeUlawSample(0x7F), 0);
    EXPECT_EQ(decodeUlawSample(0x80), 32124);
    EXPECT_EQ(decodeUlawSample(0x00), -32124);
    // The round trip of 100 from the table above: A-law 0xD3 and mu-law 0xF2 both come back as
    // 104, the nearest level in each law.
    EXPECT_EQ(decodeAlawSample(0xD3), 104);
    EXPECT_EQ(decodeUlawSample(0xF2), 104);
}

TEST(G711, TranscodingKeepsTheValueClose) {
    // 0xD5 stands for 8, which mu-law has as 0xFE. The way back from mu-law zero, 0xFF, can't be
    // exact, since A-law has no zero, and lands on 0xD5.
    EXPECT_EQ(transcodeAlawToUlaw(0xD5), 0xFE);
    EXPECT_EQ(transcodeUlawToAlaw(0xFF), 0xD5);
    // Each transcoded code decodes near the original value, with the same sign.
    for (int c = 0; c < 256; ++c) {
        const uint8_t code = static_cast<uint8_t>(c);
        const int a = decodeAlawSample(code);
        const int viaU = decodeUlawSample(transcodeAlawToUlaw(code));
        // The steps of both laws grow with the level, so the permitted error does too: an eighth
        // of the value, but at least 16. For 32256 that is 4032; for 8 an eighth would be only 1,
        // so the floor of 16 applies.
        EXPECT_LE(std::abs(a - viaU), std::max(16, std::abs(a) / 8)) << "A-law " << c;
        const int u = decodeUlawSample(code);
        const int viaA = decodeAlawSample(transcodeUlawToAlaw(code));
        EXPECT_LE(std::abs(u - viaA), std::max(16, std::abs(u) / 8)) << "mu-law " << c;
    }
}

TEST(G711, FindSegment) {
    // Each entry is the inclusive upper end of its segment, and the result is the index of the
    // first end not below the value. So 1 gives 0 and 8 gives 7, while 9 lies above the last end
    // and gives 8, one past the table.
    const int16_t ends[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(findSegment(-5, ends), 0);
    EXPECT_EQ(findSegment(1, ends), 0);
    EXPECT_EQ(findSegment(8, ends), 7);
    EXPECT_EQ(findSegment(9, ends), 8);
}

TEST(G711Codec, EncodeAndDecodeSizes) {
    G711ACodec alaw;
    G711UCodec ulaw;
    for (IAudioCodec* codec :
         {static_cast<IAudioCodec*>(&alaw), static_cast<IAudioCodec*>(&ulaw)}) {
        const Bytes pcm = audio_test::ToBytes(audio_test::VoicedSignal(160));
        Bytes coded(400, 0xEE);
        int32_t n = 400;
        // 320 bytes are 160 samples of 16 bits, and each becomes one code octet. Decoding below
        // doubles the size again.
        ASSERT_TRUE(codec->encode(pcm.data(), 320, coded.data(), &n));
        EXPECT_EQ(n, 160);
        EXPECT_EQ(coded[160], 0xEE) << "nothing beyond the codes";
        Bytes decoded(320);
        n = 320;
        ASSERT_TRUE(codec->decode(coded.data(), 160, decoded.data(), &n));
        EXPECT_EQ(n, 320);
        EXPECT_GT(audio_test::SnrDb(audio_test::ToSamples(pcm), audio_test::ToSamples(decoded)),
                  30);
    }
}

// Output buffers are never overrun, whatever length the input announces; a
// refused call writes nothing and leaves the written count alone.
TEST(G711Codec, RefusesWhatDoesNotFit) {
    struct Case {
        bool encode;
        int32_t inLength, capacity;
        bool ok;
    };
    // Encoding needs an even, positive length and half as much room: 320 bytes fit in 160 but not
    // in 159. Decoding needs twice the length: 51200 codes fill 102400 bytes exactly, while 51201
    // would need 102402.
    const Case cases[] = {
        {true, 3, 100, false},         {true, 0, 100, false},        {true, -2, 100, false},
        {true, 320, 159, false},       {true, 320, 160, true},       {false, 0, 100, false},
        {false, -1, 100, false},       {false, 160, 319, false},     {false, 160, 320, true},
        {false, 51201, 102400, false}, {false, 51200, 102400, true},
    };
    G711ACodec codec;
    // The input is longer than the largest length in the table, 51201, so even a call that was
    // wrongly accepted would read within it.
    const Bytes in(60000, 0x55);
    for (const Case& c : cases) {
        // The 16 extra octets stand behind the announced capacity; the check at the end of the
        // loop looks at the first of them after accepted and refused calls alike.
        Bytes out(static_cast<size_t>(c.capacity) + 16, 0xEE);
        int32_t n = c.capacity;
        const bool ok = c.encode ? codec.encode(in.data(), c.inLength, out.data(), &n)
                                 : codec.decode(in.data(), c.inLength, out.data(), &n);
        EXPECT_EQ(ok, c.ok) << c.encode << " " << c.inLength << " " << c.capacity;
        if (!ok) {
            EXPECT_EQ(n, c.capacity);
            EXPECT_EQ(out[0], 0xEE);
        }
        EXPECT_EQ(out[static_cast<size_t>(c.capacity)], 0xEE);
    }
    int32_t n = 10;
    uint8_t out[10];
    EXPECT_FALSE(codec.decode(nullptr, 2, out, &n));
    EXPECT_FALSE(codec.decode(in.data(), 2, nullptr, &n));
    EXPECT_FALSE(codec.decode(in.data(), 2, out, nullptr));
}

}  // namespace
