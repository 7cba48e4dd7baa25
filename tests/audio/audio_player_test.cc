// The audio player on fake devices: decoding as frames arrive, gathering into
// blocks, codec changes, format changes, pause and volume; and once end to
// end through SDL's disk driver.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/fake_backend.h"
#include "platform/base/clock.h"
#include "platform/base/debug_output.h"
#include "player/audio/aac_codec.h"
#include "player/audio/audio_player.h"
#include "player/audio/g711.h"
#include "player/engine/audio_format_info.h"
#include "player/engine/media_frame.h"
#include "tests/audio/audio_test_util.h"

namespace {

using audio_test::Bytes;
using platform::audio::ScopedFakeBackend;

// Wraps the bytes in an audio frame (media type 2) as a stream would announce it. The frame refers
// to the caller's bytes without copying them, so they must live until the call returns. A rate or
// bit count of 0 announces nothing.
int Input(IAudioPlayer& player, int codec, const Bytes& data, int rate = 8000, int bits = 16) {
    MediaFrame frame;
    frame.setMediaType(2).setCodecType(codec).setRate(rate).setBitsPerSample(bits);
    frame.setDataRef(data.data(), static_cast<uint32_t>(data.size()));
    return player.inputFrame(&frame);
}

// Because 3 and 256 share no factor, the 160 codes of a frame all differ, and another seed gives
// another sequence. Frames that are lost, repeated or out of order therefore change the PCM.
Bytes AlawFrame(uint8_t seed) {
    Bytes frame(160);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<uint8_t>(seed + i * 3);
    }
    return frame;
}

// Builds the expected PCM straight from the sample function, without the codec or the player; 160
// codes give 320 bytes.
Bytes DecodedAlaw(const Bytes& codes) {
    std::vector<int16_t> samples;
    for (uint8_t c : codes) {
        samples.push_back(decodeAlawSample(c));
    }
    return audio_test::ToBytes(samples);
}

// The ADTS frames of a stream, one by one.
std::vector<Bytes> AdtsFrames(const Bytes& stream) {
    std::vector<Bytes> frames;
    int32_t at = 0;
    int32_t offset = 0;
    int32_t size = 0;
    // The offset found is relative to the place where the search began, so both it and the size
    // are added to move on. Octets before a frame are skipped, and the loop ends when no further
    // frame is found.
    while (AacCodec::findAdtsFrame(stream.data() + at, static_cast<int32_t>(stream.size()) - at,
                                   &offset, &size)) {
        frames.emplace_back(stream.begin() + at + offset, stream.begin() + at + offset + size);
        at += offset + size;
    }
    return frames;
}

TEST(AudioPlayer, GathersDecodedPcmIntoBlocks) {
    ScopedFakeBackend fake;
    AudioPlayer player;
    EXPECT_EQ(Input(player, 102, AlawFrame(0)), 0) << "ignored while not open";
    ASSERT_EQ(player.open(), 0);
    ASSERT_EQ(player.resume(), 0);
    auto device = fake->LastOutput();
    Bytes codes;
    for (uint8_t i = 0; i < 15; ++i) {  // 15 × 320 bytes: not yet over 5,000
        const Bytes frame = AlawFrame(i);
        codes.insert(codes.end(), frame.begin(), frame.end());
        ASSERT_EQ(Input(player, 102, frame), 0);
    }
    EXPECT_EQ(device->Pending(), 0u);
    EXPECT_FALSE(player.isEmpty());
    const Bytes last = AlawFrame(15);
    codes.insert(codes.end(), last.begin(), last.end());
    // The sixteenth frame brings the total to 5120 bytes, over the limit of 5,000, and the whole
    // lot goes to the device as one block. isEmpty is then true although the device has played
    // nothing yet: it tells about the gathered bytes, not the device's queue.
    ASSERT_EQ(Input(player, 102, last), 0);
    EXPECT_TRUE(player.isEmpty());
    EXPECT_FALSE(player.isFull());
    // The request is far larger than what is queued; the result is the number of bytes really
    // played.
    EXPECT_EQ(device->Play(1 << 20), 16u * 320);
    EXPECT_EQ(device->Played(), DecodedAlaw(codes));
}

