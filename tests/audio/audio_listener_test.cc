// The audio listener hands every record on to the user's callback with the
// user's two values, and a talk channel's capture, once given the channel's
// listener, carries captured speech to that callback.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <vector>

#include "platform/audio/fake_backend.h"
#include "player/api/talk_channel.h"
#include "player/audio/g711.h"
#include "player/engine/input_frame_info.h"
#include "tests/audio/audio_test_util.h"

namespace {

using audio_test::Bytes;

// What a callback saw: the record (its data pointer only valid in the call),
// a copy of the bytes, and the two user values.
struct Seen {
    InputFrameParams record;
    Bytes data;
    void* user;
    void* user2;
};

class Sink {
public:
    // The function is static because the listener takes a plain function pointer; the sink's own
    // address travels in the first user value.
    static void callback(void* user, const InputFrameParams* record, void* user2) {
        Sink* sink = static_cast<Sink*>(user);
        std::lock_guard<std::mutex> hold(sink->lock_);
        // The struct copy duplicates only the data pointer, so the bytes are copied separately
        // while the buffer is still valid. Later checks may compare the pointer but must read the
        // bytes from the copy.
        sink->seen_.push_back(
            {*record, Bytes(record->data, record->data + record->dataLength), user, user2});
        sink->arrived_.notify_all();
    }
    // The first n records; fails the test instead of hanging.
    std::vector<Seen> waitFor(size_t n) {
        // The predicate is tested before waiting, so records that came in earlier count and no
        // notification can be missed. The wait releases the lock, which lets the callback in. The
        // result is a copy made under the lock; it may hold more than n records, or fewer after a
        // timeout, so callers check its size.
        std::unique_lock<std::mutex> hold(lock_);
        EXPECT_TRUE(
            arrived_.wait_for(hold, std::chrono::seconds(20), [&] { return seen_.size() >= n; }))
            << seen_.size() << " of " << n << " records";
        return seen_;
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Seen> seen_;
};

struct RecordCase {
    const char* name;
    bool owned;  // the record owns its buffer (it then has a capacity)
    int kind, media, codec, frameType;
    int64_t timestamp;
};

void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.name;
}

class AudioListenerRecords : public testing::TestWithParam<RecordCase> {};

TEST_P(AudioListenerRecords, ReachTheCallbackWithTheUsersValues) {
    const RecordCase& c = GetParam();
    const Bytes payload = {1, 2, 3, 4, 5, 6, 7};
    InputFrameInfo frame;
    // Both ways a record can hold its bytes: its own buffer of 64 octets with 7 used, or a
    // reference to the payload, which has no capacity. The reserved8 check at the end tells them
    // apart.
    if (c.owned) {
        ASSERT_TRUE(frame.allocData(64));
        ASSERT_TRUE(frame.copyData(payload.data(), static_cast<uint32_t>(payload.size())));
    } else {
        frame.setDataRef(payload.data(), static_cast<uint32_t>(payload.size()));
    }
    // The three aux values differ so that swapped fields would show. Width and height are set to
    // non-zero values because the listener has to clear them for audio.
    frame.setKind(c.kind)
        .setMediaType(c.media)
        .setCodecType(c.codec)
        .setAux1(11)
        .setFrameNumber(42)
        .setFrameType(c.frameType)
        .setTimestamp(c.timestamp)
        .setRate(8000)
        .setBitsPerSample(16)
        .setAux2(22)
        .setWidth(640)
        .setHeight(480)
        .setAux3(33);
    Sink sink;
    int second = 0;
    AudioListener listener;
    // The check for exactly one record below covers this call too: a frame that was kept and
    // delivered once the callback was set would make it two.
    listener.onAudioFrame(frame);  // no callback yet: goes nowhere
    listener.setCallback(&sink, Sink::callback, &second);
    listener.onAudioFrame(frame);
    const std::vector<Seen> seen = sink.waitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    const InputFrameParams& r = seen[0].record;
    EXPECT_EQ(seen[0].user, &sink);
    EXPECT_EQ(seen[0].user2, &second);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.mediaType, c.media);
    EXPECT_EQ(r.codecType, c.codec);
    EXPECT_EQ(r.aux1, 11);
    EXPECT_EQ(r.frameNumber, 42u);
    EXPECT_EQ(r.frameType, c.frameType);
    EXPECT_EQ(r.timestamp, c.timestamp);
    EXPECT_EQ(r.data, frame.getData()) << "the record's bytes, not a copy";
    EXPECT_EQ(seen[0].data, payload);
    EXPECT_EQ(r.rate, 8000);
    EXPECT_EQ(r.bitsPerSample, 16);
    EXPECT_EQ(r.aux2, 22);
    EXPECT_EQ(r.width, 0) << "audio has no picture size";
    EXPECT_EQ(r.height, 0);
    EXPECT_EQ(r.aux3, 33);
    EXPECT_EQ(r.reserved8, c.owned ? 64 : 0) << "the record's capacity";
    EXPECT_EQ(r.reserved10, 0);
}

