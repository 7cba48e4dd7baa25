// The recorders' building blocks: NAL unit splitting, the H.265 SPS check,
// ADTS headers and the AudioSpecificConfig, numbered file names, the device
// frame header, the bounded frame queue, a file written beside another and
// the sweep of the stale hidden copies such files leave, once a folder on a
// thread of its own.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "control/record/adts.h"
#include "control/record/copy_sweeper.h"
#include "control/record/file_output.h"
#include "control/record/frame_block.h"
#include "control/record/h265_sps_limits.h"
#include "control/record/hidden_copies.h"
#include "control/record/mp4_recorder.h"
#include "control/record/nal_units.h"
#include "control/record/record_file_name.h"
#include "control/record/record_queue.h"
#include "control/record/zero_bytes.h"
#include "netsdk/wire/frame_header.h"
#include "tests/control/record/disk_stand_in.h"
#include "tests/control/record/record_test_util.h"
#include "tests/control/record/share_rename.h"

namespace record_test {
namespace {

using record::NalUnit;
using record::NalUnitReader;

struct NalCase {
    const char* label;
    Bytes payload;
    uint8_t codec;
    std::vector<std::pair<uint8_t, size_t>> units;  // type and size
};

TEST(NalUnitReaderTest, SplitsAtThreeAndFourByteStartCodes) {
    const std::vector<NalCase> cases = {
        {"four-byte codes",
         {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 9},
         1,
         {{7, 3}, {8, 2}, {5, 2}}},
        {"three-byte code inside", {0, 0, 0, 1, 0x06, 5, 0, 0, 1, 0x41, 7, 7}, 1, {{6, 2}, {1, 3}}},
        {"trailing zeros belong to no unit",
         {0, 0, 1, 0x09, 0xF0, 0, 0, 0, 0, 1, 0x41, 1, 0, 0},
         1,
         {{9, 2}, {1, 2}}},
        {"bytes before the first code are skipped", {7, 7, 0, 0, 1, 0x65, 1}, 1, {{5, 2}}},
        {"no start code", {0x65, 1, 2, 3}, 1, {}},
        {"empty units are skipped", {0, 0, 1, 0, 0, 1, 0x41, 2, 0, 0, 1}, 1, {{1, 2}}},
        {"H.265 types",
         {0, 0, 0, 1, 0x40, 1, 0xAA, 0, 0, 1, 0x42, 1, 0, 0, 1, 0x4E, 1, 0, 0, 1, 0x26, 1, 5},
         6,
         {{32, 3}, {33, 2}, {39, 2}, {19, 3}}},
        {"empty payload", {}, 6, {}},
    };
    for (const NalCase& c : cases) {
        NalUnitReader reader(c.payload.data(), c.payload.size(), c.codec);
        std::vector<std::pair<uint8_t, size_t>> units;
        NalUnit unit;
        while (reader.Next(&unit)) {
            units.emplace_back(unit.type, unit.size);
        }
        EXPECT_EQ(units, c.units) << c.label;
    }
}

TEST(NalUnitReaderTest, SplitsTheFixtureLikeAnIndependentScan) {
    for (const VideoSource* source : {&kH264Cif, &kH265Cif}) {
        for (const Frame& frame : VideoFrames(*source, 0)) {
            NalUnitReader reader(frame.payload.data(), frame.payload.size(), source->codec);
            std::vector<size_t> starts;
            NalUnit unit;
            while (reader.Next(&unit)) {
                starts.push_back(static_cast<size_t>(unit.data - frame.payload.data()));
            }
            EXPECT_EQ(starts, UnitOffsets(frame.payload)) << source->name;
        }
    }
}

using ShortTermSet = H265SpsShape::ShortTermSet;

H265SpsShape SubLayers(uint32_t max_sub_layers_minus1) {
    H265SpsShape shape;
    shape.max_sub_layers_minus1 = max_sub_layers_minus1;
    return shape;
}

H265SpsShape ListsAndPcm() {
    H265SpsShape shape;
    shape.scaling_lists = true;
    shape.pcm = true;
    return shape;
}

H265SpsShape ShortTerm(std::vector<ShortTermSet> sets, bool cut_before_long_term = false) {
    H265SpsShape shape;
    shape.short_term_sets = std::move(sets);
    shape.cut_before_long_term = cut_before_long_term;
    return shape;
}

H265SpsShape Hrd(uint32_t cpb_count_minus1, uint32_t max_sub_layers_minus1 = 0) {
    H265SpsShape shape;
    shape.hrd = true;
    shape.cpb_count_minus1 = cpb_count_minus1;
    shape.max_sub_layers_minus1 = max_sub_layers_minus1;
    return shape;
}

H265SpsShape LongTerm(uint32_t count) {
    H265SpsShape shape;
    shape.long_term_present = true;
    shape.long_term_count = count;
    return shape;
}

TEST(H265SpsLimitsTest, TakesSetsWithinTheLimitsOnly) {
    const std::vector<ShortTermSet> sixty_four(64, ShortTermSet{1, 0, false});
    std::vector<ShortTermSet> sixty_five = sixty_four;
    sixty_five.push_back(ShortTermSet{1, 0, false});
    struct Case {
        const char* label;
        H265SpsShape shape;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"plain", {}, true},
        {"six sub-layers", SubLayers(6), true},
        {"seven sub-layers", SubLayers(7), false},
        {"scaling lists and PCM", ListsAndPcm(), true},
        {"64 short-term sets", ShortTerm(sixty_four), true},
        {"65 short-term sets", ShortTerm(sixty_five), false},
        {"predicted short-term sets", ShortTerm({{2, 1, false}, {0, 0, true}, {0, 0, true}}), true},
        {"16 pictures in a short-term set", ShortTerm({{10, 6, false}}), true},
        {"17 pictures in a short-term set", ShortTerm({{10, 7, false}}), false},
        {"32 long-term pictures", LongTerm(32), true},
        {"33 long-term pictures", LongTerm(33), false},
        {"billions of long-term pictures", LongTerm(0xFFFFFFFE), false},
        {"ends before the long-term pictures", ShortTerm({{1, 0, false}}, true), false},
        {"32 CPBs in three sub-layers", Hrd(31, 2), true},
        {"33 CPBs", Hrd(32), false},
        {"billions of CPBs", Hrd(0xFFFFFFFE), false},
    };
    for (const Case& c : cases) {
        const Bytes sps = H265Sps(c.shape);
        EXPECT_EQ(record::H265SpsWithinLimits(sps.data(), sps.size()), c.taken) << c.label;
    }

