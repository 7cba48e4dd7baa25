// The port functions in each mode and state: what a live stream and a
// recorded file answer, stopped and playing, as the player instance's tables
// give it (every call reaches the player of the port's mode).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/player/api_test_support.h"
#include "tests/player/temp_dir.h"

namespace {

using api_test::AccessUnit;

// The state a port is brought to before the calls run. The value is also the index into
// Call::expected, kColumnNames and the names in columnName, so a new or moved state has to change
// in all of them at the same position.
enum Column { kLiveStopped, kLivePlaying, kFileStopped, kFilePlaying };
constexpr const char* kColumnNames[] = {"live, stopped", "live, playing", "file, stopped",
                                        "file, playing"};

// The three answers the table expects. A bad argument wins over a wrong state: on a stopped file
// SetVolume with 101 gives kRange, while SetVolume with 50 gives kWrong.
constexpr int kOk = OLV_PLAYER_OK;
constexpr int kWrong = OLV_PLAYER_WRONG_STATE;
constexpr int kRange = OLV_PLAYER_OUT_OF_RANGE;

// One row of the table: a call on the port and its result in each state, in the order of Column.
struct Call {
    const char* name;
    std::function<int(PlayerPort*)> call;
    int expected[4];
};

// Loaded once and kept until the process ends, so the pointer frameInput puts into its frame info
// stays valid.
const std::vector<AccessUnit>& units() {
    static const std::vector<AccessUnit> loaded = api_test::loadUnits("video.h264", false);
    return loaded;
}

int frameInput(PlayerPort* port) {
    PlayerFrameInfo info{};
    info.kind = 1;
    info.media = 1;
    info.codec = 1;
    info.frame_type = 1;
    info.data = units()[0].bytes.data();
    info.length = static_cast<uint32_t>(units()[0].bytes.size());
    return OLV_Player_InputData(port, &info);
}

// The rows run from top to bottom on one port, so their order is part of the test: "Pause while
// paused" needs the pause before it, "Play again" lifts it, and the rows after "Stop" find a
// stopped port even in the playing columns. In "GetRate through Fast", Fast runs only after Slow
// gave kOk; any other answer of Slow counts as kWrong.
const Call kCalls[] = {
    {"GetPlayBufferState",
     [](PlayerPort* p) {
         // Here and in the other getters only the result code is checked, the value read is
         // dropped.
         uint8_t full = 0;
         return OLV_Player_GetPlayBufferState(p, &full);
     },
     {kOk, kOk, kWrong, kWrong}},
    {"GetFileTime",
     [](PlayerPort* p) {
         int v = 0;
         return OLV_Player_GetFileTime(p, &v);
     },
     {kWrong, kWrong, kOk, kOk}},
    {"GetFileTotalFrames",
     [](PlayerPort* p) {
         int v = 0;
         return OLV_Player_GetFileTotalFrames(p, &v);
     },
     {kWrong, kWrong, kOk, kOk}},
    {"GetCurrentFrameNum",
     [](PlayerPort* p) {
         int v = 0;
         return OLV_Player_GetCurrentFrameNum(p, &v);
     },
     {kWrong, kWrong, kOk, kOk}},
    {"GetPlayedTime",
     [](PlayerPort* p) {
         // A stopped file already answers for its length and frame number, but played time and
         // position need it playing.
         int v = 0;
         return OLV_Player_GetPlayedTime(p, &v);
     },
     {kWrong, kWrong, kWrong, kOk}},
    {"GetPlayPos",
     [](PlayerPort* p) {
         float v = 0;
         return OLV_Player_GetPlayPos(p, &v);
     },
     {kWrong, kWrong, kWrong, kOk}},
    {"GetRate through Fast",
     [](PlayerPort* p) { return OLV_Player_Slow(p) == kOk ? OLV_Player_Fast(p) : kWrong; },
     {kWrong, kOk, kWrong, kOk}},
    {"GetColor",
     [](PlayerPort* p) {
         // A live port answers for its colours even when stopped, a file only while playing.
         int b = 0, c = 0, s = 0, h = 0;
         return OLV_Player_GetColor(p, &b, &c, &s, &h);
     },
     {kOk, kOk, kWrong, kOk}},
    {"SetColor",
     [](PlayerPort* p) { return OLV_Player_SetColor(p, 50, 50, 50, 50); },
     {kOk, kOk, kWrong, kOk}},
    {"SetColor out of range",
     [](PlayerPort* p) { return OLV_Player_SetColor(p, 101, 50, 50, 50); },
     {kRange, kRange, kRange, kRange}},
    {"SetVolume out of range",
     [](PlayerPort* p) { return OLV_Player_SetVolume(p, 101); },
     {kRange, kRange, kRange, kRange}},
    {"SetVolume",
     [](PlayerPort* p) { return OLV_Player_SetVolume(p, 50); },
     {kWrong, kOk, kWrong, kOk}},
    {"GetPictureSize",
     [](PlayerPort* p) {
         // Answers kOk in every state, even on a stopped port that was given no frame yet.
         int w = 0, h = 0;
         return OLV_Player_GetPictureSize(p, &w, &h);
     },
     {kOk, kOk, kOk, kOk}},
    {"GetCurrentFrameRate",
     [](PlayerPort* p) {
         int v = 0;
         return OLV_Player_GetCurrentFrameRate(p, &v);
     },
     {kOk, kOk, kOk, kOk}},
    {"InputData", frameInput, {kOk, kOk, kWrong, kWrong}},
    {"SetPlayPos",
     [](PlayerPort* p) { return OLV_Player_SetPlayPos(p, 1.0f); },
     {kWrong, kWrong, kWrong, kOk}},
    {"OneByOne", OLV_Player_OneByOne, {kWrong, kWrong, kWrong, kOk}},
    {"Pause", [](PlayerPort* p) { return OLV_Player_Pause(p, 1); }, {kWrong, kOk, kWrong, kOk}},
    {"Pause while paused",
     [](PlayerPort* p) { return OLV_Player_Pause(p, 1); },
     {kWrong, kOk, kWrong, kOk}},
    {"Play again", [](PlayerPort* p) { return OLV_Player_Pause(p, 0); }, {kOk, kOk, kOk, kOk}},
    {"Stop", OLV_Player_Stop, {kOk, kOk, kOk, kOk}},
    {"Stop while stopped", OLV_Player_Stop, {kOk, kOk, kOk, kOk}},
    {"StopSound", OLV_Player_StopSound, {kOk, kOk, kOk, kOk}},
};

class PortModes : public testing::TestWithParam<Column> {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        // Set before the port exists, so that SDL needs no real sound device.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(OLV_Player_GetPort(&port_), 0);
        const Column column = GetParam();
        if (column == kLiveStopped || column == kLivePlaying) {
            ASSERT_EQ(OLV_Player_OpenStream(port_, nullptr, 0), 0);
        } else {
            const std::string path = dir_.file("recording.dat");
            api_test::writeOwnFormatFile(path, units());
            ASSERT_EQ(OLV_Player_OpenFile(port_, path.c_str()), 0);
        }
        if (column == kLivePlaying || column == kFilePlaying) {
            ASSERT_EQ(OLV_Player_Play(port_, window_.handle()), 0);
        }
    }
    // Runs before the fixture's members are destroyed, so the port is freed while its window and
    // the recording's directory still exist.
    void TearDown() override { EXPECT_EQ(OLV_Player_FreePort(port_), 0); }