// The timestamp 2^40 has only zeros in its low 32 bits, so a cut to 32 bits anywhere on the way
// would turn it into 0. The case names become part of the test names, which is why they use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Records, AudioListenerRecords,
    testing::Values(RecordCase{"borrowed_g711", false, 1, 2, 102, 0, 1'500'000},
                    RecordCase{"owned_aac", true, 1, 2, 110, 0, 40'000},
                    RecordCase{"transport_stream", false, 2, 2, 103, 1, 135'000},
                    RecordCase{"beyond_32_bits", true, 1, 2, 108, 0, int64_t{1} << 40}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

TEST(TalkChannel, CarriesCapturedSpeechToTheListenersCallback) {
    // The fake backend is declared before the channel, so the capture opens on it, and outlives
    // the channel, so the closed state can still be read at the end.
    platform::audio::ScopedFakeBackend fake;
    // The sink and the second value also outlive the channel, because the callback may use them
    // for as long as capturing goes on.
    Sink sink;
    int second = 0;
    {
        TalkChannel channel;
        channel.listener().setCallback(&sink, Sink::callback, &second);
        // The callback, the listener and the codec are all in place before start, so the first
        // block already reaches the sink as A-law.
        channel.capture().setListener(&channel.listener());
        channel.capture().setCodec(102);
        ASSERT_EQ(channel.capture().start(), 0);
        // Three blocks of 160 samples are fed in one go as 960 bytes; the capture has to cut them
        // into three records itself.
        const Bytes pcm = audio_test::ToBytes(audio_test::VoicedSignal(3 * 160));
        fake->LastCapture()->Feed(pcm.data(), pcm.size());
        const std::vector<Seen> seen = sink.waitFor(3);
        ASSERT_EQ(seen.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            const InputFrameParams& r = seen[i].record;
            EXPECT_EQ(seen[i].user, &sink);
            EXPECT_EQ(seen[i].user2, &second);
            EXPECT_EQ(r.kind, 1);
            EXPECT_EQ(r.mediaType, 2);
            EXPECT_EQ(r.codecType, 102);
            EXPECT_EQ(r.frameNumber, i + 1);
            // 160 samples at G.711's 8000 per second last 20 ms, or 20000 microseconds. Only
            // differences are compared, since the start time is not known in advance.
            EXPECT_EQ(r.timestamp - seen[0].record.timestamp, static_cast<int64_t>(i) * 20000);
            ASSERT_EQ(seen[i].data.size(), 160u) << i;
            for (size_t s = 0; s < 160; ++s) {
                // The PCM has the low byte first. Sample 0 of block 1 starts at byte 2 × 160 =
                // 320. The cast brings back the sign: the bytes 0xFF 0xFF combine to 65535 and
                // become -1.
                const size_t at = 2 * (i * 160 + s);
                const int16_t sample = static_cast<int16_t>(pcm[at] | pcm[at + 1] << 8);
                ASSERT_EQ(seen[i].data[s], encodeAlawSample(sample)) << i << ", " << s;
            }
        }
        // The channel goes while capturing: the capture stops before its
        // listener is destroyed.
    }
    EXPECT_TRUE(fake->LastCapture()->Closed());
}

}  // namespace
