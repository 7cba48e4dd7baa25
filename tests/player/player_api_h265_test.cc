// H.265 through the exports as a host gives it: device frames through
// OLV_Player_InputDataEx and recorded files through the file player reach the
// own decoder, and every picture of the decode callback equals ffmpeg's decode
// of the same elementary stream, in the same order. Damaged frames are
// survived and decoding recovers at the next key frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/player/api_test_support.h"
#include "tests/support/files.h"

namespace {

using api_test::AccessUnit;
using api_test::Counter;

// A device stream of tests/fixtures/live: its access units as NAME.index cuts
// them, and ffmpeg's checksum of each picture ("A+B": B after A).
struct LiveStream {
    std::vector<AccessUnit> units;
    std::vector<std::string> md5;
};

LiveStream loadLive(const std::string& name) {
    if (const size_t plus = name.find('+'); plus != std::string::npos) {
        // One stream after the other.
        LiveStream s = loadLive(name.substr(0, plus));
        const LiveStream then = loadLive(name.substr(plus + 1));
        s.units.insert(s.units.end(), then.units.begin(), then.units.end());
        s.md5.insert(s.md5.end(), then.md5.begin(), then.md5.end());
        return s;
    }
    LiveStream s;
    const std::vector<uint8_t> bytes =
        test_support::readFile(test_support::fixturePath("live", name + ".265"));
    std::ifstream index(test_support::fixturePath("live", name + ".index"));
    size_t offset = 0;
    size_t size = 0;
    int key = 0;
    std::string sum;
    while (index >> size >> key >> sum && offset + size <= bytes.size()) {
        const auto begin = bytes.begin() + static_cast<ptrdiff_t>(offset);
        s.units.push_back(
            {std::vector<uint8_t>(begin, begin + static_cast<ptrdiff_t>(size)), key == 1});
        offset += size;
    }
    EXPECT_EQ(offset, bytes.size()) << name;
    s.md5 = test_support::readMd5List(test_support::fixturePath("live", name + ".md5"));
    EXPECT_FALSE(s.md5.empty()) << name;
    return s;
}

// What the plain decode callback was given, picture by picture.
struct Pictures {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::string> md5;
    Counter count;

    std::vector<std::string> checksums() {
        std::lock_guard<std::mutex> hold(lock);
        return md5;
    }
    // True once a picture with that checksum came; false when the patience
    // ran out first.
    bool waitForPicture(const std::string& sum) {
        std::unique_lock<std::mutex> hold(lock);
        return arrived.wait_for(hold, api_test::kPatience, [&] {
            return std::find(md5.begin(), md5.end(), sum) != md5.end();
        });
    }
};

void onPicture(PlayerPort*, const uint8_t* picture, int size, const PlayerDecodeFrameInfo* info,
               void* user) {
    auto* p = static_cast<Pictures*>(user);
    {
        std::lock_guard<std::mutex> hold(p->lock);
        p->md5.push_back(test_support::md5Hex(picture, static_cast<size_t>(size)));
        EXPECT_EQ(size, info->width * info->height * 3 / 2);
    }
    p->arrived.notify_all();
    p->count.add();
}

// A live port that decodes frames as they come, unpaced.
class LivePort {
public:
    explicit LivePort(Pictures& pictures, int hardwareChoice = 0) {
        EXPECT_EQ(OLV_Player_GetPort(&port_), 0);
        EXPECT_EQ(OLV_Player_UseHardwareCodec(port_, hardwareChoice), 0);
        EXPECT_EQ(OLV_Player_OpenStream(port_, nullptr, 0), 0);
        EXPECT_EQ(OLV_Player_SetUseTimeStamp(port_, 0), 0);
        EXPECT_EQ(OLV_Player_SetDecCallBack(port_, onPicture, &pictures), 0);
        EXPECT_EQ(OLV_Player_Play(port_, window_.handle()), 0);
    }
    ~LivePort() { EXPECT_EQ(OLV_Player_FreePort(port_), 0); }
    LivePort(const LivePort&) = delete;
    LivePort& operator=(const LivePort&) = delete;

