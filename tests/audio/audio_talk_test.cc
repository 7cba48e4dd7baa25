// Talk capture from a fake device and from SDL's disk input: frame sizes by
// codec, encoded payloads, time stamps that advance by each frame's
// duration, MPEG-TS wrapping, and the start and stop contract.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/audio/fake_backend.h"
#include "platform/base/clock.h"
#include "player/audio/g711.h"
#include "player/audio/talk_capture.h"
#include "player/engine/input_frame_info.h"
#include "tests/audio/audio_test_util.h"

namespace {

using audio_test::Bytes;
using platform::audio::ScopedFakeBackend;

// The payload is copied while the callback runs, so a test can examine it after the capture has
// moved on or stopped.
struct Captured {
    Bytes data;
    int codec, mediaType, kind, frameNumber;
    int64_t timestamp;
};

// Gathers frames under lock_, so a test can wait on its own thread while the capture delivers. The
// tests declare it before the TalkCapture: locals are destroyed in reverse order, so a capture
// that is still running ends before the listener it points to.
class Collector : public IAudioListener {
public:
    void onAudioFrame(const InputFrameInfo& f) override {
        std::lock_guard<std::mutex> hold(lock_);
        frames_.push_back({Bytes(f.getData(), f.getData() + f.getDataLength()), f.getCodecType(),
                           f.getMediaType(), f.getKind(), f.getFrameNumber(), f.getTimestamp()});
        arrived_.notify_all();
    }
    // The first n frames; fails the test instead of hanging.
    std::vector<Captured> WaitFor(size_t n) {
        // The returned list is a copy and may hold more than n frames. After a timeout of 20 s the
        // EXPECT records a failure but does not leave the function, so the list then comes back
        // shorter than n.
        std::unique_lock<std::mutex> hold(lock_);
        EXPECT_TRUE(
            arrived_.wait_for(hold, std::chrono::seconds(20), [&] { return frames_.size() >= n; }))
            << frames_.size() << " of " << n << " frames";
        return frames_;
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Captured> frames_;
};

// What one codec should do with a frame: the PCM bytes it takes in, the bytes it gives out and the
// microseconds it lasts.
struct CodecCase {
    int codec;
    uint32_t frameBytes;
    size_t encodedBytes;
    int64_t stepMicros;
};

// GoogleTest finds this by argument lookup and uses it to name the case in messages; without it
// the struct would be printed as raw bytes.
void PrintTo(const CodecCase& c, std::ostream* os) {
    *os << "codec " << c.codec;
}

class TalkCaptureCodecTest : public ::testing::TestWithParam<CodecCase> {};

TEST_P(TalkCaptureCodecTest, FramesAreEncodedAndStampedByTheirDuration) {
    const CodecCase& c = GetParam();
    ScopedFakeBackend fake;
    // The clock stands still during the test, so time stamps can advance only by the durations of
    // the frames.
    platform::ManualClock clock(5'000'000);
    platform::InstallClock(&clock);
    Collector listener;
    TalkCapture capture;
    capture.setListener(&listener);
    capture.setCodec(c.codec);
    ASSERT_EQ(capture.start(), 0);
    auto device = fake->LastCapture();
    EXPECT_EQ(device->Format(), (platform::audio::PcmFormat{1, 16, 8000}));
    // 1,280 samples make 2,560 bytes, enough for four frames of the largest case (4 * 640).
    const Bytes pcm = audio_test::ToBytes(audio_test::VoicedSignal(4 * 320));
    device->Feed(pcm.data(), 4 * c.frameBytes);
    const auto frames = listener.WaitFor(4);
    // The capture stops before its clock is taken away, and both happen before the size check,
    // which may leave the test early.
    capture.stop();
    platform::InstallClock(nullptr);
    ASSERT_EQ(frames.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(frames[i].codec, c.codec);
        EXPECT_EQ(frames[i].mediaType, 2);
        EXPECT_EQ(frames[i].kind, 1);
        EXPECT_EQ(frames[i].frameNumber, i + 1);
        EXPECT_EQ(frames[i].data.size(), c.encodedBytes);
        // For codec 101 the four stamps are 5,000,000, 5,030,000, 5,060,000 and 5,090,000: the
        // first frame carries the clock's time itself.
        EXPECT_EQ(frames[i].timestamp, 5'000'000 + i * c.stepMicros) << i;
    }
    // A-law codes each sample by itself, so this payload can be compared byte for byte; the other
    // two cases are checked by size only.
    if (c.codec == 102) {
        for (size_t i = 0; i < 160; ++i) {
            // Joins the bytes low byte first. The cast restores the sign: 0xFF 0xFF gives 65,535,
            // which becomes -1.
            const int16_t s = static_cast<int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
            ASSERT_EQ(frames[0].data[i], encodeAlawSample(s)) << i;
        }
    }
}

// The numbers follow from 16-bit mono at 8,000 Hz. For 102, 320 bytes are 160 samples, or 20 ms,
// and A-law makes one byte of each sample; 480 bytes last 30 ms and 640 bytes 40 ms.
INSTANTIATE_TEST_SUITE_P(Codecs, TalkCaptureCodecTest,
                         ::testing::Values(CodecCase{102, 320, 160, 20000},
                                           CodecCase{101, 480, 24, 30000},
                                           CodecCase{107, 640, 36, 40000}),
                         [](const auto& info) { return std::to_string(info.param.codec); });

// No manual clock here: real time passes between the two sessions, yet the second frame must be
// stamped exactly 20,000 microseconds after the first.
TEST(TalkCapture, StampsAndNumbersContinueAcrossRestarts) {
    ScopedFakeBackend fake;
    Collector listener;
    TalkCapture capture;
    capture.setListener(&listener);
    capture.setCodec(103);
    const Bytes pcm(640, 0);
    ASSERT_EQ(capture.start(), 0);
    fake->LastCapture()->Feed(pcm.data(), 320);
    // Waiting before stop() makes sure the first frame was delivered, so the frame of the second
    // session is number 2.
    listener.WaitFor(1);
    capture.stop();
    EXPECT_TRUE(fake->LastCapture()->Closed());
    ASSERT_EQ(capture.start(), 0);
    // The device is asked for again because stop() closed the one used before.
    fake->LastCapture()->Feed(pcm.data(), 320);
    const auto frames = listener.WaitFor(2);
    EXPECT_EQ(frames[1].frameNumber, 2);
    EXPECT_EQ(frames[1].timestamp, frames[0].timestamp + 20000);
}

TEST(TalkCapture, TransportStreamOutput) {
    ScopedFakeBackend fake;
    platform::ManualClock clock(2'000'000);
    platform::InstallClock(&clock);
    Collector listener;
    TalkCapture capture;
    capture.setListener(&listener);
    capture.setCodec(102);
    capture.setOutputMode(2);
    ASSERT_EQ(capture.start(), 0);
    const Bytes pcm(640, 0);
    fake->LastCapture()->Feed(pcm.data(), 640);
    const auto frames = listener.WaitFor(2);
    capture.stop();
    platform::InstallClock(nullptr);
    for (int i = 0; i < 2; ++i) {
        const Bytes& ts = frames[i].data;
        // At least three packets of 188 bytes: the PAT, the PMT and one or more for the audio.
        // Both tables are expected in every frame's output, not just in the first.
        ASSERT_GE(ts.size(), 3u * 188);
        EXPECT_EQ(ts.size() % 188, 0u);
        EXPECT_EQ(frames[i].kind, 2);
        EXPECT_EQ(ts[0], 0x47);
        // The PID has 13 bits: the low five of the second byte, then the whole third byte. The
        // mask removes the flag bits above them.
        EXPECT_EQ(((ts[1] & 0x1F) << 8) | ts[2], 0) << "PAT first";
        EXPECT_EQ(ts[188], 0x47);
        EXPECT_EQ(((ts[189] & 0x1F) << 8) | ts[190], 0x1000) << "then the PMT";
    }
    // The clock's 2,000,000 microseconds become 180,000 ticks. The next frame is 20,000
    // microseconds later, and 20,000 * 90 / 1,000 = 1,800.
    EXPECT_EQ(frames[0].timestamp, 2 * 90000);
    EXPECT_EQ(frames[1].timestamp, 2 * 90000 + 1800) << "20 ms in 90 kHz units";
}

// A start that fails must leave the capture stopped, so that the next one can succeed once the
// codec or the device is there. A start while running is refused with a code of its own, and a
// second stop() does nothing.
TEST(TalkCapture, StartAndStopContract) {
    ScopedFakeBackend fake;
    TalkCapture capture;
    capture.setCodec(104);
    EXPECT_EQ(capture.start(), -653) << "no codec for 104";
    capture.setCodec(102);
    fake->FailCaptureOpens(true);
    EXPECT_EQ(capture.start(), -653) << "no capture device";
    fake->FailCaptureOpens(false);
    ASSERT_EQ(capture.start(), 0);
    EXPECT_EQ(capture.start(), -61);
    capture.stop();
    capture.stop();
    ASSERT_EQ(capture.start(), 0);
    // Destruction stops a running capture.
}

// Frames recorded through SDL's disk driver come back encoded, in order.
TEST(TalkCaptureSdl, DiskInputIsCapturedInFrames) {
    audio_test::TempDir dir;
    // One second of sound; the longest case needs 10 * 320 = 3,200 samples, so the file outlasts
    // the checks.
    const auto samples = audio_test::VoicedSignal(8000);
    audio_test::WriteFile(dir.file("in.raw"), audio_test::ToBytes(samples));
    // SDL reads these variables when it opens its audio driver and device, so they are set before
    // the first start(). The delay of 1 ms lets the disk driver deliver faster than real time.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    setenv("SDL_DISKAUDIOFILEIN", dir.file("in.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", dir.file("out.raw").c_str(), 1);
    for (const CodecCase& c : {CodecCase{102, 320, 160, 20000}, CodecCase{101, 480, 24, 30000},
                               CodecCase{107, 640, 36, 40000}}) {
        Collector listener;
        TalkCapture capture;
        capture.setListener(&listener);
        capture.setCodec(c.codec);
        ASSERT_EQ(capture.start(), 0) << c.codec;
        const auto frames = listener.WaitFor(10);
        capture.stop();
        ASSERT_GE(frames.size(), 10u);
        // Only differences between neighbours are checked, because the first stamp comes from the
        // real clock.
        for (size_t i = 1; i < 10; ++i) {
            EXPECT_EQ(frames[i].timestamp - frames[i - 1].timestamp, c.stepMicros) << c.codec;
            EXPECT_EQ(frames[i].data.size(), c.encodedBytes) << c.codec;
        }
        // Equality with the first 160 samples of the file shows that nothing is lost or added at
        // the start of a capture.
        if (c.codec == 102) {
            for (size_t i = 0; i < 160; ++i) {
                ASSERT_EQ(frames[0].data[i], encodeAlawSample(samples[i])) << i;
            }
        }
    }
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
