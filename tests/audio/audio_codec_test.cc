// The codec factory, the PCM codec and the format operations of the codec
// interface.
#include <gtest/gtest.h>

#include <typeinfo>

#include "player/audio/aac_codec.h"
#include "player/audio/amr_nb_codec.h"
#include "player/audio/audio_codec_factory.h"
#include "player/audio/g711_codec.h"
#include "player/audio/g7231_codec.h"
#include "player/audio/pcm_codec.h"
#include "player/engine/audio_format_info.h"

namespace {

TEST(AudioCodecFactory, OneImplementationPerKnownCode) {
    const struct {
        uint32_t code;
        // A std::type_info can't be copied, so the table holds references; the objects that typeid
        // yields last for the whole program.
        const std::type_info& type;
    } known[] = {{101, typeid(G7231Codec)}, {102, typeid(G711ACodec)}, {103, typeid(G711UCodec)},
                 {107, typeid(AmrNbCodec)}, {108, typeid(PcmCodec)},   {110, typeid(AacCodec)}};
    for (const auto& k : known) {
        auto codec = createAudioCodec(k.code);
        ASSERT_NE(codec, nullptr) << k.code;
        // typeid on the dereferenced pointer gives the type of the object created, not of the
        // interface. On a null pointer it would throw, which is why the check before it is an
        // ASSERT.
        EXPECT_EQ(typeid(*codec), k.type) << k.code;
    }
    // Zero, the gaps between the known codes, the neighbour above the highest and the largest
    // 32-bit value all have to give null.
    for (uint32_t code : {0u, 104u, 105u, 106u, 109u, 111u, 255u, 0xFFFFFFFFu}) {
        EXPECT_EQ(createAudioCodec(code), nullptr) << code;
    }
}

TEST(PcmCodec, CopiesWhatFits) {
    PcmCodec codec;
    std::vector<uint8_t> in(100, 7);
    std::vector<uint8_t> out(100, 0);
    // The count works both ways: capacity in bytes on entry, bytes written on success. With 99 for
    // 100 bytes the call fails and the 99 stays.
    int32_t n = 99;
    EXPECT_FALSE(codec.encode(in.data(), 100, out.data(), &n));
    EXPECT_EQ(n, 99);
    n = 100;
    ASSERT_TRUE(codec.decode(in.data(), 100, out.data(), &n));
    EXPECT_EQ(n, 100);
    EXPECT_EQ(out, in);
    EXPECT_FALSE(codec.decode(in.data(), 0, out.data(), &n));
    EXPECT_FALSE(codec.decode(nullptr, 10, out.data(), &n));
    EXPECT_TRUE(codec.reset());
}

TEST(AudioCodec, OutputFormats) {
    AacCodec aac;
    AudioFormatInfo format;
    // These values differ from the ones expected below, so a field that getOutputFormat left alone
    // would show.
    format.setChannels(6).setSamplesPerSec(1).setBitsPerSample(8);
    aac.getOutputFormat(format);
    EXPECT_EQ(format.getFormatTag(), 1);
    EXPECT_EQ(format.getSamplesPerSec(), 16000u);
    EXPECT_EQ(format.getChannels(), 1);
    EXPECT_EQ(format.getBitsPerSample(), 16);
    EXPECT_EQ(format.getAvgBytesPerSec(), 32000u);
    EXPECT_EQ(format.getBlockAlign(), 2);
    EXPECT_EQ(format.getExtraSize(), 0);
    AudioFormatInfo input;
    input.setChannels(2).setSamplesPerSec(48000);
    aac.setInputFormat(input);
    aac.getOutputFormat(format);
    EXPECT_EQ(format.getSamplesPerSec(), 48000u);
    // 48000 samples × 2 channels × 2 bytes = 192000 bytes per second, and one block is 2 × 2 = 4
    // bytes.
    EXPECT_EQ(format.getAvgBytesPerSec(), 192000u);
    EXPECT_EQ(format.getBlockAlign(), 4);
    // Codecs without a format of their own leave the record alone.
    G711ACodec alaw;
    AudioFormatInfo untouched;
    untouched.setSamplesPerSec(12345);
    alaw.getOutputFormat(untouched);
    alaw.setInputFormat(input);
    EXPECT_EQ(untouched.getSamplesPerSec(), 12345u);
}

}  // namespace