    const Bytes damaged = DamagedH265Sps();
    EXPECT_FALSE(record::H265SpsWithinLimits(damaged.data(), damaged.size()));
    Bytes cut = H265Sps(Hrd(3));
    cut.resize(cut.size() - 4);
    EXPECT_FALSE(record::H265SpsWithinLimits(cut.data(), cut.size()));
    const Bytes pps = {0x44, 0x01, 0xC1, 0x72, 0xB4, 0x22, 0x40};
    EXPECT_FALSE(record::H265SpsWithinLimits(pps.data(), pps.size()));
    EXPECT_FALSE(record::H265SpsWithinLimits(nullptr, 0));
    const Bytes key = VideoFrames(kH265Cif, 0)[0].payload;
    const std::vector<size_t> units = UnitOffsets(key);
    int checked = 0;
    for (size_t i = 0; i + 1 < units.size(); ++i) {
        if (((key[units[i]] >> 1) & 0x3F) == 33) {
            EXPECT_TRUE(record::H265SpsWithinLimits(&key[units[i]], units[i + 1] - 3 - units[i]));
            ++checked;
        }
    }
    EXPECT_EQ(checked, 1);
}

TEST(AdtsTest, ReadsHeadersAndBuildsTheAudioSpecificConfig) {
    const Bytes aac = ReadFile(FixturePath("netsdk", "aac_mono.aac"));
    record::AdtsHeader header;
    ASSERT_TRUE(record::ReadAdtsHeader(aac.data(), aac.size(), &header));
    EXPECT_EQ(header.object_type, 2);  // AAC LC
    EXPECT_EQ(header.sample_rate, 16000u);
    EXPECT_EQ(header.channel_config, 1);
    EXPECT_EQ(header.header_size, 7u);
    // LC (2), 16 kHz (index 8), mono: 00010 1000 0001 000 -> 0x14 0x08
    EXPECT_EQ(record::AudioSpecificConfig(header), (std::array<uint8_t, 2>{0x14, 0x08}));

    record::AdtsReader reader(aac.data(), aac.size());
    record::AacFrame frame;
    size_t frames = 0;
    size_t bytes = 0;
    while (reader.Next(&frame, &header)) {
        ++frames;
        bytes += frame.size + 7;
    }
    EXPECT_EQ(frames, 17u);
    EXPECT_EQ(bytes, aac.size());
}

TEST(AdtsTest, RefusesWhatIsNotOneWholeFrame) {
    const Bytes good = {0xFF, 0xF1, 0x50, 0x40, 0x01, 0x7F, 0xFC, 1, 2, 3, 4};
    record::AdtsHeader header;
    ASSERT_TRUE(record::ReadAdtsHeader(good.data(), good.size(), &header));
    EXPECT_EQ(header.frame_size, 11u);
    struct Case {
        const char* label;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"no sync word", {0xFF, 0x01, 0x50, 0x40, 0x01, 0x7F, 0xFC, 1, 2, 3, 4}},
        {"layer not 0", {0xFF, 0xF3, 0x50, 0x40, 0x01, 0x7F, 0xFC, 1, 2, 3, 4}},
        {"reserved frequency", {0xFF, 0xF1, 0x7C, 0x40, 0x01, 0x7F, 0xFC, 1, 2, 3, 4}},
        {"frame longer than the data", {0xFF, 0xF1, 0x50, 0x40, 0x01, 0x7F, 0xFC, 1, 2, 3}},
        {"frame not longer than its header", {0xFF, 0xF1, 0x50, 0x40, 0x00, 0xFF, 0xFC}},
        {"two raw data blocks", {0xFF, 0xF1, 0x50, 0x40, 0x01, 0x7F, 0xFD, 1, 2, 3, 4}},
        {"short", {0xFF, 0xF1, 0x50}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(record::ReadAdtsHeader(c.bytes.data(), c.bytes.size(), &header)) << c.label;
    }
}

TEST(RecordFileNameTest, DeviceAddressesBecomeSafeFileNameParts) {
    const std::pair<std::string, std::string> cases[] = {
        {"192.168.1.10", "192.168.1.10"},
        {"../x", ".._x"},
        {"..", ".."},
        {"/etc/passwd", "_etc_passwd"},
        {"a\\b", "a_b"},
        {"fe80::1%eth0", "fe80__1%eth0"},
        {"a*b?c\"d<e>f|g", "a_b_c_d_e_f_g"},
        {std::string("a\nb\x7f", 4), "a_b_"},
        {"cam.example", "cam.example"},
        {"\xE6\x91\x84", "\xE6\x91\x84"},
    };
    for (const auto& [address, part] : cases) {
        const std::string name = record::FileNameAddress(address);
        EXPECT_EQ(name, part) << address;
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
}

TEST(RecordFileNameTest, NumbersBeforeTheExtension) {
    struct Case {
        std::u16string base;
        int number;
        std::optional<std::u16string> name;
    };
    const std::vector<Case> mp4 = {
        {u"/r/10.0.0.5_20250304050607.mp4", 0, u"/r/10.0.0.5_20250304050607-0.mp4"},
        {u"/r/a.mp4", 12, u"/r/a-12.mp4"},
        {u"/r/a.mp4.mp4", 1, u"/r/a.mp4-1.mp4"},    // the last ".mp4"
        {u"/r/a.MP4.MP4", 1, u"/r/a-1.mp4"},        // else the first ".MP4"
        {u"/r/a.MP4x.mp4", 2, u"/r/a.MP4x-2.mp4"},  // lower case first
        {u"/r/a.avi", 0, std::nullopt},
        {u"", 0, std::nullopt},
    };
    for (const Case& c : mp4) {
        EXPECT_EQ(record::NumberedFileName(c.base, u".mp4", u".MP4", c.number), c.name);
    }
    EXPECT_EQ(record::NumberedFileName(u"x.AVI", u".avi", u".AVI", 3), u"x-3.avi");
}

TEST(RecordFileNameTest, PathIsUtf8) {
    EXPECT_EQ(record::PathOf(u"/r/\u6444\u50cf.mp4"), "/r/\xe6\x91\x84\xe5\x83\x8f.mp4");
    EXPECT_EQ(record::PathOf(u""), std::nullopt);
    const char16_t lone[] = {u'/', 0xD800, u'a', 0};
    EXPECT_EQ(record::PathOf(lone), std::nullopt);
}

TEST(FrameBlockTest, ReadsTheHeaderFieldByField) {
    Frame frame = VideoFrames(kH264Cif, 1234)[0];
    frame.header.frame_type = 0x81;  // bit 7 means nothing
    const Bytes block = BlockOf(frame);
    DeviceFrameHeader header{};
    ASSERT_TRUE(device_frame::Read(block.data(), block.size(), &header));
    EXPECT_EQ(header.marker, 0x727a);
    EXPECT_TRUE(device_frame::IsKeyFrame(header));
    EXPECT_EQ(header.timestamp_ms, 1234u);
    EXPECT_EQ(header.format.width, 352);
    EXPECT_EQ(header.size.height, 288);
    EXPECT_EQ(header.frame_rate, 25);
    EXPECT_EQ(header.payload_length, frame.payload.size());
    EXPECT_FALSE(device_frame::Read(block.data(), block.size() - 1, &header));
    EXPECT_FALSE(device_frame::Read(block.data(), 27, &header));
    header.frame_rate = 0;
    EXPECT_EQ(record::FrameRateOf(header), 25u);
}

// Bytes that only stand in for others (the plain index's samples) read as
// zeros and take no memory from the allocator, however many are asked for.
TEST(ZeroBytesTest, TakeNoMemory) {
    constexpr size_t kSize = 64 << 20;
    record::ZeroBytes zeros;
    const size_t before = AllocatedBytes();
    const uint8_t* bytes = zeros.Get(kSize);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0] | bytes[kSize / 2] | bytes[kSize - 1], 0);
    EXPECT_LT(AllocatedBytes() - before, size_t{1} << 20);
    EXPECT_EQ(zeros.Get(10), bytes);  // fewer: the same
    EXPECT_NE(zeros.Get(0), nullptr);
}

