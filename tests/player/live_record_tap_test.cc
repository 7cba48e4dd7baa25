// The live player's record tap: a record callback receives every frame fed,
// once and in order, as MPEG-TS packets that ffprobe reads back; it may
// detach itself from inside the call, and once a detach or a close returns
// it runs no more.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/api/sn_live_player.h"
#include "player/engine/codec_codes.h"
#include "player/engine/input_frame_info.h"
#include "tests/player/engine_fixtures.h"

namespace {

using player_test::ReadFile;
using player_test::RunCommand;

// One frame to feed: its bytes and how the record describes them.
struct Fed {
    std::string bytes;
    int media;
    int codec;
    bool key;
    int64_t micros;
};

// The fixture's 30 pictures 40 ms apart, a G.711 frame after every third, and
// after the tenth picture a frame of no codec (which MPEG-TS cannot carry).
std::vector<Fed> stream() {
    const std::vector<player_test::AccessUnit> units =
        player_test::SplitAccessUnits(ReadFile(player_test::FixturePath("video.h264")), false);
    std::vector<Fed> frames;
    for (size_t i = 0; i < units.size(); ++i) {
        const int64_t micros = 1'000'000 + static_cast<int64_t>(i) * 40'000;
        frames.push_back({units[i].bytes, media::kVideo, codec::kH264, units[i].key, micros});
        if (i % 3 == 2) {
            frames.push_back(
                {std::string(320, '\xd5'), media::kAudio, codec::kG711A, false, micros});
        }
        if (i == 9) {
            frames.push_back({"undecodable", media::kVideo, codec::kNone, false, micros});
        }
    }
    return frames;
}

class LiveRecordTap : public testing::Test {
protected:
    // What the callback saw: which fed frame each call belonged to, and every
    // packet in order.
    struct Seen {
        std::mutex lock;
        int feeding = -1;  // the frame being fed
        std::vector<int> calls;
        std::string packets;
        bool lengthsWhole = true;
        void* user2 = nullptr;
        // Set: the callback detaches itself at this many calls.
        SNLivePlayer* detachFrom = nullptr;
        size_t detachAfter = 0;
    };

    static void onPackets(void* user, const uint8_t* data, int length, void* user2) {
        Seen& seen = *static_cast<Seen*>(user);
        std::lock_guard<std::mutex> hold(seen.lock);
        seen.calls.push_back(seen.feeding);
        seen.packets.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        seen.lengthsWhole = seen.lengthsWhole && length > 0 && length % 188 == 0;
        seen.user2 = user2;
        if (seen.detachFrom && seen.calls.size() == seen.detachAfter) {
            seen.detachFrom->setRecordCallback(nullptr, nullptr, nullptr);
        }
    }

    void attach() { player_.setRecordCallback(&seen_, onPackets, &marker_); }

    // Feeds frames [first, last) of the stream; every input answers 0.
    void feed(size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) {
            const Fed& f = frames_[i];
            InputFrameInfo record;
            record.setDataRef(reinterpret_cast<const uint8_t*>(f.bytes.data()),
                              static_cast<uint32_t>(f.bytes.size()));
            record.setKind(frame_kind::kElementary)
                .setMediaType(f.media)
                .setCodecType(f.codec)
                .setFrameType(f.media == media::kVideo ? (f.key ? 1 : 2) : 0)
                .setFrameNumber(static_cast<int>(i))
                .setTimestamp(f.micros)
                .setRate(f.media == media::kVideo ? 25 : 8000)
                .setWidth(f.media == media::kVideo ? 64 : 0)
                .setHeight(f.media == media::kVideo ? 64 : 0);
            {
                std::lock_guard<std::mutex> hold(seen_.lock);
                seen_.feeding = static_cast<int>(i);
            }
            ASSERT_EQ(player_.inputFrame(record), 0) << i;
        }
    }

    // The frames of [first, last) that MPEG-TS carries.
    std::vector<int> carried(size_t first, size_t last) const {
        std::vector<int> out;
        for (size_t i = first; i < last; ++i) {
            if (frames_[i].codec != codec::kNone) {
                out.push_back(static_cast<int>(i));
            }
        }
        return out;
    }

    std::vector<int> calls() {
        std::lock_guard<std::mutex> hold(seen_.lock);
        return seen_.calls;
    }

    const std::vector<Fed> frames_ = stream();
    SNLivePlayer player_;
    Seen seen_;
    int marker_ = 0;
};

TEST_F(LiveRecordTap, EveryFrameReachesTheCallbackOnceInOrderAsPackets) {
    ASSERT_EQ(frames_.size(), 41u);
    attach();
    feed(0, frames_.size());
    EXPECT_EQ(calls(), carried(0, frames_.size()));
    EXPECT_TRUE(seen_.lengthsWhole);
    EXPECT_EQ(seen_.user2, &marker_);

    // An independent reading of what the callback got: every picture and
    // every sound frame.
    player_test::TempDir dir;
    const std::string path = dir.file("tap.ts");
    player_test::WriteFile(path, seen_.packets);
    std::string probed;
    ASSERT_TRUE(
        RunCommand("ffprobe -v error -count_packets -show_entries "
                   "stream=codec_name,nb_read_packets -of csv=p=0 " +
                       path,
                   &probed));
    EXPECT_NE(probed.find("h264,30\n"), std::string::npos) << probed;
    // G.711 travels under a private stream type, which ffprobe counts unnamed.
    EXPECT_NE(probed.find("unknown,10\n"), std::string::npos) << probed;
}

TEST_F(LiveRecordTap, TheCallbackMayDetachItself) {
    seen_.detachFrom = &player_;
    seen_.detachAfter = 5;
    attach();
    feed(0, 20);
    const std::vector<int> first = carried(0, 20);
    EXPECT_EQ(calls(), std::vector<int>(first.begin(), first.begin() + 5));
    // Attached again, the next frames go to it.
    seen_.detachFrom = nullptr;
    attach();
    feed(20, 23);
    std::vector<int> expected(first.begin(), first.begin() + 5);
    for (int i : carried(20, 23)) {
        expected.push_back(i);
    }
    EXPECT_EQ(calls(), expected);
}

// A detach from another thread waits for a call in progress: once it has
// returned, the feeding thread's frames reach the callback no more.
TEST_F(LiveRecordTap, NoCallFollowsADetachFromAnotherThread) {
    attach();
    std::atomic<bool> detached{false};
    std::atomic<int> callsAtDetach{-1};
    std::thread feeder([&] {
        while (!detached) {
            feed(0, frames_.size());
        }
        feed(0, 10);
    });
    while (calls().size() < 3) {
        std::this_thread::yield();
    }
    player_.setRecordCallback(nullptr, nullptr, nullptr);
    callsAtDetach = static_cast<int>(calls().size());
    detached = true;
    feeder.join();
    EXPECT_EQ(static_cast<int>(calls().size()), callsAtDetach);
}

TEST_F(LiveRecordTap, StopAndCloseDetach) {
    ASSERT_EQ(player_.open(), 0);
    ASSERT_EQ(player_.play(), 0);
    attach();
    feed(0, 2);
    ASSERT_EQ(player_.stop(), 0);
    feed(2, 4);
    EXPECT_EQ(calls(), carried(0, 2));

    attach();
    player_.close();
    feed(4, 6);
    EXPECT_EQ(calls(), carried(0, 2));
}

}  // namespace
