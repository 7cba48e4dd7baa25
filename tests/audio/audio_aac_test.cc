// AAC: ffmpeg-encoded ADTS fixtures decoded by FAAD2 as ffmpeg's own decoder
// decodes them (within rounding), the frame search, the output capacity and
// a fresh decoder after reset.
#include <gtest/gtest.h>

#include <cstdlib>

#include "player/audio/aac_codec.h"
#include "tests/audio/audio_test_util.h"

namespace {

using audio_test::Bytes;

constexpr int kFrameSamples = 1024;

Bytes Decode(AacCodec& codec, const Bytes& stream, int32_t capacity, bool* ok = nullptr) {
    Bytes pcm(static_cast<size_t>(capacity));
    int32_t n = capacity;
    const bool decoded =
        codec.decode(stream.data(), static_cast<int32_t>(stream.size()), pcm.data(), &n);
    if (ok) {
        *ok = decoded;
    }
    pcm.resize(decoded ? static_cast<size_t>(n) : 0);
    return pcm;
}

struct StreamCase {
    const char* name;
    uint32_t rate;
    int channels;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class AacFixtureTest : public ::testing::TestWithParam<StreamCase> {};

// FAAD2 gives no samples for the first frame (the decoder's delay) and plays
// mono as two equal channels; apart from that every sample matches ffmpeg's
// to within one step.
TEST_P(AacFixtureTest, DecodesAsFfmpegDoes) {
    const StreamCase& c = GetParam();
    const Bytes stream = audio_test::Fixture(c.name);
    ASSERT_FALSE(stream.empty());
    const auto reference = audio_test::ToSamples(audio_test::FfmpegDecode(
        std::string(LUMO_SOURCE_DIR) + "/tests/fixtures/audio/" + c.name, c.channels));
    ASSERT_FALSE(reference.empty());
    AacCodec codec;
    const auto ours = audio_test::ToSamples(Decode(codec, stream, 1 << 20));
    EXPECT_EQ(codec.sampleRate(), c.rate);
    const size_t channels = codec.channels();
    ASSERT_EQ(channels, 2u);
    const size_t frames = reference.size() / c.channels;
    ASSERT_EQ(ours.size() / channels, frames - kFrameSamples);
    int worst = 0;
    for (size_t i = 0; i < frames - kFrameSamples; ++i) {
        for (size_t ch = 0; ch < channels; ++ch) {
            const int theirs = reference[(i + kFrameSamples) * c.channels + ch % c.channels];
            worst = std::max(worst, std::abs(ours[i * channels + ch] - theirs));
        }
    }
    EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AacFixtureTest,
                         ::testing::Values(StreamCase{"mono16k.aac", 16000, 1},
                                           StreamCase{"stereo44k.aac", 44100, 2}),
                         [](const auto& info) { return std::to_string(info.param.rate); });

// An input whose PCM exceeds the caller's buffer is decoded up to the frame
// that would not fit.
TEST(AacCodec, StopsBeforeTheFrameThatDoesNotFit) {
    const Bytes stream = audio_test::Fixture("stereo44k.aac");
    AacCodec whole;
    const Bytes all = Decode(whole, stream, 1 << 20);
    ASSERT_GT(all.size(), 102400u) << "the fixture holds more than the player's buffer";
    for (int32_t capacity : {102400, 3 * 4096 + 100, 4096, 100}) {
        AacCodec codec;
        bool ok = false;
        const Bytes part = Decode(codec, stream, capacity, &ok);
        ASSERT_TRUE(ok) << capacity;
        EXPECT_EQ(part.size(), static_cast<size_t>(capacity / 4096 * 4096)) << capacity;
        EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin())) << capacity;
    }
}

