// The recorders' building blocks: NAL unit splitting, the H.265 SPS check,
// ADTS headers and the AudioSpecificConfig, numbered file names, the device
// frame header, the bounded frame queue, a file written beside another and
// the sweep of the stale hidden copies such files leave.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "control/record/adts.h"
#include "control/record/file_output.h"
#include "control/record/frame_block.h"
#include "control/record/h265_sps_limits.h"
#include "control/record/hidden_copies.h"
#include "control/record/nal_units.h"
#include "control/record/record_file_name.h"
#include "control/record/record_queue.h"
#include "netsdk/wire/frame_header.h"
#include "tests/control/record/record_test_util.h"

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

// Events: K a key picture, P another picture, A a sound block, each of 100
// bytes; t the writer takes what is queued.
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
    };
    const Bytes payload(100, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        record::RecordQueue queue(c.max_frames, c.max_bytes);
        const std::string events = c.events;
        std::string kept;
        auto take = [&] {
            for (const record::RecordFrame& frame : queue.TakeAll()) {
                kept += events[frame.header.frame_number];
            }
            EXPECT_EQ(queue.Frames(), 0u);
            EXPECT_EQ(queue.Bytes(), 0u);
        };
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i] == 't') {
                take();
                continue;
            }
            DeviceFrameHeader header{};
            header.frame_type = events[i] == 'K' ? 1 : events[i] == 'P' ? 3 : 0;
            header.frame_number = static_cast<uint32_t>(i);
            const size_t before = queue.Frames();
            const bool pushed =
                queue.Push(header, payload.data(), static_cast<uint32_t>(payload.size()));
            EXPECT_EQ(queue.Frames(), before + pushed);
            EXPECT_EQ(queue.Bytes(), queue.Frames() * payload.size());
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
    // With the permissions of a file created plainly.
    TempDir other;
    record::FileOutput created;
    ASSERT_TRUE(created.Create(other.file("plain"), record::Buffering::kDirect));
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

enum class Entry { kFile, kFolder, kLink };

struct SweptName {
    const char* name;
    Entry entry;
    int age_s;             // since it was last written
    bool held;             // by an open description with the writer's lock
    const char* beside;    // the file it would replace
    bool recording_there;  // that file exists
    bool swept;            // removed, or in place of the missing file
};

class HiddenCopySweepTest : public ::testing::TestWithParam<Place> {};

// Only the copies beside MP4 files that nobody holds and that were not
// written for ten minutes go; one whose recording is gone takes its place
// with what it holds. Other names, folders, links, copies in use here (a
// lock) or elsewhere (written lately) stay as they are.
TEST_P(HiddenCopySweepTest, RemovesOnlyStaleCopiesOfRecordings) {
    RecordingFolder folder(GetParam());
    REQUIRE_RECORDING_FOLDER(folder);
    const TempDir& dir = folder.dir();
    // Where the file system has links (a share has none).
    const bool links = symlink("nowhere", dir.file("link").c_str()) == 0;
    unlink(dir.file("link").c_str());
    const SweptName names[] = {
        {".a-0.mp4.k3j9x0", Entry::kFile, 3600, false, "a-0.mp4", true, true},
        {".b-0.mp4.p0q1r2", Entry::kFile, 3600, false, "b-0.mp4", false, true},
        {".c-0.mp4.aaaaaa", Entry::kFile, 60, false, "c-0.mp4", true, false},
        {".d-0.mp4.bbbbbb", Entry::kFile, 3600, true, "d-0.mp4", true, false},
        {".e-0.avi.cccccc", Entry::kFile, 3600, false, "e-0.avi", false, false},
        {".f-0.mp4.ABCDEF", Entry::kFile, 3600, false, "f-0.mp4", false, false},
        {".g-0.mp4.abcde", Entry::kFile, 3600, false, "g-0.mp4", false, false},
        {".h-0.mp4.abcdefg", Entry::kFile, 3600, false, "h-0.mp4", false, false},
        {"i-0.mp4.abcdef", Entry::kFile, 3600, false, "i-0.mp4", false, false},
        {"..mp4.abcdef", Entry::kFile, 3600, false, ".mp4", false, false},
        {".j-0.mp4.dddddd", Entry::kFolder, 3600, false, "j-0.mp4", false, false},
        {".k-0.mp4.eeeeee", Entry::kLink, 3600, false, "k-0.mp4", false, false},
    };
    const Bytes copied(1000, 7);
    const Bytes recording(10, 1);
    std::vector<int> holders;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    for (const SweptName& n : names) {
        const std::string path = dir.file(n.name);
        if (n.entry == Entry::kLink && !links) {
            continue;
        }
        if (n.entry == Entry::kLink) {
            WriteFile(dir.file("target"), copied);
            ASSERT_EQ(symlink("target", path.c_str()), 0);
        } else if (n.entry == Entry::kFolder) {
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        } else {
            WriteFile(path, copied);
        }
        const timespec times[2] = {{now.tv_sec - n.age_s, 0}, {now.tv_sec - n.age_s, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << n.name;
        if (n.held) {
            holders.push_back(open(path.c_str(), O_RDWR | O_CLOEXEC));
            ASSERT_TRUE(record::LockCopy(holders.back()));
        }
        if (n.recording_there) {
            WriteFile(dir.file(n.beside), recording);
        }
    }
    WriteFile(dir.file("new-0.mp4"), {});
    record::SweepStaleCopies(dir.file("new-0.mp4"));

    for (const SweptName& n : names) {
        SCOPED_TRACE(n.name);
        if (n.entry == Entry::kLink && !links) {
            continue;
        }
        const std::string path = dir.file(n.name);
        struct stat status {};
        EXPECT_EQ(lstat(path.c_str(), &status) == 0, !n.swept);
        if (n.entry == Entry::kFile && !n.swept) {
            EXPECT_EQ(ReadFile(path), copied);
        }
        if (n.recording_there) {
            EXPECT_EQ(ReadFile(dir.file(n.beside)), recording);
        } else {
            EXPECT_EQ(ReadFile(dir.file(n.beside)), n.swept ? copied : Bytes());
        }
    }
    if (links) {
        EXPECT_EQ(ReadFile(dir.file("target")), copied);
    }
    for (int fd : holders) {
        close(fd);
    }
}

INSTANTIATE_TEST_SUITE_P(Places, HiddenCopySweepTest,
                         ::testing::Values(Place::kLocalDisk, Place::kNetworkShare),
                         [](const auto& info) {
                             return std::string(info.param == Place::kLocalDisk ? "local_disk"
                                                                                : "network_share");
                         });

}  // namespace
}  // namespace record_test
