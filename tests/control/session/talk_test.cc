// Talk: a tone injected through the fake capture device travels as G.711
// A-law packets to the simulator, which checks every packet header; ffmpeg
// decodes the payloads back to the tone within A-law quantisation. And the
// start failures: no login, no capture device, a refused talk stream.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "control/session/talk_capture.h"
#include "platform/audio/fake_backend.h"
#include "tests/control/session/session_fixture.h"

namespace control_test {
namespace {

using devicesim::Json;

constexpr int kPackets = 25;  // half a second of 20 ms chunks
constexpr int kPayload = 160;

std::vector<int16_t> Tone(size_t samples) {
    std::vector<int16_t> tone(samples);
    for (size_t i = 0; i < samples; ++i) {
        tone[i] = static_cast<int16_t>(std::lround(20000 * std::sin(2 * M_PI * 440 * i / 8000.0)));
    }
    return tone;
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

TEST(G711Test, ALawOfSamplesAtTheSegmentEnds) {
    // Codes as the standard's reference encoder gives them.
    const std::pair<int16_t, uint8_t> cases[] = {
        {0, 0xD5},   {-1, 0x55},   {-32768, 0x2A}, {32767, 0xAA}, {8, 0xD5},     {255, 0xDA},
        {256, 0xC5}, {4096, 0x85}, {-4096, 0x1A},  {1000, 0xFA},  {-1000, 0x7A},
    };
    for (const auto& [sample, code] : cases) {
        EXPECT_EQ(G711EncodeALaw(sample), code) << sample;
    }
}

class TalkTest : public ControlSimTest {
protected:
    platform::audio::ScopedFakeBackend audio_;
};

TEST_F(TalkTest, AToneReachesTheDeviceAsALawPacketsThatFfmpegDecodes) {
    TestConsumer a;
    auto session = LoggedInSession({&a});
    SetKnobs(
        "all",
        Json::Object({{"talk_packet", Json::Object({{"bytes", kPayload}, {"first_number", 1}})}}));
    EXPECT_FALSE(session->IsTalking());
    ASSERT_EQ(session->StartTalk(), 0);
    EXPECT_TRUE(session->IsTalking());
    const auto open = FromClient(103);
    ASSERT_EQ(open.size(), 1u);
    const std::vector<int16_t> tone = Tone(kPackets * kPayload);
    auto capture = audio_->LastCapture();
    ASSERT_TRUE(capture && capture->Started());
    EXPECT_EQ(capture->Format(), (platform::audio::PcmFormat{1, 16, 8000}));
    capture->Feed(reinterpret_cast<const uint8_t*>(tone.data()),
                  static_cast<uint32_t>(tone.size() * 2));
    const auto records = FromClient(202, kPackets);
    ASSERT_EQ(records.size(), static_cast<size_t>(kPackets));
    session->StopTalk();
    EXPECT_FALSE(session->IsTalking());
    EXPECT_TRUE(capture->Closed());
    FromClient(199, 1, Json::Object({{"role", "talk"}}));
    ExpectNoViolations();  // marker, codec, format, sizes, numbers, stamps, clock

    std::string alaw;
    uint32_t first_ms = 0;
    for (int i = 0; i < kPackets; ++i) {
        const std::vector<uint8_t> packet = sim().Payload(records[i]["seq"].AsInt());
        ASSERT_EQ(packet.size(), 28u + kPayload) << i;
        EXPECT_EQ(packet[0] | packet[1] << 8, 0x727a);
        EXPECT_EQ(packet[2] & 0x7F, 0);
        EXPECT_EQ(U32(packet, 4), uint32_t(i + 1));  // frame numbers from 1
        if (i == 0) {
            first_ms = U32(packet, 8);
        }
        EXPECT_EQ(U32(packet, 8), first_ms + 30u * i);  // 30 ms a packet, as the device expects
        EXPECT_EQ(packet[16], 3);
        EXPECT_EQ(packet[18], 1);
        EXPECT_EQ(packet[19], 16);
        EXPECT_EQ(packet[20] | packet[21] << 8, 8000);
        EXPECT_EQ(U32(packet, 24), uint32_t(kPayload));
        alaw.append(packet.begin() + 28, packet.end());
    }

    WriteFile(home_.root() + "/talk.alaw", alaw);
    const auto decoded =
        RunCommand("ffmpeg -v error -y -f alaw -ar 8000 -ac 1 -i " + home_.root() +
                   "/talk.alaw -f s16le -ac 1 -ar 8000 " + home_.root() + "/talk.raw");
    ASSERT_EQ(decoded.status, 0) << decoded.output;
    const std::string raw = ReadFile(home_.root() + "/talk.raw");
    ASSERT_EQ(raw.size(), tone.size() * 2);
    for (size_t i = 0; i < tone.size(); ++i) {
        const int16_t sample =
            static_cast<int16_t>(uint8_t(raw[2 * i]) | uint8_t(raw[2 * i + 1]) << 8);
        // A-law keeps 4 bits of mantissa: the error stays within 1/32 of the
        // magnitude, plus the smallest step.
        EXPECT_LE(std::abs(sample - tone[i]), std::abs(tone[i]) / 32 + 16) << i;
    }
}

TEST_F(TalkTest, StartFailuresLeaveNothingOpen) {
    TestConsumer a;
    auto session = LoggedInSession({&a});
    EXPECT_EQ(session->StopTalk(), 0);  // never talked

    audio_->FailCaptureOpens(true);
    EXPECT_EQ(session->StartTalk(), -2);
    audio_->FailCaptureOpens(false);
    EXPECT_TRUE(Logged(103).empty());

    SetHandler(Json::Object({{"command", 103}, {"result", 0x80008f0c}, {"times", 1}}));
    EXPECT_EQ(session->StartTalk(), -3);
    ASSERT_EQ(audio_.get().Captures().size(), 1u);
    EXPECT_TRUE(audio_->LastCapture()->Closed());
    EXPECT_FALSE(session->IsTalking());

    ASSERT_EQ(session->StartTalk(), 0);  // a later start works
    EXPECT_TRUE(session->IsTalking());
    session->CloseAll();  // talk ends first
    EXPECT_FALSE(session->IsTalking());
    EXPECT_TRUE(audio_->LastCapture()->Closed());
}

// Controls that share the session switch talk on at the same time: they
// share one talk, with one capture and one talk stream, which ends whole.
TEST_F(TalkTest, StartsAtOnceShareOneTalk) {
    constexpr int kControls = 4;
    TestConsumer a;
    auto session = LoggedInSession({&a});
    std::atomic<int> started{0};
    std::vector<std::thread> controls;
    for (int i = 0; i < kControls; ++i) {
        controls.emplace_back([&] { started += session->StartTalk() == 0; });
    }
    for (std::thread& control : controls) {
        control.join();
    }
    EXPECT_EQ(started, kControls);
    EXPECT_TRUE(session->IsTalking());
    EXPECT_EQ(audio_.get().Captures().size(), 1u);
    EXPECT_EQ(Logged(103).size(), 1u);
    session->StopTalk();
    for (const auto& capture : audio_.get().Captures()) {
        EXPECT_TRUE(capture->Closed());
    }
    EXPECT_EQ(FromClient(199, 1, Json::Object({{"role", "talk"}})).size(), 1u);
}

TEST_F(TalkTest, WithoutALoginTheMicrophoneIsNotTouched) {
    auto session = std::make_shared<CDeviceObj>(DeviceInfo());
    EXPECT_EQ(session->StartTalk(), -1);
    EXPECT_TRUE(audio_.get().Captures().empty());
}

}  // namespace
}  // namespace control_test