// Events: K a key picture, P another picture, A a sound block, each of 100
// bytes; T the writer takes what is queued, w it writes the oldest frame it
// took and keeps it (a fragment in the making), f what it keeps goes to the
// file; t all three.
TEST(RecordQueueTest, LeavesOutWholeGroupsBeyondItsBounds) {
    struct Case {
        const char* label;
        size_t max_frames;
        size_t max_bytes;
        const char* events;
        const char* kept;  // the frames the writer took, in order
        uint64_t left_out;
    };
    const std::vector<Case> cases = {
        {"within", 10, 1000, "KPPPAP", "KPPPAP", 0},
        {"frame bound: out up to the next key frame", 4, 1 << 20, "KPPPPtPAKP", "KPPPKP", 2},
        {"byte bound", 100, 350, "KPPPtKP", "KPPKP", 1},
        {"sound that does not fit leaves out the group", 3, 1 << 20, "KPPAtPKA", "KPPKA", 1},
        {"a key frame that does not fit is left out too", 3, 1 << 20, "KPPKtPKP", "KPPKP", 2},
        {"an empty queue takes a frame above the byte bound", 100, 50, "KPtK", "KK", 1},
        {"frames taken count until written", 100, 350, "KPPTPwwwfKPt", "KPPKP", 1},
        {"what the writer keeps counts", 100, 350, "KPPTwwwAPfKPt", "KPPAKP", 1},
        {"a frame above the bound goes alone, not beside one taken", 100, 50, "KTKwfKt", "KK", 1},
        {"nor while the writer only keeps one", 100, 50, "KTwKt", "KK", 0},
    };
    const Bytes payload(100, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        record::RecordQueue queue(c.max_frames, c.max_bytes);
        const std::string events = c.events;
        std::string kept;
        std::deque<record::RecordFrame> taken;
        size_t kept_by_writer = 0;
        auto take = [&] {
            for (record::RecordFrame& frame : queue.TakeAll()) {
                kept += events[frame.header.frame_number];
                taken.push_back(std::move(frame));
            }
            EXPECT_EQ(queue.Frames(), 0u);
        };
        auto write = [&] {
            ASSERT_FALSE(taken.empty());
            kept_by_writer += taken.front().payload.size();
            queue.Written(taken.front().payload.size(), kept_by_writer);
            taken.pop_front();
        };
        auto to_file = [&] {
            kept_by_writer = 0;
            queue.Written(0, kept_by_writer);
        };
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i] == 'T' || events[i] == 't') {
                take();
            }
            while (events[i] == 't' && !taken.empty()) {
                write();
            }
            if (events[i] == 'w') {
                write();
            }
            if (events[i] == 'f' || events[i] == 't') {
                to_file();
            }
            if (std::string("KPA").find(events[i]) != std::string::npos) {
                DeviceFrameHeader header{};
                header.frame_type = events[i] == 'K' ? 1 : events[i] == 'P' ? 3 : 0;
                header.frame_number = static_cast<uint32_t>(i);
                const size_t before = queue.Frames();
                const bool pushed =
                    queue.Push(header, payload.data(), static_cast<uint32_t>(payload.size()));
                EXPECT_EQ(queue.Frames(), before + pushed);
            }
            EXPECT_EQ(queue.Bytes(),
                      (queue.Frames() + taken.size()) * payload.size() + kept_by_writer);
        }
        take();
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(queue.LeftOutPictures(), c.left_out);
    }
}

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

struct BesideCase {
    const char* label;
    record::Beside beside;
};

void PrintTo(const BesideCase& c, std::ostream* out) {
    *out << c.label;
}

class FileBesideTest : public ::testing::TestWithParam<BesideCase> {
protected:
    // The old file, and a file opened beside it with the new bytes; the
    // folder then holds the old file unchanged and at most one hidden name.
    void OpenBeside(record::FileOutput* file) {
        WriteFile(old_, Bytes{1, 2, 3});
        ASSERT_TRUE(file->OpenBeside(old_, record::Buffering::kDirect, GetParam().beside));
        ASSERT_TRUE(file->WriteAt(0, fresh_.data(), fresh_.size()));
        EXPECT_EQ(ReadFile(old_), (Bytes{1, 2, 3}));
        const std::vector<std::string> files = dir_.Files();
        const bool unnamed = GetParam().beside == record::Beside::kUnnamedWherePossible &&
                             TakesUnnamedFiles(dir_.path());
        ASSERT_EQ(files.size(), unnamed ? 1u : 2u);
        EXPECT_EQ(files.back(), "rec.mp4");
        if (files.size() == 2) {
            EXPECT_EQ(files[0].rfind(".rec.mp4.", 0), 0u) << files[0];
        }
    }

    TempDir dir_;
    const std::string old_ = dir_.file("rec.mp4");
    const Bytes fresh_ = Bytes(100000, 9);
};

TEST_P(FileBesideTest, ReplacesTheOldFileOnlyWhenMovedOver) {
    record::FileOutput file;
    OpenBeside(&file);
    ASSERT_TRUE(file.MoveOver(old_, nullptr));
    EXPECT_EQ(dir_.Files(), std::vector<std::string>{"rec.mp4"});
    EXPECT_EQ(ReadFile(old_), fresh_);
    // With the permissions of a file created for its name.
    TempDir other;
    record::FileOutput created;
    ASSERT_TRUE(created.CreateForName(other.file("plain"), record::Buffering::kDirect));
    ASSERT_TRUE(created.Name(other.file("plain")));
    created.Close();
    EXPECT_EQ(ModeOf(old_), ModeOf(other.file("plain")));
    // Written on after the move, closed as it stands.
    ASSERT_TRUE(file.WriteAt(static_cast<int64_t>(fresh_.size()), fresh_.data(), 1));
    file.Close();
    EXPECT_EQ(ReadFile(old_).size(), fresh_.size() + 1);
}

TEST_P(FileBesideTest, LeavesNothingWhenNotMovedOver) {
    record::FileOutput file;
    OpenBeside(&file);
    EXPECT_FALSE(file.MoveOver(dir_.file("no/such/folder"), nullptr));
    file.Close();
    EXPECT_EQ(dir_.Files(), std::vector<std::string>{"rec.mp4"});
    EXPECT_EQ(ReadFile(old_), (Bytes{1, 2, 3}));

    OpenBeside(&file);
    record::FileOutput other;  // opened beside the same file at once: its own name
    ASSERT_TRUE(other.OpenBeside(old_, record::Buffering::kDirect, GetParam().beside));
    other.Close();
    file.Close();
    EXPECT_EQ(dir_.Files(), std::vector<std::string>{"rec.mp4"});
}