    // The device frame of the unit, with the header's picture size.
    void input(const AccessUnit& unit, int width, int height) {
        ASSERT_EQ(api_test::feed(port_, api_test::videoFrame(6, unit, next_++, width, height)), 0);
    }

private:
    api_test::TestWindow window_;
    PlayerPort* port_ = nullptr;
    uint32_t next_ = 1;
};

using HeaderSize = std::function<std::pair<int, int>(size_t frame)>;

struct LiveCase {
    const char* name;
    const char* stream;
    // The picture size each frame's header announces.
    HeaderSize header;
    // Pictures that do not come out, counted from the end when negative:
    // those the decoder holds for reordering when the stream pauses (a live
    // stream has no end). Without any, each picture comes with its own frame.
    std::vector<int> lost;
    int hardwareChoice;
    // Each picture before the next frame is sent (when none is lost).
    bool atOnce = true;
};

void PrintTo(const LiveCase& c, std::ostream* os) {
    *os << c.name;
}

// ffmpeg's pictures but the lost ones.
std::vector<std::string> expectedPictures(const LiveStream& stream, const std::vector<int>& lost) {
    std::vector<std::string> expected;
    const int count = static_cast<int>(stream.md5.size());
    for (int i = 0; i < count; ++i) {
        bool kept = true;
        for (int l : lost) {
            kept = kept && i != (l < 0 ? count + l : l);
        }
        if (kept) {
            expected.push_back(stream.md5[static_cast<size_t>(i)]);
        }
    }
    return expected;
}

HeaderSize announced(int width, int height) {
    return [=](size_t) { return std::pair{width, height}; };
}

class LiveH265 : public testing::TestWithParam<LiveCase> {};

// Every picture is ffmpeg's, in ffmpeg's order, none missing but those the
// decoder holds for reordering; a stream without reordering gives each
// picture before its next frame is sent (at a new size too: the old decoder's
// last picture is not lost).
TEST_P(LiveH265, PicturesEqualFfmpegsInTheSameOrder) {
    const LiveCase& c = GetParam();
    const LiveStream stream = loadLive(c.stream);
    ASSERT_EQ(stream.md5.size(), stream.units.size());
    const std::vector<std::string> expected = expectedPictures(stream, c.lost);
    Pictures pictures;
    {
        LivePort port(pictures, c.hardwareChoice);
        for (size_t i = 0; i < stream.units.size(); ++i) {
            const auto [width, height] = c.header(i);
            port.input(stream.units[i], width, height);
            if (c.lost.empty() && c.atOnce) {
                ASSERT_TRUE(pictures.count.waitFor(static_cast<int>(i) + 1))
                    << "frame " << i << ": " << pictures.count.value() << " pictures";
            }
        }
        ASSERT_TRUE(pictures.count.waitFor(static_cast<int>(expected.size())))
            << pictures.count.value() << " pictures";
    }
    const std::vector<std::string> got = pictures.checksums();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], expected[i]) << "picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, LiveH265,
    testing::Values(
        LiveCase{"qcif", "h265_qcif", announced(176, 144), {}, 0},
        LiveCase{"cropped", "h265_crop", announced(180, 100), {}, 0},
        LiveCase{"n360p", "h265_360p", announced(640, 360), {}, 0},
        LiveCase{"ten_bits", "h265_main10", announced(176, 144), {}, 0},
        LiveCase{"b_frames", "h265_bframes", announced(320, 240), {-2, -1}, 0},
        // A decoder made for the usual few pictures would refuse most of it.
        LiveCase{"large_picture_buffer", "h265_refs", announced(176, 144), {-2, -1}, 0},
        LiveCase{"resized",
                 "h265_resize",
                 [](size_t i) {
                     return i < 10 ? std::pair{176, 144} : std::pair{320, 180};
                 },
                 {},
                 0},
        // The device header's size is not the stream's: it decides nothing.
        LiveCase{"header_too_small", "h265_qcif", announced(64, 64), {}, 0},
        LiveCase{"header_too_large", "h265_crop", announced(1920, 1080), {}, 0},
        LiveCase{"header_flickers",
                 "h265_qcif",
                 [](size_t i) {
                     return i % 2 ? std::pair{352, 288} : std::pair{176, 144};
                 },
                 {},
                 0},
        LiveCase{"header_behind_the_stream", "h265_resize", announced(176, 144), {}, 0},
        // The old decoder still holds pictures for reordering when a new
        // size makes it anew: they come out first.
        LiveCase{
            "resized_after_b_frames", "h265_bframes+h265_qcif", announced(320, 240), {}, 0, false},
        // The FFmpeg path, as a host that asks for hardware decoding gets it
        // here, gives the same pictures as soon.
        LiveCase{"ffmpeg", "h265_qcif", announced(176, 144), {}, 1},
        LiveCase{"ffmpeg_resized", "h265_resize", announced(176, 144), {}, 2}),
    [](const testing::TestParamInfo<LiveCase>& info) { return std::string(info.param.name); });

