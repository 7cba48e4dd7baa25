// What Stop does to the callbacks, as olvplayerdll.h says: on a live stream
// it unregisters the decode and the draw callback (the extended decode
// callback stays) until they are registered again; a recorded file's Play
// registers the port's callbacks again.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/player/api_test_support.h"
#include "tests/player/temp_dir.h"

namespace {

using api_test::Counter;

enum class Source { kLive, kFile };

std::string nameOf(Source source) {
    return source == Source::kLive ? "Live" : "File";
}

void PrintTo(Source source, std::ostream* out) {
    *out << nameOf(source);
}

struct Seen {
    Counter plain, extended, draws;
};

void onPicture(PlayerPort*, const uint8_t*, int, const PlayerDecodeFrameInfo*, void* user) {
    static_cast<Seen*>(user)->plain.add();
}
void onPictureEx(PlayerPort*, uint8_t* const*, const int*, const PlayerDecodeFrameInfo*,
                 void* user) {
    static_cast<Seen*>(user)->extended.add();
}
void onDraw(PlayerPort*, void*, void* user) {
    static_cast<Seen*>(user)->draws.add();
}

const std::vector<api_test::AccessUnit>& units() {
    static const std::vector<api_test::AccessUnit> loaded =
        api_test::loadUnits("video.h264", false);
    return loaded;
}

class StopAndCallbacks : public testing::TestWithParam<Source> {
protected:
    void SetUp() override {
        ASSERT_EQ(OLV_Player_GetPort(&port_), 0);
        if (GetParam() == Source::kLive) {
            ASSERT_EQ(OLV_Player_OpenStream(port_, nullptr, 0), 0);
            ASSERT_EQ(OLV_Player_SetUseTimeStamp(port_, 0), 0);
        } else {
            const std::string path = dir_.file("recording.dat");
            api_test::writeOwnFormatFile(path, units());
            ASSERT_EQ(OLV_Player_OpenFile(port_, path.c_str()), 0);
        }
    }
    void TearDown() override { EXPECT_EQ(OLV_Player_FreePort(port_), 0); }

    void registerAll() {
        ASSERT_EQ(OLV_Player_SetDecCallBack(port_, onPicture, &seen_), 0);
        ASSERT_EQ(OLV_Player_SetDecCallBackEx(port_, onPictureEx, &seen_), 0);
        ASSERT_EQ(OLV_Player_RegisterDrawFun(port_, onDraw, &seen_), 0);
    }

    // Plays until done() holds: a live stream is fed the fixture in a loop,
    // a file plays by itself. False when the patience ran out.
    bool playUntil(const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + api_test::kPatience;
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) {
                return false;
            }
            if (GetParam() == Source::kLive) {
                const api_test::AccessUnit& unit = units()[(number_ - 1) % units().size()];
                EXPECT_EQ(api_test::feed(port_, api_test::videoFrame(1, unit, number_)), 0);
                ++number_;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return true;
    }

    player_test::TempDir dir_;
    api_test::TestWindow window_;
    PlayerPort* port_ = nullptr;
    Seen seen_;
    uint32_t number_ = 1;
};

TEST_P(StopAndCallbacks, OnlyALiveStreamsStopUnregistersThem) {
    registerAll();
    ASSERT_EQ(OLV_Player_Play(port_, window_.handle()), 0);
    ASSERT_TRUE(playUntil([&] {
        return seen_.plain.value() > 0 && seen_.extended.value() > 0 && seen_.draws.value() > 0;
    }));
    ASSERT_EQ(OLV_Player_Stop(port_), 0);
    const int plain = seen_.plain.value();
    const int draws = seen_.draws.value();
    const int extended = seen_.extended.value();

    ASSERT_EQ(OLV_Player_Play(port_, window_.handle()), 0);
    ASSERT_TRUE(playUntil([&] { return seen_.extended.value() >= extended + 3; }));
    if (GetParam() == Source::kFile) {
        EXPECT_TRUE(seen_.plain.waitFor(plain + 1));
        EXPECT_TRUE(seen_.draws.waitFor(draws + 1));
        return;
    }
    // Each picture reaches both decode callbacks and then the drawing: had
    // these stayed registered, they would have run by now.
    EXPECT_EQ(seen_.plain.value(), plain);
    EXPECT_EQ(seen_.draws.value(), draws);

    registerAll();
    ASSERT_TRUE(
        playUntil([&] { return seen_.plain.value() > plain && seen_.draws.value() > draws; }));
}

INSTANTIATE_TEST_SUITE_P(Sources, StopAndCallbacks, testing::Values(Source::kLive, Source::kFile),
                         [](const testing::TestParamInfo<Source>& info) {
                             return nameOf(info.param);
                         });

}  // namespace