TEST(AudioPlayer, OpenFailsWithoutADevice) {
    ScopedFakeBackend fake;
    fake->FailOutputOpens(true);
    AudioPlayer player;
    EXPECT_EQ(player.open(), -655);
    // Frames for a player that isn't open are dropped and reported as success, so 0 here doesn't
    // mean that anything was decoded.
    EXPECT_EQ(Input(player, 102, AlawFrame(0)), 0) << "still closed";
}

TEST(AudioPlayer, CodecChangesAndUnknownCodes) {
    ScopedFakeBackend fake;
    AudioPlayer player;
    ASSERT_EQ(player.open(), 0);
    EXPECT_EQ(player.inputFrame(nullptr), -54);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Input(player, 104, AlawFrame(0)), -54);
    EXPECT_EQ(Input(player, 104, AlawFrame(0)), -54);
    EXPECT_EQ(Input(player, 103, AlawFrame(0)), 0);
    // The message appears once per change of code, not once per frame: the second 104 prints
    // nothing. Even a code without a codec is remembered, although its frames fail with -54.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Now EncoderType:104\nNow EncoderType:103\n");
    // The first octet announces a 24-octet frame, but only two octets are given.
    EXPECT_EQ(Input(player, 101, Bytes{0x00, 0x01}), -1) << "a cut G.723.1 frame";
}

// A G.711 payload longer than the 102,400-byte decode buffer can hold is
// refused instead of overrunning it.
TEST(AudioPlayer, OversizedPayloadIsRefused) {
    ScopedFakeBackend fake;
    AudioPlayer player;
    ASSERT_EQ(player.open(), 0);
    // Each code becomes two bytes, so 51201 codes would need 102,402 bytes, and 51200 fill the
    // buffer exactly.
    EXPECT_EQ(Input(player, 102, Bytes(51201, 0xD5)), -1);
    EXPECT_EQ(Input(player, 102, Bytes(51200, 0xD5)), 0);
    // The accepted payload is over the gathering limit by itself and goes out at once. The exact
    // count also shows that the refused one left nothing behind.
    EXPECT_EQ(fake->LastOutput()->Pending(), 102400u);
}

TEST(AudioPlayer, AnnouncedRateChangeReopensTheDevice) {
    ScopedFakeBackend fake;
    AudioPlayer player;
    ASSERT_EQ(player.open(), 0);
    std::vector<std::string> traces;
    // The sink refers to the local vector, so it has to be removed again before the vector goes
    // out of scope.
    platform::SetDebugSink([&](std::string_view text) { traces.emplace_back(text); });
    // Only this frame differs from the current format. The second announces the same 16000 and the
    // third nothing, so one trace and one further device are expected.
    ASSERT_EQ(Input(player, 102, AlawFrame(0), 16000), 0);
    ASSERT_EQ(Input(player, 102, AlawFrame(1), 16000), 0);
    ASSERT_EQ(Input(player, 102, AlawFrame(2), 0), 0) << "no rate announced: kept";
    platform::SetDebugSink({});
    EXPECT_EQ(std::count(traces.begin(), traces.end(), "BitPerSample changed\r\n"), 1);
    ASSERT_EQ(fake->Outputs().size(), 2u);
    EXPECT_EQ(fake->LastOutput()->Format().samples_per_sec, 16000u);
    // The three frames make only 960 bytes, below the size of a block, so the new device has been
    // given nothing to play.
    EXPECT_TRUE(fake->LastOutput()->Paused()) << "until the next block";
}