    player_test::TempDir dir_;
    api_test::TestWindow window_;
    PlayerPort* port_ = nullptr;
};

TEST_P(PortModes, EachCallReachesThePlayerOfTheMode) {
    api_test::Watchdog watchdog("port modes");
    const Column column = GetParam();
    if (column == kLiveStopped || column == kFileStopped) {
        // Before any picture could be decoded: the state decides.
        EXPECT_EQ(OLV_Player_CapturePicture(port_, 0, dir_.file("shot.bmp").c_str()), kWrong);
    }
    // For "GetPlayedTime" in kFileStopped, index 2, the expected answer is kWrong. EXPECT lets the
    // rest of the table run after a mismatch, though later rows may then fail only because the
    // port is in another state.
    for (const Call& c : kCalls) {
        EXPECT_EQ(c.call(port_), c.expected[column]) << c.name << ", " << kColumnNames[column];
    }
}

// googletest takes only letters, digits and underscores in these names, so kColumnNames with its
// commas and spaces cannot serve here.
std::string columnName(const testing::TestParamInfo<Column>& info) {
    static const char* const kNames[] = {"LiveStopped", "LivePlaying", "FileStopped",
                                         "FilePlaying"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Players, PortModes,
                         testing::Values(kLiveStopped, kLivePlaying, kFileStopped, kFilePlaying),
                         columnName);

}  // namespace
