// Single steps of a paused recording draw as play does: each picture a step
// shows reaches the host's draw callback once, on the caller's thread, inside
// the step; the paused player's own redraws run none.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/player/api_test_support.h"
#include "tests/player/temp_dir.h"

namespace {

struct Draws {
    api_test::Counter any;
    std::thread::id stepper;
    std::atomic<int> onStepper{0};
};

void onDraw(PlayerPort*, void* surface, void* user) {
    Draws& draws = *static_cast<Draws*>(user);
    EXPECT_NE(surface, nullptr);
    if (std::this_thread::get_id() == draws.stepper) {
        ++draws.onStepper;
    }
    draws.any.add();
}

TEST(PausedSteps, EachStepDrawsItsPictureOnce) {
    player_test::TempDir dir;
    const std::string path = dir.file("recording.dat");
    api_test::writeOwnFormatFile(path, api_test::loadUnits("video.h264", false));
    api_test::TestWindow window;
    Draws draws;
    draws.stepper = std::this_thread::get_id();
    PlayerPort* port = nullptr;
    ASSERT_EQ(OLV_Player_GetPort(&port), 0);
    ASSERT_EQ(OLV_Player_OpenFile(port, path.c_str()), 0);
    ASSERT_EQ(OLV_Player_RegisterDrawFun(port, onDraw, &draws), 0);
    ASSERT_EQ(OLV_Player_Play(port, window.handle()), 0);
    ASSERT_TRUE(draws.any.waitFor(1)) << "play draws";
    ASSERT_EQ(OLV_Player_Pause(port, 1), 0);
    // Back to the first picture (a seek while paused shows it, drawn too).
    ASSERT_EQ(OLV_Player_SetCurrentFrameNum(port, 1), 0);
    EXPECT_EQ(draws.onStepper, 1);
    for (int step = 1; step <= 5; ++step) {
        ASSERT_EQ(OLV_Player_OneByOne(port), 0) << step;
        EXPECT_EQ(draws.onStepper, 1 + step) << step;
        int frame = 0;
        ASSERT_EQ(OLV_Player_GetCurrentFrameNum(port, &frame), 0);
        EXPECT_EQ(frame, 1 + step);
    }
    EXPECT_EQ(OLV_Player_Stop(port), 0);
    EXPECT_EQ(OLV_Player_CloseFile(port), 0);
    EXPECT_EQ(OLV_Player_FreePort(port), 0);
}

}  // namespace