INSTANTIATE_TEST_SUITE_P(Names, FileBesideTest,
                         ::testing::Values(BesideCase{"unnamed",
                                                      record::Beside::kUnnamedWherePossible},
                                           BesideCase{"hidden_name", record::Beside::kHiddenName}),
                         [](const auto& info) { return std::string(info.param.label); });

// The hidden copies in the folder, by name.
std::vector<std::string> HiddenCopies(const TempDir& dir) {
    std::vector<std::string> names = dir.Files();
    std::erase_if(names, [](const std::string& name) { return !IsHiddenCopy(name); });
    return names;
}

class FileForNameTest : public ::testing::TestWithParam<Place> {};

// A file created for a name has no name (or, on a share, which has no files
// without a name, a hidden one) until it takes the name, and then only where
// no file has it; one that never takes it leaves nothing.
TEST_P(FileForNameTest, TakesTheNameOnlyWhereNoFileHasIt) {
    RecordingFolder folder(GetParam());
    REQUIRE_RECORDING_FOLDER(folder);
    const TempDir& dir = folder.dir();
    const std::string name = dir.file("rec.mp4");
    const Bytes bytes(100000, 9);
    record::FileOutput file;
    ASSERT_TRUE(file.CreateForName(name, record::Buffering::kDirect));
    ASSERT_TRUE(file.WriteAt(0, bytes.data(), bytes.size()));
    EXPECT_TRUE(file.AwaitsName());
    EXPECT_LE(dir.Files().size(), 1u);
    EXPECT_EQ(HiddenCopies(dir), dir.Files());

    // Another file took the name first.
    record::FileOutput other;
    const Bytes others{5};
    ASSERT_TRUE(other.CreateForName(name, record::Buffering::kDirect));
    ASSERT_TRUE(other.WriteAt(0, others.data(), others.size()));
    ASSERT_TRUE(other.Name(name));
    errno = 0;
    EXPECT_FALSE(file.Name(name));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(file.AwaitsName());
    EXPECT_EQ(ReadFile(name), others);

    // The next name, written on there.
    const std::string next = dir.file("rec-1.mp4");
    ASSERT_TRUE(file.Name(next));
    EXPECT_FALSE(file.AwaitsName());
    ASSERT_TRUE(file.WriteAt(static_cast<int64_t>(bytes.size()), bytes.data(), 1));
    file.Close();
    other.Close();
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"rec-1.mp4", "rec.mp4"}));
    EXPECT_EQ(ReadFile(next).size(), bytes.size() + 1);

    record::FileOutput unnamed;
    ASSERT_TRUE(unnamed.CreateForName(dir.file("gone.mp4"), record::Buffering::kDirect));
    ASSERT_TRUE(unnamed.WriteAt(0, bytes.data(), bytes.size()));
    unnamed.Close();
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"rec-1.mp4", "rec.mp4"}));
}

// Where the file system refuses every rename (a share may), a copy of the
// file takes the name and is written on, with nothing left beside it.
TEST_P(FileForNameTest, ACopyTakesTheNameWhereRenamesAreRefused) {
    RecordingFolder folder(GetParam());
    REQUIRE_RECORDING_FOLDER(folder);
    const TempDir& dir = folder.dir();
    const std::string name = dir.file("rec.mp4");
    const Bytes bytes(100000, 9);
    const ScopedRenameRule refused(RenameRule::kRefused);
    record::FileOutput file;
    ASSERT_TRUE(file.CreateForName(name, record::Buffering::kDirect));
    ASSERT_TRUE(file.WriteAt(0, bytes.data(), bytes.size()));
    ASSERT_TRUE(file.Name(name));
    ASSERT_TRUE(file.WriteAt(static_cast<int64_t>(bytes.size()), bytes.data(), 1));
    file.Close();
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"rec.mp4"});
    EXPECT_EQ(ReadFile(name), Bytes(bytes.size() + 1, 9));
}

INSTANTIATE_TEST_SUITE_P(Places, FileForNameTest,
                         ::testing::Values(Place::kLocalDisk, Place::kNetworkShare),
                         [](const auto& info) {
                             return std::string(info.param == Place::kLocalDisk ? "local_disk"
                                                                                : "network_share");
                         });

enum class Entry { kFile, kFolder, kLink };
// What a file of the table holds.
enum class Content { kBytes, kRandom, kMp4Start };
enum class Outcome { kLeft, kRemoved, kRestored };

struct SweptName {
    const char* name;
    Entry entry;
    int age_s;             // since it was last written
    bool held;             // by an open description with the writer's lock
    const char* beside;    // NAME, the file it is a copy of
    bool recording_there;  // NAME exists
    Outcome outcome;
    Content content = Content::kBytes;
};

// The first 4 KiB of an MP4 this recorder made, as a copy tool cut short
// leaves them.
Bytes Mp4Start() {
    TempDir dir;
    CMp4Recorder recorder;
    recorder.SetFileName(dir.wide("made.mp4"));
    recorder.Start();
    for (const Frame& frame : VideoFrames(kH264Cif, 0)) {
        recorder.InputFrame(frame.header, frame.payload.data(),
                            static_cast<uint32_t>(frame.payload.size()));
    }
    recorder.Stop();
    Bytes start = ReadFile(dir.file("made-0.mp4"));
    start.resize(std::min<size_t>(start.size(), 4096));
    return start;
}

Bytes RandomBytes(size_t size) {
    std::mt19937 random(71);
    Bytes bytes(size);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    return bytes;
}

struct OpenedNames {
    std::set<std::string> any;
    std::set<std::string> for_writing;
};