// AAC frames whose header announces another rate and bits than the decoder
// gives are decoded by one decoder for the whole stream: the PCM equals one
// straight decode of the stream.
TEST(AudioPlayer, AacStreamKeepsOneDecoder) {
    const Bytes stream = audio_test::Fixture("stereo44k.aac");
    AacCodec reference;
    Bytes expected(1 << 20);
    int32_t n = static_cast<int32_t>(expected.size());
    ASSERT_TRUE(
        reference.decode(stream.data(), static_cast<int32_t>(stream.size()), expected.data(), &n));
    ScopedFakeBackend fake;
    AudioPlayer player;
    ASSERT_EQ(player.open(), 0);
    const auto frames = AdtsFrames(stream);
    for (const Bytes& frame : frames) {
        // The frames announce 8000 and no bit count, although the stream is 44100 stereo. The
        // device has to follow what the decoder gives, and the mismatch must not restart the
        // decoder for each frame.
        ASSERT_EQ(Input(player, 110, frame, 8000, 0), 0);
    }
    // The output is looked up only after feeding, since a change of format opens another device.
    auto device = fake->LastOutput();
    EXPECT_EQ(device->Format(), (platform::audio::PcmFormat{2, 16, 44100}));
    device->Play(1 << 20);
    const Bytes played = device->Played();
    ASSERT_GT(played.size(), 0u);
    // The last bytes may still be gathered and not yet played, so what was played is compared with
    // the start of the expected PCM and not with all of it.
    EXPECT_TRUE(std::equal(played.begin(), played.end(), expected.begin()));
}

// A change in what the stream announces does restart the decoder: a fresh
// decoder gives no PCM for its first frame.
TEST(AudioPlayer, AnnouncementChangeRestartsTheDecoder) {
    const auto frames = AdtsFrames(audio_test::Fixture("stereo44k.aac"));
    ScopedFakeBackend fake;
    AudioPlayer player;
    ASSERT_EQ(player.open(), 0);
    ASSERT_EQ(Input(player, 110, frames[0], 8000, 0), 0);
    EXPECT_TRUE(player.isEmpty()) << "the first frame primes the decoder";
    ASSERT_EQ(Input(player, 110, frames[1], 8000, 0), 0);
    EXPECT_FALSE(player.isEmpty());
    // Pausing drops the gathered bytes, so the next isEmpty depends only on what the following
    // frame yields: PCM from a decoder already running, nothing from a new one.
    player.pause();
    ASSERT_EQ(Input(player, 110, frames[2], 8000, 0), 0);
    EXPECT_FALSE(player.isEmpty()) << "the same announcement keeps the decoder";
    player.pause();
    // 48000 and 16 replace the announced 8000 and 0, though the stream itself goes on unchanged.
    ASSERT_EQ(Input(player, 110, frames[3], 48000, 16), 0);
    EXPECT_TRUE(player.isEmpty()) << "a new announcement primes a new decoder";
}

TEST(AudioPlayer, PauseDropsWhatIsQueuedAndResumePlaysNewFrames) {
    ScopedFakeBackend fake;
    AudioPlayer player;
    ASSERT_EQ(player.open(), 0);
    // Of the 20 frames, 16 go to the device as a block of 5120 bytes and 4 stay gathered (1280
    // bytes). Pause has to drop both parts.
    for (uint8_t i = 0; i < 20; ++i) {
        Input(player, 102, AlawFrame(i));
    }
    auto device = fake->LastOutput();
    EXPECT_GT(device->Pending(), 0u);
    EXPECT_FALSE(player.isEmpty());
    EXPECT_EQ(player.pause(), 0);
    EXPECT_EQ(device->Pending(), 0u);
    EXPECT_TRUE(player.isEmpty());
    EXPECT_EQ(player.resume(), 0);
    Bytes codes;
    // Sixteen frames make exactly one block, so none is held back. Their seeds, 100 to 115, don't
    // occur among the earlier ones, so anything left over from before the pause would spoil the
    // comparison.
    for (uint8_t i = 100; i < 116; ++i) {
        const Bytes frame = AlawFrame(i);
        codes.insert(codes.end(), frame.begin(), frame.end());
        Input(player, 102, frame);
    }
    device->Play(1 << 20);
    EXPECT_EQ(device->Played(), DecodedAlaw(codes));
    EXPECT_EQ(player.stop(), 0);
    player.close();
    EXPECT_TRUE(device->Closed());
}

