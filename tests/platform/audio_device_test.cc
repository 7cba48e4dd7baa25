// Output volume scaling and the fake devices' contract.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/audio/backend.h"
#include "platform/audio/fake_backend.h"

namespace platform::audio {
namespace {

// Checks format arithmetic, volume scaling and the queue, pause and capture rules of audio devices
// without real hardware. While a ScopedFakeBackend is in scope, devices opened through the default
// functions are backed by it, and its LastOutput and LastCapture give the test the far side of the
// same device. A test queues bytes on the device, resumes it, then calls Play to consume them and
// compares Played with the expected result. Capture runs the other way: Feed supplies bytes and
// ReadFrame takes them out.
std::vector<uint8_t> Samples16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// An odd trailing byte is dropped by the division. Copying with memcpy avoids reading the bytes
// through a misaligned pointer.
std::vector<int16_t> AsSamples16(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

TEST(AudioFormat, PlayableFormats) {
    EXPECT_TRUE((PcmFormat{1, 16, 8000}.IsPlayable()));
    EXPECT_TRUE((PcmFormat{8, 8, 48000}.IsPlayable()));
    EXPECT_FALSE((PcmFormat{0, 16, 8000}.IsPlayable()));
    EXPECT_FALSE((PcmFormat{9, 16, 8000}.IsPlayable()));
    EXPECT_FALSE((PcmFormat{1, 24, 8000}.IsPlayable()));
    EXPECT_FALSE((PcmFormat{1, 16, 0}.IsPlayable()));
    // A block is 2 channels of 2 bytes, so 4 bytes, and 44100 blocks a second make 176400.
    EXPECT_EQ((PcmFormat{2, 16, 44100}.BytesPerSec()), 176400u);
    EXPECT_EQ((PcmFormat{2, 16, 44100}.BlockAlign()), 4u);
}

TEST(AudioFormat, UnplayableFormatsOpenNothing) {
    ScopedFakeBackend fake;
    EXPECT_EQ(OpenDefaultOutput(PcmFormat{1, 32, 8000}), nullptr);
    EXPECT_EQ(OpenDefaultCapture(PcmFormat{1, 16, 0}), nullptr);
    // The empty lists show that the format is rejected before any fake device is created.
    EXPECT_TRUE(fake->Outputs().empty());
    EXPECT_TRUE(fake->Captures().empty());
}

TEST(AudioOutput, FullVolumeQueuesBytesUnchanged) {
    ScopedFakeBackend fake;
    auto device = OpenDefaultOutput(PcmFormat{1, 16, 8000});
    ASSERT_NE(device, nullptr);
    // Both extremes of the range are included, since any scaling or clipping at the default volume
    // would alter them.
    const auto block = Samples16({1, -1, 32767, -32768, 1000});
    ASSERT_TRUE(device->Queue(block.data(), static_cast<uint32_t>(block.size())));
    EXPECT_FALSE(device->Queue(nullptr, 4));
    EXPECT_FALSE(device->Queue(block.data(), 0));
    auto out = fake->LastOutput();
    EXPECT_TRUE(out->Paused()) << "devices open paused";
    EXPECT_EQ(out->Play(100), 0u) << "a paused device plays nothing";
    ASSERT_TRUE(device->Resume());
    // Asking for 100 bytes yields just the 10 that are queued.
    EXPECT_EQ(out->Play(100), block.size());
    EXPECT_EQ(out->Played(), block);
}

// The low 16 bits of the volume scale the left channel and the high 16 bits the right. In the last
// case the left is 0xFFFF and keeps 1000, while the right is 0x3FFF, so 1000 * 16383 / 65535 is
// just under 250 and is cut to 249.
TEST(AudioOutput, VolumeScalesEachChannel) {
    struct Case {
        uint16_t channels;
        uint32_t volume;
        std::vector<int16_t> in, out;
    };
    const Case cases[] = {
        {1, 0x00000000u, {1000, -1000}, {0, 0}},
        {1, 0xFFFF8000u, {32767, -32768}, {16383, -16384}},  // mono follows the left
        {2, 0xFFFF0000u, {1000, 1000, -2000, -2000}, {0, 1000, 0, -2000}},
        {2, 0x3FFFFFFFu, {1000, 1000}, {1000, 249}},
    };
    for (const Case& c : cases) {
        // A fresh backend for each case keeps Played free of bytes from the case before.
        ScopedFakeBackend fake;
        auto device = OpenDefaultOutput(PcmFormat{c.channels, 16, 8000});
        device->SetVolume(c.volume);
        EXPECT_EQ(device->Volume(), c.volume);
        const auto block = Samples16(c.in);
        ASSERT_TRUE(device->Queue(block.data(), static_cast<uint32_t>(block.size())));
        device->Resume();
        fake->LastOutput()->Play(1000);
        EXPECT_EQ(AsSamples16(fake->LastOutput()->Played()), c.out) << c.volume;
    }
}

// Unsigned 8-bit silence is 128, so scaling applies to the distance from it. At half volume 255 is
// 127 above, which becomes 63 and gives 191; 0 is 128 below, which becomes 64 below and gives 64.
TEST(AudioOutput, VolumeScalesUnsignedEightBitAroundTheMiddle) {
    ScopedFakeBackend fake;
    auto device = OpenDefaultOutput(PcmFormat{1, 8, 8000});
    device->SetVolume(0x00008000u);
    const std::vector<uint8_t> block = {128, 255, 0, 192};
    device->Queue(block.data(), 4);
    device->Resume();
    fake->LastOutput()->Play(4);
    EXPECT_EQ(fake->LastOutput()->Played(), (std::vector<uint8_t>{128, 191, 64, 160}));
}

TEST(AudioOutput, ResetDropsQueuedBytes) {
    ScopedFakeBackend fake;
    auto device = OpenDefaultOutput(PcmFormat{});
    const std::vector<uint8_t> block(100, 7);
    device->Queue(block.data(), 100);
    EXPECT_EQ(device->PendingBytes(), 100u);
    device->Reset();
    EXPECT_EQ(device->PendingBytes(), 0u);
    EXPECT_EQ(fake->LastOutput()->Discarded(), 100u);
    device.reset();
    // The fake's record of the output can still be read after the device is destroyed.
    EXPECT_TRUE(fake->LastOutput()->Closed());
}

TEST(AudioCapture, FakeDeliversWholeFramesWhileStarted) {
    ScopedFakeBackend fake;
    auto device = OpenDefaultCapture(PcmFormat{});
    ASSERT_NE(device, nullptr);
    auto state = fake->LastCapture();
    const std::vector<uint8_t> bytes(500, 3);
    state->Feed(bytes.data(), 500);
    uint8_t frame[320];
    EXPECT_FALSE(device->ReadFrame(frame, 320)) << "nothing is recorded before start";
    ASSERT_TRUE(device->Start());
    state->Feed(bytes.data(), 500);
    EXPECT_TRUE(device->ReadFrame(frame, 320));
    // Had the 500 bytes fed before Start been kept, 680 would remain here and this read would
    // succeed.
    EXPECT_FALSE(device->ReadFrame(frame, 320)) << "only 180 bytes left";
    device->Stop();
    EXPECT_FALSE(state->Started());
}

TEST(AudioBackend, FailingOpensGiveNoDevice) {
    ScopedFakeBackend fake;
    fake->FailOutputOpens(true);
    fake->FailCaptureOpens(true);
    EXPECT_EQ(OpenDefaultOutput(PcmFormat{}), nullptr);
    EXPECT_EQ(OpenDefaultCapture(PcmFormat{}), nullptr);
}

}  // namespace
}  // namespace platform::audio
