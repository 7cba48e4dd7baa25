// WaveOutWriter on a fake device whose playing the test drives: the paused
// open, the 60-block ring, reset, pause and restart, volume and format.
#include <gtest/gtest.h>

#include <vector>

#include "platform/audio/fake_backend.h"
#include "player/audio/wave_out_writer.h"

namespace {

using platform::audio::ScopedFakeBackend;

const std::vector<uint8_t> kBlock(1000, 0x11);

int Write(WaveOutWriter& writer, const std::vector<uint8_t>& block = kBlock) {
    return writer.write(block.data(), static_cast<int32_t>(block.size()));
}

// The fake backend is declared before the writer here and in the other tests, so it is in place
// when the writer opens a device and still there when the writer is destroyed.
TEST(WaveOutWriter, OpensPausedAndTheFirstBlockStartsIt) {
    ScopedFakeBackend fake;
    WaveOutWriter writer;
    EXPECT_EQ(Write(writer), WaveOutWriter::kNoDevice);
    ASSERT_EQ(writer.open(), 0);
    ASSERT_EQ(writer.open(), 0) << "an open writer stays as it is";
    ASSERT_EQ(fake->Outputs().size(), 1u);
    auto device = fake->LastOutput();
    EXPECT_EQ(device->Format(), (platform::audio::PcmFormat{1, 16, 8000}));
    EXPECT_TRUE(device->Paused());
    EXPECT_TRUE(writer.isPaused());
    ASSERT_EQ(Write(writer), 0);
    EXPECT_FALSE(device->Paused());
    // The device is asked for 5,000 bytes but has only the one block of 1,000 queued.
    EXPECT_EQ(device->Play(5000), 1000u);
    EXPECT_EQ(device->Played(), kBlock);
    // A null pointer or a length of zero is refused with the same code as a missing device, even
    // though one is open.
    EXPECT_EQ(writer.write(nullptr, 10), WaveOutWriter::kNoDevice);
    EXPECT_EQ(writer.write(kBlock.data(), 0), WaveOutWriter::kNoDevice);
}

// A place in the ring becomes free only when its block has been played to the last byte: 999 of
// 1,000 are not enough. The final byte frees exactly one place, so one write succeeds and the next
// is refused.
TEST(WaveOutWriter, SixtyBlocksWaitAtMost) {
    ScopedFakeBackend fake;
    WaveOutWriter writer;
    ASSERT_EQ(writer.open(), 0);
    for (int i = 0; i < WaveOutWriter::kHeaderCount; ++i) {
        ASSERT_EQ(Write(writer), 0) << i;
    }
    EXPECT_EQ(Write(writer), WaveOutWriter::kRingFull) << "the oldest block still plays";
    auto device = fake->LastOutput();
    device->Play(999);
    EXPECT_EQ(Write(writer), WaveOutWriter::kRingFull) << "one byte of the oldest is left";
    device->Play(1);
    EXPECT_EQ(Write(writer), 0);
    EXPECT_EQ(Write(writer), WaveOutWriter::kRingFull);
    EXPECT_EQ(device->Pending(), 60u * 1000);
}

TEST(WaveOutWriter, ResetDropsTheQueueAndFreesTheRing) {
    ScopedFakeBackend fake;
    WaveOutWriter writer;
    ASSERT_EQ(writer.open(), 0);
    for (int i = 0; i < WaveOutWriter::kHeaderCount; ++i) {
        Write(writer);
    }
    writer.reset();
    auto device = fake->LastOutput();
    EXPECT_EQ(device->Pending(), 0u);
    // Nothing was played before the reset, so all 60 blocks count as discarded, and the device
    // stays open for new ones.
    EXPECT_EQ(device->Discarded(), 60u * 1000);
    EXPECT_FALSE(device->Closed());
    const std::vector<uint8_t> fresh(10, 0x22);
    EXPECT_EQ(Write(writer, fresh), 0);
    // Asking for 100 bytes yields just the 10 fresh ones, which proves that no old block was left
    // in front of them.
    device->Play(100);
    EXPECT_EQ(device->Played(), fresh) << "only blocks written after the reset play";
}

TEST(WaveOutWriter, PauseAndRestart) {
    ScopedFakeBackend fake;
    WaveOutWriter writer;
    EXPECT_EQ(writer.pause(), -1) << "no device";
    ASSERT_EQ(writer.open(), 0);
    Write(writer);
    ASSERT_EQ(writer.pause(), 0);
    auto device = fake->LastOutput();
    EXPECT_TRUE(device->Paused());
    // A paused device takes nothing from its queue; the block stays and is played after the
    // restart below.
    EXPECT_EQ(device->Play(100), 0u);
    // When the device refuses to resume, the writer must go on reporting itself paused, so that a
    // later restart() can be tried again.
    device->FailPauseResume(true);
    EXPECT_EQ(writer.restart(), -1);
    EXPECT_TRUE(writer.isPaused());
    device->FailPauseResume(false);
    EXPECT_EQ(writer.restart(), 0);
    EXPECT_FALSE(device->Paused());
    EXPECT_EQ(device->Play(100), 100u);
}

TEST(WaveOutWriter, VolumeInHundredSteps) {
    ScopedFakeBackend fake;
    WaveOutWriter writer;
    // Without a device the volume reads 0, the same number as a silenced one.
    EXPECT_EQ(writer.getVolume(), 0) << "no device";
    ASSERT_EQ(writer.open(), 0);
    EXPECT_EQ(writer.getVolume(), 100) << "a device at 65,535";
    writer.setVolume(50);
    EXPECT_EQ(writer.getVolume(), 50);
    // The sample is stored low byte first: 0x2710 is 10,000.
    const std::vector<uint8_t> block = {0x10, 0x27};  // 10,000
    writer.write(block.data(), 2);
    auto device = fake->LastOutput();
    device->Play(2);
    const auto played = device->Played();
    // Volume 50 reaches the device as 32,750, which is 50 steps of 655 on a scale of 65,535. The
    // sample therefore comes out as 4,997, slightly less than half.
    EXPECT_EQ(played[0] | played[1] << 8, 10000 * 32750 / 65535);
    // Values outside 0 to 100 are clamped to the nearer end.
    writer.setVolume(250);
    EXPECT_EQ(writer.getVolume(), 100);
    writer.setVolume(-5);
    EXPECT_EQ(writer.getVolume(), 0);
}

TEST(WaveOutWriter, FormatChangeReopensPaused) {
    ScopedFakeBackend fake;
    WaveOutWriter writer;
    ASSERT_EQ(writer.open(), 0);
    writer.setVolume(30);
    Write(writer);
    // This is the format the writer opened with, so neither the device nor its queue is disturbed.
    writer.setFormat(1, 16, 8000);
    EXPECT_EQ(fake->Outputs().size(), 1u) << "the same format keeps the device";
    writer.setFormat(2, 16, 44100);
    ASSERT_EQ(fake->Outputs().size(), 2u);
    EXPECT_TRUE(fake->Outputs()[0]->Closed());
    auto device = fake->LastOutput();
    EXPECT_EQ(device->Format(), (platform::audio::PcmFormat{2, 16, 44100}));
    // The new device waits for a first block, just as after open().
    EXPECT_TRUE(device->Paused());
    EXPECT_EQ(writer.getVolume(), 30) << "the volume carries over";
    // The old device is not kept when the new format cannot be opened: the writer ends up closed,
    // which shows in isOpen() and in the refused write.
    fake->FailOutputOpens(true);
    writer.setFormat(1, 16, 16000);
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(Write(writer), WaveOutWriter::kNoDevice);
}

TEST(WaveOutWriter, CloseDropsTheQueue) {
    ScopedFakeBackend fake;
    {
        // The inner scope destroys the writer while the fake backend lives on, so the device can
        // still be examined afterwards.
        WaveOutWriter writer;
        EXPECT_EQ(writer.open(), 0);
        Write(writer);
        writer.close();
        EXPECT_FALSE(writer.isOpen());
        // The block was never played, so close() discards all its 1,000 bytes. A closed writer can
        // be opened again.
        EXPECT_EQ(fake->LastOutput()->Discarded(), 1000u);
        EXPECT_EQ(writer.open(), 0);
    }
    EXPECT_TRUE(fake->LastOutput()->Closed()) << "destruction closes";
    fake->FailOutputOpens(true);
    WaveOutWriter failing;
    EXPECT_EQ(failing.open(), WaveOutWriter::kNoDevice);
}

}  // namespace