// Each frame of a stream handed over alone, its last byte before an
// unreadable page: the decoder reads nothing past the frame.
TEST(AacCodec, AFrameIsReadNoFurtherThanItsEnd) {
    const Bytes stream = audio_test::Fixture("stereo44k.aac");
    AacCodec codec;
    int32_t at = 0;
    int frames = 0;
    for (int32_t offset = 0, size = 0; AacCodec::findAdtsFrame(
             stream.data() + at, static_cast<int32_t>(stream.size()) - at, &offset, &size);
         at += offset + size, ++frames) {
        const Bytes frame(stream.begin() + at + offset, stream.begin() + at + offset + size);
        const audio_test::BytesBeforeAGuardPage guarded(frame);
        ASSERT_NE(guarded.data(), nullptr);
        Bytes pcm(1 << 16);
        int32_t n = static_cast<int32_t>(pcm.size());
        EXPECT_TRUE(codec.decode(guarded.data(), size, pcm.data(), &n)) << "frame " << frames;
    }
    EXPECT_EQ(frames, 36) << "the fixture's frames";
}

TEST(AacCodec, FramesAreFoundOnlyWhole) {
    const Bytes stream = audio_test::Fixture("mono16k.aac");
    int32_t offset = -1;
    int32_t size = 0;
    ASSERT_TRUE(AacCodec::findAdtsFrame(stream.data(), static_cast<int32_t>(stream.size()), &offset,
                                        &size));
    EXPECT_EQ(offset, 0);
    EXPECT_GT(size, 7);
    EXPECT_FALSE(AacCodec::findAdtsFrame(stream.data(), size - 1, &offset, &size))
        << "a frame running past the end";
    // Sync words with impossible lengths (0 and 6) are skipped, not looped on.
    Bytes junk = {0xFF, 0xF1, 0x50, 0x80, 0x00, 0x1F, 0xFC,
                  0xFF, 0xF1, 0x50, 0x80, 0x00, 0xDF, 0xFC};
    junk.insert(junk.end(), stream.begin(), stream.end());
    ASSERT_TRUE(
        AacCodec::findAdtsFrame(junk.data(), static_cast<int32_t>(junk.size()), &offset, &size));
    EXPECT_EQ(offset, 14);
}

TEST(AacCodec, InputWithoutFramesFailsOnlyWhileUnconfigured) {
    const Bytes noise(500, 0x12);
    AacCodec codec;
    bool ok = true;
    Decode(codec, noise, 4096, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(codec.configured());
    Decode(codec, audio_test::Fixture("mono16k.aac"), 1 << 20, &ok);
    ASSERT_TRUE(ok);
    const Bytes nothing = Decode(codec, noise, 4096, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(nothing.empty());
}

// FAAD2 keeps what a failed initialisation allocated in its handle: the next
// try on the same handle leaked it (found by fuzzing; the sanitizer's leak
// check at exit fails this test when it comes back). The second header is one
// that FAAD2 takes.
TEST(AacCodec, AFailedInitialisationLeavesAFreshDecoder) {
    const Bytes refused = {0xFF, 0xFF, 0x8C, 0x00, 0x00, 0xFF, 0xFF};
    const Bytes taken = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFD, 0xDA};
    AacCodec codec;
    bool ok = true;
    Decode(codec, refused, 4096, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(codec.configured());
    Decode(codec, taken, 4096, &ok);
    EXPECT_TRUE(codec.configured());
}

TEST(AacCodec, ResetStartsAFreshDecoder) {
    const Bytes stream = audio_test::Fixture("mono16k.aac");
    AacCodec fresh;
    const Bytes expected = Decode(fresh, stream, 1 << 20);
    AacCodec codec;
    Decode(codec, audio_test::Fixture("stereo44k.aac"), 1 << 20);
    EXPECT_EQ(codec.sampleRate(), 44100u);
    EXPECT_TRUE(codec.reset());
    EXPECT_FALSE(codec.configured());
    EXPECT_EQ(Decode(codec, stream, 1 << 20), expected);
    EXPECT_EQ(codec.sampleRate(), 16000u);
}

TEST(AacCodec, EncodingIsNotOffered) {
    AacCodec codec;
    uint8_t buffer[64] = {};
    int32_t n = 64;
    EXPECT_FALSE(codec.encode(buffer, 64, buffer, &n));
    EXPECT_EQ(n, 64);
    EXPECT_FALSE(codec.decode(nullptr, 64, buffer, &n));
    n = 0;
    EXPECT_FALSE(codec.decode(buffer, 64, buffer, &n));
}

}  // namespace