TEST(AudioPlayer, VolumeOnlyWhileOpen) {
    ScopedFakeBackend fake;
    AudioPlayer player;
    // A value no volume call here would give, so an unwanted write shows.
    int volume = -7;
    EXPECT_EQ(player.getVolume(&volume), 0);
    EXPECT_EQ(volume, -7) << "untouched while not open";
    ASSERT_EQ(player.open(), 0);
    EXPECT_EQ(player.setVolume(50), 0);
    EXPECT_EQ(player.getVolume(&volume), 0);
    EXPECT_EQ(volume, 50);
    EXPECT_EQ(fake->LastOutput()->Format().channels, 1);
}

TEST(AudioPlayer, FormatSetBeforeOpenIsUsed) {
    ScopedFakeBackend fake;
    AudioPlayer player;
    AudioFormatInfo format;
    format.setChannels(2).setSamplesPerSec(22050).setBitsPerSample(16);
    player.setAudioFormat(&format);
    // A null format is ignored and the one set before it stays in force.
    player.setAudioFormat(nullptr);
    ASSERT_EQ(player.open(), 0);
    EXPECT_EQ(fake->LastOutput()->Format(), (platform::audio::PcmFormat{2, 16, 22050}));
}

// How many of the blocks, one after another, the output holds in order. A
// device that ran dry between two blocks plays silence there.
size_t BlocksInOrder(const Bytes& out, const Bytes& expected, size_t block) {
    // Each search starts where the last match ended, so the blocks must come in order and without
    // overlap, while other bytes may lie between them. Counting stops at the first block not
    // found: with blocks 1 and 3 present but 2 missing, the result is 1. An incomplete block at
    // the end of the expected data is left out.
    size_t found = 0;
    auto from = out.begin();
    for (size_t at = 0; at + block <= expected.size(); at += block, ++found) {
        const auto first = expected.begin() + static_cast<std::ptrdiff_t>(at);
        from = std::search(from, out.end(), first, first + static_cast<std::ptrdiff_t>(block));
        if (from == out.end()) {
            break;
        }
        from += static_cast<std::ptrdiff_t>(block);
    }
    return found;
}

// End to end: the G.723.1 fixture, frame by frame, comes out of SDL's disk
// driver as ffmpeg decodes it.
TEST(AudioPlayerSdl, DecodedFixtureReachesTheDevice) {
    audio_test::TempDir dir;
    // SDL picks its driver from the environment when audio is initialised, so both variables must
    // be set before the player opens.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", dir.file("out.raw").c_str(), 1);
    const Bytes frames = audio_test::Fixture("speech8k.g7231");
    audio_test::WriteFile(dir.file("in.g7231"), frames);
    const Bytes reference = audio_test::FfmpegDecode(dir.file("in.g7231"), 1, "g723_1");
    {
        AudioPlayer player;
        ASSERT_EQ(player.open(), 0);
        for (size_t at = 0; at + 24 <= frames.size(); at += 24) {
            ASSERT_EQ(Input(player, 101, Bytes(frames.begin() + at, frames.begin() + at + 24)), 0);
        }
        // 34 frames: three blocks of 11 frames went out, one frame is gathered.
        constexpr size_t kBlock = 11 * 480;
        // Ten frames make 4800 bytes, not yet over 5,000; the eleventh makes 5280 and sends the
        // block. The 33 frames sent give 3 × 5280 = 15840 bytes, and the PCM of the last frame is
        // left out of the comparison.
        const Bytes expected(reference.begin(), reference.begin() + 3 * kBlock);
        // SDL's disk driver writes in real time; under load it falls behind, so
        // the bound is only a guard against waiting forever.
        const uint64_t deadline = platform::MonotonicMicros() + 120'000'000;
        Bytes out;
        size_t found = 0;
        // The player stays open during the polling, because the device has to keep running for the
        // file to grow. The file is read again in full each time, since a block may have been only
        // partly written at the last look.
        while (found < 3 && platform::MonotonicMicros() < deadline) {
            platform::SleepMs(20);
            out = audio_test::ReadFile(dir.file("out.raw"));
            found = BlocksInOrder(out, expected, kBlock);
        }
        EXPECT_EQ(found, 3u) << out.size() << " bytes played";
    }
    // The setting belongs to the whole process, so later tests would otherwise open the disk
    // driver too.
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