// A stream the own decoder does not take (4:4:4) gives no picture and leaves
// no harm: the stream after it plays whole.
TEST(UnsupportedH265, GivesNoPictureAndTheNextStreamPlays) {
    const LiveStream refused = loadLive("h265_444");
    const LiveStream next = loadLive("h265_qcif");
    Pictures pictures;
    {
        LivePort port(pictures);
        for (const AccessUnit& unit : refused.units) {
            port.input(unit, 176, 144);
        }
        for (const AccessUnit& unit : next.units) {
            port.input(unit, 176, 144);
        }
        ASSERT_TRUE(pictures.count.waitFor(static_cast<int>(next.units.size())))
            << pictures.count.value() << " pictures";
    }
    EXPECT_EQ(pictures.checksums(), next.md5);
}

using Damage = std::function<void(std::vector<AccessUnit>& units)>;

struct DamageCase {
    const char* name;
    Damage damage;
    // The first picture from which every picture must be ffmpeg's.
    size_t recoveredFrom;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

// h265_qcif has key frames at 0 and 10.
constexpr size_t kSecondKey = 10;

void cut(std::vector<uint8_t>& bytes, size_t keep) {
    bytes.resize(std::min(keep, bytes.size()));
}

// Flips one bit in every `step` bytes after the unit's first `from` bytes.
void flipBits(std::vector<uint8_t>& bytes, size_t from, size_t step) {
    for (size_t i = from; i < bytes.size(); i += step) {
        bytes[i] ^= static_cast<uint8_t>(1u << (i % 8));
    }
}

std::vector<uint8_t> noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

class DamagedH265 : public testing::TestWithParam<DamageCase> {};

// Whatever the damage before the second key frame (a cleared frame is not
// given at all), the port goes on (under the sanitizers, without a report)
// and from that key frame on every picture is ffmpeg's again, none missing,
// in order, and no later than the stream allows: the damage leaves no input
// behind in the decoder.
TEST_P(DamagedH265, DecodingRecoversAtTheNextKeyFrame) {
    const DamageCase& c = GetParam();
    const LiveStream stream = loadLive("h265_qcif");
    ASSERT_TRUE(stream.units[kSecondKey].key);
    std::vector<AccessUnit> units = stream.units;
    c.damage(units);
    Pictures pictures;
    {
        LivePort port(pictures);
        for (const AccessUnit& unit : units) {
            if (!unit.bytes.empty()) {
                port.input(unit, 176, 144);
            }
        }
        ASSERT_TRUE(pictures.waitForPicture(stream.md5.back()));
    }
    const std::vector<std::string> got = pictures.checksums();
    const std::vector<std::string> expected(
        stream.md5.begin() + static_cast<ptrdiff_t>(c.recoveredFrom), stream.md5.end());
    ASSERT_GE(got.size(), expected.size());
    const size_t first = got.size() - expected.size();
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[first + i], expected[i]) << "picture " << c.recoveredFrom + i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedH265,
    testing::Values(
        // Joined after the first key frame: nothing to decode before the
        // next one, which brings the parameter sets.
        DamageCase{"joined_after_the_key_frame",
                   [](std::vector<AccessUnit>& u) {
                       for (size_t i = 0; i < 4; ++i) {
                           u[i].bytes.clear();
                       }
                   },
                   kSecondKey},
        DamageCase{"a_frame_cut_short",
                   [](std::vector<AccessUnit>& u) { cut(u[3].bytes, u[3].bytes.size() / 2); },
                   kSecondKey},
        DamageCase{"a_frame_cut_inside_its_start_code",
                   [](std::vector<AccessUnit>& u) { cut(u[2].bytes, 2); }, kSecondKey},
        DamageCase{"the_key_frame_cut_short",
                   [](std::vector<AccessUnit>& u) { cut(u[0].bytes, u[0].bytes.size() * 2 / 5); },
                   kSecondKey},
        DamageCase{"bits_flipped",
                   [](std::vector<AccessUnit>& u) {
                       for (size_t i = 4; i < 7; ++i) {
                           flipBits(u[i].bytes, 8, 13);
                       }
                   },
                   kSecondKey},
        DamageCase{"bits_flipped_in_the_key_frame",
                   [](std::vector<AccessUnit>& u) { flipBits(u[0].bytes, 200, 97); }, kSecondKey},
        DamageCase{"headers_flipped",
                   [](std::vector<AccessUnit>& u) {
                       flipBits(u[0].bytes, 4, 5);
                       flipBits(u[5].bytes, 4, 3);
                   },
                   kSecondKey},
        DamageCase{"noise_instead_of_a_frame",
                   [](std::vector<AccessUnit>& u) {
                       u[5].bytes = noise(700, 5);
                       u[6].bytes.insert(u[6].bytes.begin(), {0, 0, 1, 0x26, 0x01});
                   },
                   kSecondKey},
        DamageCase{"zeros_instead_of_a_frame",
                   [](std::vector<AccessUnit>& u) { u[7].bytes.assign(600, 0); }, kSecondKey},
        // Units the decoder refuses (their header gives no temporal layer)
        // in front of every frame spoil no picture and delay none.
        DamageCase{"broken_units_before_every_frame",
                   [](std::vector<AccessUnit>& u) {
                       for (AccessUnit& unit : u) {
                           unit.bytes.insert(unit.bytes.begin(), {0, 0, 0, 1, 0x40, 0x00, 0xAA, 0,
                                                                  0, 1, 0x44, 0x00, 0x55});
                       }
                   },
                   0}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

struct FileCase {
    const char* stream;
    int codec;  // 9 the own decoder, 8 FFmpeg's
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.stream << ", codec " << c.codec;
}

class RecordedH265 : public testing::TestWithParam<FileCase> {};

// A recorded file of the own framed stream plays through the file player:
// ffmpeg's pictures, in order, every one of them. At the end of the file the
// decoder gives out the pictures it still holds (reordered ones, and at a
// size change those of the old size before it is made anew).
TEST_P(RecordedH265, PlaysAsFfmpegDecodesIt) {
    const FileCase& c = GetParam();
    const LiveStream stream = loadLive(c.stream);
    test_support::TempDir dir;
    const std::string path = dir.file(std::string(c.stream) + ".dat");
    api_test::writeOwnFormatFile(path, stream.units, c.codec);
    api_test::TestWindow window;
    PlayerPort* port = nullptr;
    ASSERT_EQ(OLV_Player_GetPort(&port), 0);
    ASSERT_EQ(OLV_Player_OpenFile(port, path.c_str()), 0);
    Pictures pictures;
    ASSERT_EQ(OLV_Player_SetDecCallBack(port, onPicture, &pictures), 0);
    ASSERT_EQ(OLV_Player_Play(port, window.handle()), 0);
    EXPECT_TRUE(pictures.count.waitFor(static_cast<int>(stream.md5.size())))
        << pictures.count.value() << " pictures";
    EXPECT_EQ(OLV_Player_FreePort(port), 0);
    const std::vector<std::string> got = pictures.checksums();
    ASSERT_EQ(got.size(), stream.md5.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], stream.md5[i]) << "picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RecordedH265,
                         testing::Values(FileCase{"h265_qcif", 9}, FileCase{"h265_bframes", 9},
                                         FileCase{"h265_resize", 9}, FileCase{"h265_bframes", 8},
                                         FileCase{"h265_resize", 8}),
                         [](const testing::TestParamInfo<FileCase>& info) {
                             return std::string(info.param.stream) +
                                    (info.param.codec == 9 ? "" : "_ffmpeg");
                         });

}  // namespace
