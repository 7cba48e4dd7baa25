/*
 * Checks the plain records that carry frames and formats through the engine: their defaults, who
 * owns a payload, what copies keep, and the byte layout of the key frame block. Payloads are
 * either borrowed pointers or buffers the record allocated, and most of the pointer checks exist
 * to keep those two cases apart. The last test fixes how times are rounded between microseconds
 * and 90 kHz ticks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "player/engine/audio_format_info.h"
#include "player/engine/frame_to_ts_converter.h"
#include "player/engine/input_frame_info.h"
#include "player/engine/key_frame_private_info.h"
#include "player/engine/media_frame.h"
#include "player/engine/mpeg2_ts_buffer.h"
#include "player/engine/video_picture_settings.h"

namespace {

TEST(MediaFrameTest, Defaults) {
    MediaFrame frame;
    EXPECT_STREQ(frame.getName(), "");
    // 255 is the code for which the muxer finds no stream type, so a frame whose codec was never
    // set cannot be muxed.
    EXPECT_EQ(frame.getCodecType(), 255);
    EXPECT_EQ(frame.getAux2(), 1);
    EXPECT_EQ(frame.getAux3(), 1);
    EXPECT_EQ(frame.getKind(), 0);
    EXPECT_EQ(frame.getTimestamp(), 0);
    EXPECT_EQ(frame.getData(), nullptr);
    EXPECT_EQ(frame.getDataLength(), 0u);
    EXPECT_EQ(frame.getCapacity(), 0u);
    EXPECT_FALSE(frame.getDiscontinuity());
    EXPECT_EQ(frame.getPrivateInfo(), nullptr);
}

TEST(MediaFrameTest, NamesUpToThirtyTwoCharacters) {
    MediaFrame frame;
    const std::string exact(32, 'n');
    EXPECT_TRUE(frame.setName(exact.c_str()));
    // A refused name leaves the old one in place: after the 33-character and null attempts,
    // getName still returns the 32 characters.
    EXPECT_FALSE(frame.setName(std::string(33, 'x').c_str()));
    EXPECT_FALSE(frame.setName(nullptr));
    EXPECT_EQ(frame.getName(), exact);
}

// Walks one frame through its payload states: empty, borrowed, cleared, borrowed again, then
// owned. copyData works only in the owned state and only up to the capacity, so 9 bytes into 8 are
// refused.
TEST(MediaFrameTest, OwnedAndBorrowedPayloads) {
    const uint8_t borrowed[4] = {1, 2, 3, 4};
    MediaFrame frame;
    EXPECT_FALSE(frame.setDataRef(nullptr, 4));
    ASSERT_TRUE(frame.setDataRef(borrowed, 4));
    EXPECT_FALSE(frame.copyData(borrowed, 4));  // owns no buffer
    frame.freeData();                           // frees nothing, clears all
    EXPECT_EQ(frame.getData(), nullptr);
    EXPECT_EQ(frame.getDataLength(), 0u);
    ASSERT_TRUE(frame.setDataRef(borrowed, 4));
    ASSERT_TRUE(frame.allocData(8));  // the borrowed pointer is dropped
    EXPECT_NE(frame.getData(), borrowed);
    EXPECT_EQ(frame.getCapacity(), 8u);
    uint8_t* owned = frame.getData();
    // A frame that already owns a buffer refuses a second allocData, even a larger one, and keeps
    // the first. Call freeData before asking for another size.
    EXPECT_FALSE(frame.allocData(16));
    EXPECT_EQ(frame.getData(), owned);
    EXPECT_FALSE(frame.copyData(borrowed, 9));
    EXPECT_TRUE(frame.copyData(borrowed, 4));
    EXPECT_EQ(frame.getDataLength(), 4u);
}

// A deep copy gives the target its own buffer even when the source only borrows. The buffer grows
// to 100 bytes for the first payload and is kept for the 10-byte one, so a target used repeatedly
// does not allocate each time.
TEST(MediaFrameTest, DeepCopyReusesOrGrowsItsBuffer) {
    uint8_t big[100], small[10];
    std::memset(big, 7, sizeof(big));
    std::memset(small, 9, sizeof(small));
    MediaFrame source, target;
    source.setFrameNumber(5).setTimestamp(123).setAux64(9).setDiscontinuity(true);
    source.setName("src");
    ASSERT_TRUE(target.assignDeep(source));  // no payload: nothing allocated
    EXPECT_EQ(target.getData(), nullptr);
    EXPECT_EQ(target.getFrameNumber(), 5);
    EXPECT_EQ(target.getAux64(), 9);
    EXPECT_TRUE(target.getDiscontinuity());
    EXPECT_STREQ(target.getName(), "src");

    source.setDataRef(big, sizeof(big));
    ASSERT_TRUE(target.assignDeep(source));
    EXPECT_EQ(target.getCapacity(), 100u);
    uint8_t* buffer = target.getData();
    source.setDataRef(small, sizeof(small));
    ASSERT_TRUE(target.assignDeep(source));
    EXPECT_EQ(target.getData(), buffer);  // reused
    EXPECT_EQ(target.getDataLength(), 10u);
    EXPECT_EQ(target.getData()[0], 9);
    // Source and target share one buffer here, so the copy must stop before it touches the
    // payload.
    target.assignDeep(target);  // onto itself: nothing

    MediaFrame shallow;
    // The shallow copy points at the same bytes as the source. They must outlive both frames, and
    // capacity 0 shows that the copy owns nothing.
    shallow.assignShallow(source);
    EXPECT_EQ(shallow.getData(), small);
    EXPECT_EQ(shallow.getCapacity(), 0u);
}

TEST(MediaFrameTest, BorrowingReleasesAnOwnedBuffer) {
    const uint8_t borrowed[4] = {1, 2, 3, 4};
    MediaFrame frame;
    ASSERT_TRUE(frame.allocData(16));
    ASSERT_TRUE(frame.setDataRef(borrowed, 4));
    EXPECT_EQ(frame.getData(), borrowed);
    EXPECT_EQ(frame.getCapacity(), 0u);
    // The borrowed bytes are an array on the stack, so passing them to the allocator would be
    // undefined behaviour. This is why setDataRef has to forget the earlier ownership as well as
    // the earlier pointer.
    frame.freeData();  // must not free the borrowed bytes
    EXPECT_EQ(frame.getData(), nullptr);
}

TEST(MediaFrameTest, CopiesCarryTheWholeRecord) {
    // The values differ from the defaults and nearly all differ from each other (mediaType and
    // frameType share 2), so a field that is skipped or swapped in a copy shows up.
    MediaFrameInfo info;
    info.setName("cam");
    info.kind = 1;
    info.mediaType = 2;
    info.codecType = 102;
    info.aux1 = 11;
    info.frameNumber = 12;
    info.frameType = 2;
    info.timestamp = 13;
    info.aux64 = 14;
    info.bitsPerSample = 16;
    info.aux2 = 17;
    info.width = 18;
    info.height = 19;
    info.aux3 = 20;
    info.rate = 8000;
    info.discontinuity = true;
    info.aux4 = 21;
    info.aux5 = 22;
    info.aux6 = 23;
    MediaFrame source;
    source.setInfo(info);
    MediaFrame deep, shallow;
    ASSERT_TRUE(deep.assignDeep(source));
    shallow.assignShallow(source);
    // Ties the fields into one tuple of references, so a single comparison covers them all. A
    // field added to MediaFrameInfo has to be added here too, or a copy that loses it goes
    // unnoticed. The name is compared separately as text.
    const auto fields = [](const MediaFrameInfo& i) {
        return std::tie(i.kind, i.mediaType, i.codecType, i.aux1, i.frameNumber, i.frameType,
                        i.timestamp, i.aux64, i.bitsPerSample, i.aux2, i.width, i.height, i.aux3,
                        i.rate, i.discontinuity, i.aux4, i.aux5, i.aux6);
    };
    for (const MediaFrame* copy : {&deep, &shallow}) {
        EXPECT_STREQ(copy->getName(), "cam");
        EXPECT_TRUE(fields(copy->info()) == fields(info));
    }
}

// The rules are stricter than MediaFrame's: allocData refuses while a borrowed pointer is present,
// so the pointer must first be cleared with setDataRef(nullptr, 0). The default codec also
// differs, 0 here against 255 there.
TEST(InputFrameInfoTest, DefaultsAndBuffer) {
    InputFrameInfo info;
    EXPECT_EQ(info.getAux2(), 1);
    EXPECT_EQ(info.getAux3(), 1);
    EXPECT_EQ(info.getCodecType(), 0);
    EXPECT_EQ(info.getBitsPerSample(), 0);
    EXPECT_EQ(info.getWidth(), 0);
    EXPECT_EQ(info.getHeight(), 0);
    EXPECT_FALSE(info.getOwnsData());
    const uint8_t bytes[3] = {1, 2, 3};
    EXPECT_FALSE(info.copyData(bytes, 3));
    info.setDataRef(bytes, 3);
    EXPECT_FALSE(info.allocData(3));  // a pointer is present
    info.setDataRef(nullptr, 0);
    ASSERT_TRUE(info.allocData(3));
    EXPECT_TRUE(info.getOwnsData());
    EXPECT_FALSE(info.copyData(bytes, 4));
    EXPECT_TRUE(info.copyData(bytes, 3));
}

TEST(AudioFormatInfoTest, DerivedOnlyAtConstruction) {
    AudioFormatInfo format;
    EXPECT_EQ(format.getFormatTag(), 1);
    EXPECT_EQ(format.getChannels(), 1);
    EXPECT_EQ(format.getSamplesPerSec(), 8000u);
    EXPECT_EQ(format.getAvgBytesPerSec(), 16000u);
    EXPECT_EQ(format.getBlockAlign(), 2);
    EXPECT_EQ(format.getBitsPerSample(), 16);
    EXPECT_EQ(format.getExtraSize(), 0);
    // The derived values come from 8000 samples * 1 channel * 2 bytes = 16000 bytes per second and
    // a block of 2. After the change to two channels they stay as they were instead of becoming
    // 32000 and 4.
    format.setChannels(2);
    EXPECT_EQ(format.getAvgBytesPerSec(), 16000u);
    EXPECT_EQ(format.getBlockAlign(), 2);
    AudioFormatInfo copy(format);
    EXPECT_EQ(copy.getChannels(), 2);
}

TEST(VideoPictureSettingsTest, DefaultsAndCopies) {
    VideoPictureSettings settings;
    EXPECT_EQ(settings.getParam(1), 50);
    EXPECT_EQ(settings.getParam(3), 1);
    EXPECT_EQ(settings.getParam(4), 100);
    EXPECT_EQ(settings.getWidth(), 50);
    EXPECT_EQ(settings.getParam5(), 50);
    EXPECT_EQ(settings.getParam(12), 50);
    const uint8_t extra[3] = {9, 8, 7};
    // The array holds only 3 bytes, so the length has to be refused before any byte is read.
    EXPECT_FALSE(settings.setExtraData(extra, 513));
    ASSERT_TRUE(settings.setExtraData(extra, 3));
    settings.setWidth(1920).setHeight(1080);
    VideoPictureSettings copy(settings);
    EXPECT_EQ(copy.getWidth(), 1920);
    EXPECT_EQ(copy.getExtraDataLength(), 3);
    EXPECT_EQ(copy.getExtraData()[2], 7);
}

TEST(KeyFramePrivateInfoTest, PacksTheDocumentedBytes) {
    KeyFramePrivateInfo info;
    info.timestamp90k = 90000;
    info.frameNumber = 7;
    info.width = 1920;
    info.height = 1080;
    info.aux2 = 3;
    info.rate = 25;
    info.bitsPerSample = 16;
    uint8_t block[28];
    // Zeroed first so that bytes pack does not write compare as 0.
    std::memset(block, 0, sizeof(block));
    KeyFramePrivateInfo::pack(info, block);
    // Numbers are stored lowest byte first: 90000 is 0x015F90, hence 90 5F 01. The frame number
    // starts at byte 10, aux2 is at 14, height (0x0438) at 15 comes before width (0x0780) at 17,
    // then rate and bits per sample.
    const uint8_t expected[28] = {0x90, 0x5F, 0x01, 0,    0,    0,  0,  0, 0, 0, 0x07, 0, 0, 0,
                                  0x03, 0x38, 0x04, 0x80, 0x07, 25, 16, 0, 0, 0, 0,    0, 0, 0};
    EXPECT_EQ(0, std::memcmp(block, expected, 28));
    KeyFramePrivateInfo back;
    KeyFramePrivateInfo::unpack(block, back);
    EXPECT_EQ(back.timestamp90k, 90000u);
    EXPECT_EQ(back.frameNumber, 7u);
    EXPECT_EQ(back.width, 1920);
    EXPECT_EQ(back.height, 1080);
    EXPECT_EQ(back.rate, 25);
    EXPECT_EQ(back.bitsPerSample, 16);
    // The second argument is the number of bytes to read. Zero or a negative count gives 0, and
    // three bytes are enough to restore 90000.
    EXPECT_EQ(readLittleEndian(block, 0), 0u);
    EXPECT_EQ(readLittleEndian64(block, -1), 0u);
    EXPECT_EQ(readLittleEndian(block, 3), 0x015F90u);
}

TEST(TimeConversionTest, MicrosAndNinetyKilohertzTruncate) {
    struct Case {
        int64_t micros;
        int64_t ticks;
    };
    // Ticks are micros * 90 / 1000 with the fraction cut off: 33333 gives 2999.97, so 2999. Going
    // back, 1 tick is 11.1 microseconds and becomes 11, so a round trip can lose a little time.
    const Case cases[] = {{40000, 3600}, {33333, 2999}, {0, 0}, {1000000, 90000}};
    for (const Case& c : cases) {
        EXPECT_EQ(FrameToTSConverter::toTicks90k(c.micros), c.ticks) << c.micros;
    }
    EXPECT_EQ(Mpeg2TSBuffer::toMicros(3600), 40000);
    EXPECT_EQ(Mpeg2TSBuffer::toMicros(1), 11);
}

}  // namespace
