// Frame input through the exports: what the host learns of a frame.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/player/api_test_support.h"

namespace {

using api_test::audioFrame;

struct LostAudio {
    const char* name;
    int deviceCodec;
    std::vector<uint8_t> payload;
};

// Audio the players cannot decode is lost without a word: the host gets 0,
// never a result the library does not document. The sound is on (SDL's
// dummy output), so every frame reaches the audio player.
TEST(FrameInput, UndecodableAudioAnswersZero) {
    const LostAudio cases[] = {
        {"AAC that is no AAC", 7, std::vector<uint8_t>(200, 0x5A)},
        {"a codec the player does not know", 9, std::vector<uint8_t>(160, 0xD5)},
    };
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    PlayerPort* port = nullptr;
    ASSERT_EQ(OLV_Player_GetPort(&port), 0);
    ASSERT_EQ(OLV_Player_OpenStream(port, nullptr, 0), 0);
    ASSERT_EQ(OLV_Player_Play(port, nullptr), 0);
    ASSERT_EQ(OLV_Player_PlaySound(port), 0);
    uint32_t number = 1;
    for (const LostAudio& c : cases) {
        const std::vector<uint8_t> frame = audioFrame(c.deviceCodec, c.payload, number++);
        EXPECT_EQ(OLV_Player_InputDataEx(port, 0, 0, frame.data(), static_cast<int>(frame.size())),
                  0)
            << c.name;
        PlayerFrameInfo info{};
        info.kind = 1;
        info.media = 2;
        info.codec = c.deviceCodec == 7 ? 9 : 200;
        info.rate = 8000;
        info.bits_per_sample = 16;
        info.data = c.payload.data();
        info.length = static_cast<uint32_t>(c.payload.size());
        EXPECT_EQ(OLV_Player_InputData(port, &info), 0) << c.name;
    }
    // Good audio still plays after them.
    const std::vector<uint8_t> alaw = audioFrame(3, std::vector<uint8_t>(160, 0xD5), number);
    EXPECT_EQ(api_test::feed(port, alaw), 0);
    EXPECT_EQ(OLV_Player_FreePort(port), 0);
}

}  // namespace