// The names in the watched folder opened since the watch began (inotify sees
// what this computer does, also on a share).
OpenedNames OpenedIn(int watch) {
    OpenedNames opened;
    alignas(inotify_event) char buffer[65536];
    ssize_t size;
    while ((size = read(watch, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0) {
                (event->mask & IN_OPEN ? opened.any : opened.for_writing).insert(event->name);
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return opened;
}

// Where the folder's file system has symbolic links (a share has none).
bool TakesLinks(const TempDir& dir) {
    const bool links = symlink("nowhere", dir.file("link").c_str()) == 0;
    unlink(dir.file("link").c_str());
    return links;
}

// The name of the folder's entry at path.
std::string NameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// A stale pending copy of the name in the folder, as a killed writer left it.
std::string StaleCopy(const TempDir& dir, const std::string& name) {
    const std::string copy = record::HiddenCopyName(dir.file(name));
    WriteFile(copy, Bytes(100, 3));
    Age(dir, NameOf(copy), 3600);
    return copy;
}

class HiddenCopySweepTest : public ::testing::TestWithParam<Place> {};

// Only the recorder's own copies that nobody holds and that were not written
// for ten minutes are touched: a pending one goes, also where its recording
// was deleted (which stays deleted); a kept one takes its recording's name
// where that name is free. Other programs' temporary files of the shape the
// copies once had (".NAME.xxxxxx"), folders, links, copies in use here (a
// lock) or elsewhere (written lately) stay as they are. The sweep's count of
// the copies in use tells that the lock kept them: a share would refuse to
// remove a file open here anyway.
TEST_P(HiddenCopySweepTest, TouchesOnlyTheRecordersStaleCopies) {
    RecordingFolder folder(GetParam());
    REQUIRE_RECORDING_FOLDER(folder);
    const TempDir& dir = folder.dir();
    const bool links = TakesLinks(dir);
    const SweptName names[] = {
        // A rewrite that never took its recording's place.
        {".a-0.mp4.pending-k3j9x0a1", Entry::kFile, 3600, false, "a-0.mp4", true,
         Outcome::kRemoved},
        // The recording deleted since.
        {".b-0.mp4.pending-p0q1r2s3", Entry::kFile, 3600, false, "b-0.mp4", false,
         Outcome::kRemoved},
        {".c-0.mp4.kept-aaaaaaaa", Entry::kFile, 3600, false, "c-0.mp4", false, Outcome::kRestored},
        {".d-0.mp4.kept-bbbbbbbb", Entry::kFile, 3600, false, "d-0.mp4", true, Outcome::kLeft},
        {".e-0.avi.pending-cccccccc", Entry::kFile, 3600, false, "e-0.avi", false,
         Outcome::kRemoved},
        // Written lately, here or on another computer.
        {".f-0.mp4.pending-dddddddd", Entry::kFile, 60, false, "f-0.mp4", true, Outcome::kLeft},
        {".g-0.mp4.kept-eeeeeeee", Entry::kFile, 60, false, "g-0.mp4", false, Outcome::kLeft},
        // Held by a writer of this computer.
        {".h-0.mp4.pending-ffffffff", Entry::kFile, 3600, true, "h-0.mp4", true, Outcome::kLeft},
        {".i-0.mp4.kept-gggggggg", Entry::kFile, 3600, true, "i-0.mp4", false, Outcome::kLeft},
        // Not files.
        {".j-0.mp4.pending-hhhhhhhh", Entry::kFolder, 3600, false, "j-0.mp4", false,
         Outcome::kLeft},
        {".k-0.mp4.kept-iiiiiiii", Entry::kFolder, 3600, false, "k-0.mp4", false, Outcome::kLeft},
        {".l-0.mp4.pending-jjjjjjjj", Entry::kLink, 3600, false, "l-0.mp4", true, Outcome::kLeft},
        {".m-0.mp4.kept-kkkkkkkk", Entry::kLink, 3600, false, "m-0.mp4", false, Outcome::kLeft},
        // Near the copies' shapes.
        {".n-0.mp4.pending-ABCDEFGH", Entry::kFile, 3600, false, "n-0.mp4", true, Outcome::kLeft},
        {".o-0.mp4.pending-abcdefg", Entry::kFile, 3600, false, "o-0.mp4", true, Outcome::kLeft},
        {".p-0.mp4.kept-abcdefghi", Entry::kFile, 3600, false, "p-0.mp4", false, Outcome::kLeft},
        {"q-0.mp4.kept-abcdefgh", Entry::kFile, 3600, false, "q-0.mp4", false, Outcome::kLeft},
        {".r-0.mp4.pending-abcd.fgh", Entry::kFile, 3600, false, "r-0.mp4", true, Outcome::kLeft},
        {"..kept-abcdefgh", Entry::kFile, 3600, false, ".kept-abcdefgh", false, Outcome::kLeft},
        {"...kept-abcdefgh", Entry::kFile, 3600, false, ".", true, Outcome::kLeft},
        // Other programs' temporary files in the shape the copies once had:
        // random bytes, a copy of one of our recordings cut short, one beside
        // its file, one with capitals.
        {".s-0.mp4.k3x9q2", Entry::kFile, 3600, false, "s-0.mp4", false, Outcome::kLeft,
         Content::kRandom},
        {".t-0.mp4.dwp252", Entry::kFile, 3600, false, "t-0.mp4", false, Outcome::kLeft,
         Content::kMp4Start},
        {".u-0.mp4.ab12cd", Entry::kFile, 3600, false, "u-0.mp4", true, Outcome::kLeft},
        {".v-0.mp4.Ab12Cd", Entry::kFile, 3600, false, "v-0.mp4", false, Outcome::kLeft,
         Content::kMp4Start},
    };
    const Bytes recording(10, 1);
    const Bytes target(1000, 5);
    const Bytes mp4_start = Mp4Start();
    ASSERT_GT(mp4_start.size(), 1000u);
    auto content_of = [&](const SweptName& n) {
        return n.content == Content::kRandom     ? RandomBytes(5000)
               : n.content == Content::kMp4Start ? mp4_start
                                                 : Bytes(1000, 7);
    };
    std::vector<int> holders;
    record::SweepCounts expected;
    for (const SweptName& n : names) {
        const std::string path = dir.file(n.name);
        if (n.entry == Entry::kLink && !links) {
            continue;
        }
        if (n.entry == Entry::kLink) {
            WriteFile(dir.file("target"), target);
            ASSERT_EQ(symlink("target", path.c_str()), 0);
        } else if (n.entry == Entry::kFolder) {
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        } else {
            WriteFile(path, content_of(n));
        }
        ASSERT_NO_FATAL_FAILURE(Age(dir, n.name, n.age_s));
        if (n.held) {
            holders.push_back(open(path.c_str(), O_RDWR | O_CLOEXEC));
            ASSERT_TRUE(record::LockCopy(holders.back()));
            ++expected.in_use;
        }
        if (n.recording_there && !Exists(dir.file(n.beside))) {
            WriteFile(dir.file(n.beside), recording);
        }
        expected.removed += n.outcome == Outcome::kRemoved ? 1 : 0;
        expected.restored += n.outcome == Outcome::kRestored ? 1 : 0;
    }
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_OPEN | IN_CLOSE_WRITE), 0);
    const record::SweepCounts counts = record::SweepStaleCopies(dir.path());
    const OpenedNames opened = OpenedIn(watch);
    close(watch);
    for (int fd : holders) {
        close(fd);
    }

    // Of the table's names, only old copies of the recorder's own shapes are
    // opened, and only to read (a restore on a share writes its placeholder
    // at NAME).
    std::set<std::string> old_copies;
    std::set<std::string> opened_copies;
    std::set<std::string> written_copies;
    for (const SweptName& n : names) {
        if (n.outcome != Outcome::kLeft || n.held) {
            old_copies.insert(n.name);
        }
        if (opened.any.count(n.name) != 0) {
            opened_copies.insert(n.name);
        }
        if (opened.for_writing.count(n.name) != 0) {
            written_copies.insert(n.name);
        }
    }
    EXPECT_EQ(opened_copies, old_copies);
    EXPECT_EQ(written_copies, std::set<std::string>());
    EXPECT_EQ(counts.removed, expected.removed);
    EXPECT_EQ(counts.restored, expected.restored);
    EXPECT_EQ(counts.in_use, expected.in_use);
    for (const SweptName& n : names) {
        SCOPED_TRACE(n.name);
        if (n.entry == Entry::kLink && !links) {
            continue;
        }
        const std::string path = dir.file(n.name);
        EXPECT_EQ(Exists(path), n.outcome == Outcome::kLeft);
        if (n.entry == Entry::kFile && n.outcome == Outcome::kLeft) {
            EXPECT_EQ(ReadFile(path), content_of(n));
        }
        const std::string beside = dir.file(n.beside);
        if (n.outcome == Outcome::kRestored) {
            EXPECT_EQ(ReadFile(beside), content_of(n));
        } else if (n.recording_there && n.beside != std::string(".")) {
            EXPECT_EQ(ReadFile(beside), recording);
        } else if (!n.recording_there) {
            EXPECT_FALSE(Exists(beside));
        }
    }
    if (links) {
        EXPECT_EQ(ReadFile(dir.file("target")), target);
    }
}

// A copy is old by the folder's clock (where the folder changed last), not
// only by this computer's: a share's server whose clock is behind ours would
// otherwise make another computer's copy look stale.
TEST_P(HiddenCopySweepTest, AgesCopiesByTheFoldersClock) {
    RecordingFolder folder(GetParam());
    REQUIRE_RECORDING_FOLDER(folder);
    const TempDir& dir = folder.dir();
    const std::string copy = StaleCopy(dir, "rec-0.mp4");
    ASSERT_NO_FATAL_FAILURE(Age(dir, ".", 7200));
    EXPECT_EQ(record::SweepStaleCopies(dir.path()).removed, 0);
    EXPECT_TRUE(Exists(copy));
    ASSERT_NO_FATAL_FAILURE(Age(dir, ".", 0));
    EXPECT_EQ(record::SweepStaleCopies(dir.path()).removed, 1);
    EXPECT_FALSE(Exists(copy));
}

// A sweep asked to stop touches nothing more; one of a folder that is not
// there does nothing.
TEST_P(HiddenCopySweepTest, StopsWhenAsked) {
    RecordingFolder folder(GetParam());
    REQUIRE_RECORDING_FOLDER(folder);
    const TempDir& dir = folder.dir();
    const std::string copy = StaleCopy(dir, "rec-0.mp4");
    const std::atomic<bool> stop{true};
    const record::SweepCounts counts = record::SweepStaleCopies(dir.path(), &stop);
    EXPECT_EQ(counts.removed + counts.restored + counts.in_use, 0);
    EXPECT_TRUE(Exists(copy));
    EXPECT_EQ(record::SweepStaleCopies(dir.file("none")).removed, 0);
}

enum class Target {
    kNone,
    kFile,
    kEmptyFile,
    kFolder,
    kDanglingLink,
    kEarlierPlaceholder,         // an earlier recorder's restore, killed before its rename
    kChangedEarlierPlaceholder,  // that one with a byte changed since
};

// The restore called at once, or by a sweep with the copy old.
enum class By { kRestore, kSweep };

constexpr Place kLocal = Place::kLocalDisk;
constexpr Place kShare = Place::kNetworkShare;

struct RestoreCase {
    const char* label;
    Place place;
    Target target;    // what is at NAME already
    bool copy_there;  // else the copy is gone
    bool copy_open;   // by this computer, when the restore comes
    bool restored;
    By by = By::kRestore;
};

void PrintTo(const RestoreCase& c, std::ostream* out) {
    *out << c.label;
}

// What an earlier recorder wrote in the placeholder it took NAME with to
// restore the kept copy.
Bytes EarlierPlaceholder(const std::string& copy) {
    const std::string text = "restoring " + NameOf(copy) + "\n";
    return Bytes(text.begin(), text.end());
}

// Sweeps the folder where the file system cannot rename without replacing:
// the local disk stands in for a share there.
record::SweepCounts SweepWithoutNoReplace(const TempDir& dir, Place place) {
    const ScopedRenameRule rule(place == kLocal ? RenameRule::kNoReplaceUnknown
                                                : RenameRule::kPlain);
    return record::SweepStaleCopies(dir.path());
}

// A folder at a place, and the names of a recording in it and of a kept copy
// of it, with what the copy is to hold.
struct KeptCopyIn {
    explicit KeptCopyIn(Place place) : folder(place) {}

    RecordingFolder folder;
    std::string name = folder.dir().file("rec-0.mp4");
    std::string copy = record::KeptCopyName(name);
    Bytes kept = Bytes(5000, 7);
};

class RestoreKeptCopyTest : public ::testing::TestWithParam<RestoreCase> {};

// A kept copy takes its name only where nothing is there, whatever came there
// since anyone looked: that stays byte for byte, and the copy as it was. On
// a share, which cannot rename without replacing, the name is taken with a
// placeholder of the restore's own first, which goes again when the rename
// fails. The placeholder an earlier recorder's restore killed before its
// rename left is replaced by the next sweep; an empty or other file beside
// an old kept copy is not. The sweeps on the local disk stand in for a file
// system that cannot rename without replacing.
TEST_P(RestoreKeptCopyTest, NeverReplacesAFile) {
    const RestoreCase& c = GetParam();
    KeptCopyIn in(c.place);
    REQUIRE_RECORDING_FOLDER(in.folder);
    const TempDir& dir = in.folder.dir();
    const std::string& name = in.name;
    const std::string& copy = in.copy;
    const Bytes& kept = in.kept;
    const Bytes there(300, 1);
    if (c.copy_there) {
        WriteFile(copy, kept);
    }
    if (c.by == By::kSweep) {
        ASSERT_NO_FATAL_FAILURE(Age(dir, NameOf(copy), 3600));
    }
    Bytes placed = EarlierPlaceholder(copy);  // changed or not
    switch (c.target) {
        case Target::kNone:
            break;
        case Target::kFile:
            WriteFile(name, there);
            break;
        case Target::kEmptyFile:
            WriteFile(name, {});
            break;
        case Target::kFolder:
            ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
            break;
        case Target::kDanglingLink:
            ASSERT_EQ(symlink("nowhere", name.c_str()), 0);
            break;
        case Target::kChangedEarlierPlaceholder:
            placed[0] ^= 1;
            [[fallthrough]];
        case Target::kEarlierPlaceholder:
            WriteFile(name, placed);
            break;
    }
    const int open_copy = c.copy_open ? open(copy.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (c.by == By::kSweep) {
        EXPECT_EQ(SweepWithoutNoReplace(dir, c.place).restored, c.restored ? 1 : 0);
    } else {
        EXPECT_EQ(record::RestoreKeptCopy(copy, name), c.restored);
    }
    if (open_copy >= 0) {
        close(open_copy);
    }

    EXPECT_EQ(Exists(copy), c.copy_there && !c.restored);
    EXPECT_EQ(HiddenCopies(dir).size(), c.copy_there && !c.restored ? 1u : 0u);
    if (c.restored) {
        EXPECT_EQ(ReadFile(name), kept);
    } else if (c.copy_there) {
        EXPECT_EQ(ReadFile(copy), kept);
    }
    struct stat status {};
    const bool at_name = lstat(name.c_str(), &status) == 0;
    switch (c.restored ? Target::kNone : c.target) {
        case Target::kNone:
            EXPECT_EQ(at_name, c.restored);  // no empty file left
            break;
        case Target::kFile:
            EXPECT_EQ(ReadFile(name), there);
            break;
        case Target::kEmptyFile:
            EXPECT_TRUE(at_name && S_ISREG(status.st_mode) && status.st_size == 0);
            break;
        case Target::kFolder:
            EXPECT_TRUE(at_name && S_ISDIR(status.st_mode));
            break;
        case Target::kDanglingLink:
            EXPECT_TRUE(at_name && S_ISLNK(status.st_mode));
            break;
        case Target::kEarlierPlaceholder:
        case Target::kChangedEarlierPlaceholder:
            EXPECT_EQ(ReadFile(name), placed);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, RestoreKeptCopyTest,
    ::testing::Values(
        RestoreCase{"local_disk_name_free", kLocal, Target::kNone, true, false, true},
        RestoreCase{"network_share_name_free", kShare, Target::kNone, true, false, true},
        // Made between the sweep's look and the restore.
        RestoreCase{"local_disk_name_a_file", kLocal, Target::kFile, true, false, false},
        RestoreCase{"network_share_name_a_file", kShare, Target::kFile, true, false, false},
        RestoreCase{"local_disk_name_empty", kLocal, Target::kEmptyFile, true, false, false},
        RestoreCase{"network_share_name_empty", kShare, Target::kEmptyFile, true, false, false},
        RestoreCase{"local_disk_name_a_folder", kLocal, Target::kFolder, true, false, false},
        RestoreCase{"network_share_name_a_folder", kShare, Target::kFolder, true, false, false},
        RestoreCase{"local_disk_name_a_dangling_link", kLocal, Target::kDanglingLink, true, false,
                    false},  // a share has no links
        RestoreCase{"local_disk_copy_gone", kLocal, Target::kNone, false, false, false},
        RestoreCase{"network_share_copy_gone", kShare, Target::kNone, false, false, false},
        // A share refuses to rename an open file.
        RestoreCase{"local_disk_copy_open", kLocal, Target::kNone, true, true, true},
        RestoreCase{"network_share_copy_open", kShare, Target::kNone, true, true, false},
        // By sweeps: the placeholder of an earlier recorder's restore.
        RestoreCase{"local_disk_swept_earlier_placeholder", kLocal, Target::kEarlierPlaceholder,
                    true, false, true, By::kSweep},
        RestoreCase{"network_share_swept_earlier_placeholder", kShare, Target::kEarlierPlaceholder,
                    true, false, true, By::kSweep},
        // A file of the user's beside an old kept copy, one of the
        // placeholder's size among them.
        RestoreCase{"local_disk_swept_earlier_placeholder_changed", kLocal,
                    Target::kChangedEarlierPlaceholder, true, false, false, By::kSweep},
        RestoreCase{"network_share_swept_earlier_placeholder_changed", kShare,
                    Target::kChangedEarlierPlaceholder, true, false, false, By::kSweep},
        RestoreCase{"local_disk_swept_name_empty", kLocal, Target::kEmptyFile, true, false, false,
                    By::kSweep},
        RestoreCase{"network_share_swept_name_empty", kShare, Target::kEmptyFile, true, false,
                    false, By::kSweep},
        RestoreCase{"local_disk_swept_name_a_file", kLocal, Target::kFile, true, false, false,
                    By::kSweep},
        RestoreCase{"network_share_swept_name_a_file", kShare, Target::kFile, true, false, false,
                    By::kSweep}),
    [](const auto& info) { return std::string(info.param.label); });

// Where a sweep's restore of a kept copy dies.
enum class Killed {
    kAtItsWrite,        // the first write it makes, before it takes a byte
    kAtItsFirstRename,  // before it is done
    kAfterItsFirstRename,
    kAtItsSecondRename,  // before it is done
};

struct RestoreKilledCase {
    const char* label;
    Place place;
    Killed killed;
    bool written_since = false;  // a byte written into what it left at NAME since
};

void PrintTo(const RestoreKilledCase& c, std::ostream* out) {
    *out << c.label;
}

// Sweeps the folder in a child process that dies where the case says; it
// sweeps to its end where it never gets there.
void SweepKilled(const TempDir& dir, const RestoreKilledCase& c) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool renamed = c.killed != Killed::kAtItsWrite;
        const ScopedRenameRule rule(
            !renamed ? (c.place == kLocal ? RenameRule::kNoReplaceUnknown : RenameRule::kPlain)
            : c.killed == Killed::kAfterItsFirstRename ? RenameRule::kKilledAfterRename
                                                       : RenameRule::kKilledAtRename,
            c.killed == Killed::kAtItsSecondRename ? 2 : 1);
        const std::unique_ptr<ScopedDisk> disk =
            renamed ? nullptr : std::make_unique<ScopedDisk>(dir.path(), DiskRule::kKilled, 1);
        record::SweepStaleCopies(dir.path());
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << status;
}

class RestoreKilledTest : public ::testing::TestWithParam<RestoreKilledCase> {};

// A sweep whose restore of a kept copy dies at any step of it, on a share
// (where it takes the name with a placeholder first) or on a local disk
// standing in for one, leaves the copy for the next sweep, which restores
// it: the recording is never hidden behind a file of its own name. A file
// the user wrote since at the name stays as it is, the copy beside it.
TEST_P(RestoreKilledTest, TheNextSweepRestoresTheCopy) {
    const RestoreKilledCase& c = GetParam();
    KeptCopyIn in(c.place);
    REQUIRE_RECORDING_FOLDER(in.folder);
    const TempDir& dir = in.folder.dir();
    WriteFile(in.copy, in.kept);
    ASSERT_NO_FATAL_FAILURE(Age(dir, NameOf(in.copy), 3600));
    ASSERT_NO_FATAL_FAILURE(SweepKilled(dir, c));
    const Bytes written{1};
    if (c.written_since) {
        ASSERT_TRUE(Exists(in.name)) << ::testing::PrintToString(dir.Files());
        WriteFile(in.name, written);
    }
    // Old again where the killed restore renamed it.
    ASSERT_NO_FATAL_FAILURE(AgeHiddenCopies(dir, 3600));
    SweepWithoutNoReplace(dir, c.place);
    const std::vector<std::string> copies = HiddenCopies(dir);
    if (c.written_since) {
        EXPECT_EQ(ReadFile(in.name), written);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(ReadFile(dir.file(copies[0])), in.kept);
    } else {
        EXPECT_EQ(ReadFile(in.name), in.kept);
        EXPECT_EQ(copies, std::vector<std::string>());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RestoreKilledTest,
    ::testing::Values(
        RestoreKilledCase{"local_disk_at_its_write", kLocal, Killed::kAtItsWrite},
        RestoreKilledCase{"network_share_at_its_write", kShare, Killed::kAtItsWrite},
        RestoreKilledCase{"local_disk_at_its_first_rename", kLocal, Killed::kAtItsFirstRename},
        RestoreKilledCase{"network_share_at_its_first_rename", kShare, Killed::kAtItsFirstRename},
        RestoreKilledCase{"local_disk_after_its_first_rename", kLocal,
                          Killed::kAfterItsFirstRename},
        RestoreKilledCase{"network_share_after_its_first_rename", kShare,
                          Killed::kAfterItsFirstRename},
        RestoreKilledCase{"local_disk_at_its_second_rename", kLocal, Killed::kAtItsSecondRename},
        RestoreKilledCase{"network_share_at_its_second_rename", kShare, Killed::kAtItsSecondRename},
        RestoreKilledCase{"local_disk_written_since", kLocal, Killed::kAtItsSecondRename, true},
        RestoreKilledCase{"network_share_written_since", kShare, Killed::kAtItsSecondRename, true}),
    [](const auto& info) { return std::string(info.param.label); });

// The threads of this process of that name.
int ThreadsNamed(const std::string& name) {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* task = readdir(tasks)) {
            std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
            std::string line;
            count += std::getline(comm, line) && line == name ? 1 : 0;
        }
        closedir(tasks);
    }
    return count;
}

constexpr const char* kSweeperThread = "CopySweep";

// A folder is swept once in the process, off the caller's thread: the first
// call returns before the sweep, a later one for the same folder does nothing,
// and the sweeper's thread is gone once nothing is left to sweep.
TEST(CopySweeperTest, SweepsAFolderOncePerProcess) {
    TempDir first;
    TempDir second;
    const std::string gone = StaleCopy(first, "rec-0.mp4");
    record::SweepFolderOnce(first.file("new-0.mp4"));
    EXPECT_TRUE(WaitFor([&] { return !Exists(gone); })) << first.Files().size() << " left";
    EXPECT_TRUE(WaitFor([] { return ThreadsNamed(kSweeperThread) == 0; }))
        << ThreadsNamed(kSweeperThread) << " sweeper threads";

    const std::string stays = StaleCopy(first, "rec-1.mp4");
    record::SweepFolderOnce(first.file("new-1.mp4"));
    // Swept after anything asked before it.
    const std::string later = StaleCopy(second, "rec-0.mp4");
    record::SweepFolderOnce(second.file("new-0.mp4"));
    EXPECT_TRUE(WaitFor([&] { return !Exists(later); })) << second.Files().size() << " left";
    EXPECT_TRUE(Exists(stays));
    EXPECT_TRUE(WaitFor([] { return ThreadsNamed(kSweeperThread) == 0; }))
        << ThreadsNamed(kSweeperThread) << " sweeper threads";
}

// Destroyed with a sweep under way (the process or the library ending), the
// sweeper stops it and ends its thread: no copy goes after the destruction,
// and the thread is soon gone from the process's threads too (the join
// returns once the thread has ended, the system drops its entry a moment
// later). A thread left to run on would go on removing copies, or use the
// sweeper after it was freed; hence several rounds.
TEST(CopySweeperTest, EndsItsThreadWhenDestroyed) {
    ASSERT_TRUE(WaitFor([] { return ThreadsNamed(kSweeperThread) == 0; }))
        << ThreadsNamed(kSweeperThread) << " sweeper threads before";
    TempDir dir;
    for (int i = 0; i < 2000; ++i) {
        StaleCopy(dir, "rec-" + std::to_string(i) + ".mp4");
    }
    for (int round = 0; round < 20; ++round) {
        auto sweeper = std::make_unique<record::CopySweeper>();
        sweeper->SweepOnce(dir.path());
        sweeper.reset();
        const size_t left = dir.Files().size();
        ASSERT_TRUE(WaitFor([] { return ThreadsNamed(kSweeperThread) == 0; }))
            << "round " << round << ", " << ThreadsNamed(kSweeperThread) << " sweeper threads";
        ASSERT_EQ(dir.Files().size(), left) << "round " << round << ": swept after its end";
    }
}

// A folder's sweep waits while recordings write there: one asked for then
// comes once none does, after those of other folders asked for later.
TEST(CopySweeperTest, WaitsWhileRecordingsWriteInTheFolder) {
    TempDir held;
    TempDir other;
    TempDir third;
    const std::string waits = StaleCopy(held, "rec-0.mp4");
    const std::string goes = StaleCopy(other, "rec-0.mp4");
    const std::string goes_later = StaleCopy(third, "rec-0.mp4");
    record::CopySweeper sweeper;
    sweeper.Hold(held.path());
    sweeper.Hold(held.path());
    sweeper.SweepOnce(held.path());
    sweeper.SweepOnce(other.path());
    EXPECT_TRUE(WaitFor([&] { return !Exists(goes); })) << other.Files().size() << " left";
    EXPECT_TRUE(Exists(waits));
    sweeper.Release(held.path());  // one recording writes on
    sweeper.SweepOnce(third.path());
    EXPECT_TRUE(WaitFor([&] { return !Exists(goes_later); })) << third.Files().size() << " left";
    EXPECT_TRUE(Exists(waits));
    sweeper.Release(held.path());
    EXPECT_TRUE(WaitFor([&] { return !Exists(waits); })) << held.Files().size() << " left";
}

// A sweep under way in a folder where a recording begins stops there (its
// thread ends), and sweeps the folder again once no recording writes there.
TEST(CopySweeperTest, ASweepUnderWayGivesWayToARecording) {
    ASSERT_TRUE(WaitFor([] { return ThreadsNamed(kSweeperThread) == 0; }))
        << ThreadsNamed(kSweeperThread) << " sweeper threads before";
    TempDir dir;
    for (int i = 0; i < 3000; ++i) {
        StaleCopy(dir, "rec-" + std::to_string(i) + ".mp4");
    }
    record::CopySweeper sweeper;
    sweeper.SweepOnce(dir.path());
    ASSERT_TRUE(WaitFor([&] { return dir.Files().size() < 3000; })) << "never began";
    sweeper.Hold(dir.path());
    ASSERT_TRUE(WaitFor([] { return ThreadsNamed(kSweeperThread) == 0; }))
        << ThreadsNamed(kSweeperThread) << " sweeper threads";
    const size_t left = dir.Files().size();  // those it had not reached
    sweeper.Release(dir.path());
    EXPECT_TRUE(WaitFor([&] { return dir.Files().empty(); }))
        << dir.Files().size() << " left of " << left;
}

INSTANTIATE_TEST_SUITE_P(Places, HiddenCopySweepTest,
                         ::testing::Values(Place::kLocalDisk, Place::kNetworkShare),
                         [](const auto& info) {
                             return std::string(info.param == Place::kLocalDisk ? "local_disk"
                                                                                : "network_share");
                         });

}  // namespace
}  // namespace record_test
