// The hevcdec tool as the decoder comparison runs it: its raw output, cut
// into pictures, against the per-picture MD5s of two independent decoders,
// with the streams' own picture hashes checked, the input read in small
// chunks, a long stream given whole (its pictures handed out by the flush
// calls at the end), and inter streams in decoders that size their pictures as the
// streams need them; the two layers of a two-view stream, each into its file; streams
// whose sets never lead to a picture cost no picture memory, and pictures that never complete
// little more than one picture, whatever their sets; a stream with a picture missing costs the
// pictures that depend on it, not the rest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/hevc/made_stream.h"
#include "tests/hevc/peer_decoders.h"
#include "tests/hevc/ps_writer.h"
#include "tests/hevc/stream_writer.h"
#include "tests/support/files.h"

namespace {

// The raw pictures of a file, cut into as many equal pictures as expected, against their
// MD5s.
void expect_pictures(const std::string& path, const std::vector<std::string>& expected) {
    const std::vector<uint8_t> yuv = test_support::readFile(path);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(yuv.size() % expected.size(), 0u) << yuv.size();
    const size_t pictureBytes = yuv.size() / expected.size();
    ASSERT_GT(pictureBytes, 0u);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(test_support::md5Hex(yuv.data() + i * pictureBytes, pictureBytes), expected[i])
            << "picture " << i;
    }
}

// The tool's output and whether it succeeded.
std::string run_hevcdec(const std::string& arguments, bool* succeeded) {
    return test_support::runCommand(std::string(HEVCDEC_PROGRAM) + " " + arguments + " 2>&1",
                                    succeeded);
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

struct HevcdecRun {
    const char* name;
    const char* fixture;
    const char* options;
    int copies = 1;  // the fixture this many times over, one stream after another
};

void PrintTo(const HevcdecRun& run, std::ostream* os) {
    *os << run.fixture << " " << run.options;
}

const HevcdecRun kRuns[] = {
    {"HashesChecked", "ipb8_checksum", "--check-hash"},
    {"HashesCheckedInChunks", "ipb10_weighted", "--check-hash --chunk 1000"},
    {"CrcsCheckedInChunks", "i8_crc", "--check-hash --chunk 333"},
    {"ByteByByte", "p10_checksum", "--chunk 1"},
    {"LongStreamWhole", "ipb8_ctu64", "--chunk 100000000", 7},
    {"LongStreamWholeOnThreeThreads", "ipb8_ctu64", "--chunk 100000000 --threads 3", 7},
    // Inter streams, their pictures sized as they come.
    {"SlicesSizedAsTheyCome", "ipb8_slices", ""},
    {"CraStartOnTwoThreads", "ipb8_cra_start", "--threads 2"},
    {"WavefrontsOnFourThreads", "ipb10_ctu32_wpp", "--threads 4"},
    {"OddSizeOnEightThreads", "p8_ctu16_odd", "--threads 8"},
};

class Hevcdec : public testing::TestWithParam<HevcdecRun> {};

TEST_P(Hevcdec, WritesEveryPictureAsTheIndependentDecodersDo) {
    const HevcdecRun& run = GetParam();
    test_support::TempDir dir;
    const std::string fixture =
        test_support::fixturePath("hevc", std::string(run.fixture) + ".265");
    const std::string input = dir.file("in.265");
    ASSERT_TRUE(test_support::runCommand("for i in $(seq " + std::to_string(run.copies) +
                                         "); do cat '" + fixture + "'; done > '" + input + "'")
                    .empty());
    const std::string output = dir.file("out.yuv");
    bool succeeded = false;
    const std::string log =
        run_hevcdec(std::string(run.options) + " '" + input + "' '" + output + "'", &succeeded);
    EXPECT_TRUE(succeeded) << log;
    const std::vector<std::string> once = test_support::readMd5List(
        test_support::fixturePath("hevc", std::string(run.fixture) + ".md5"));
    std::vector<std::string> expected;
    for (int i = 0; i < run.copies; ++i)
        expected.insert(expected.end(), once.begin(), once.end());
    expect_pictures(output, expected);
}

INSTANTIATE_TEST_SUITE_P(Runs, Hevcdec, testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// With --second-layer a two-view stream's second layer is decoded too, each layer's
// pictures into their own file, as FFmpeg 7.1 decodes each layer; on the calling thread and
// with workers.
TEST(HevcdecLayers, WritesEachLayerOfATwoViewStreamToItsOwnFile) {
    for (const char* threads : {"", "--threads 4 "}) {
        SCOPED_TRACE(threads);
        test_support::TempDir dir;
        const std::string input = test_support::fixturePath("hevc", "layers/mv8_temporal.265");
        bool succeeded = false;
        const std::string log =
            run_hevcdec(std::string(threads) + "--second-layer '" + dir.file("out1.yuv") + "' '" +
                            input + "' '" + dir.file("out.yuv") + "'",
                        &succeeded);
        EXPECT_TRUE(succeeded) << log;
        expect_pictures(dir.file("out.yuv"), test_support::readMd5List(test_support::fixturePath(
                                                 "hevc", "layers/mv8_temporal.md5")));
        expect_pictures(dir.file("out1.yuv"), test_support::readMd5List(test_support::fixturePath(
                                                  "hevc", "layers/mv8_temporal.layer1.md5")));
    }
}

// An open-GOP stream: an IDR picture, then B pictures between P pictures, and at 150 a CRA
// picture whose leading pictures refer to pictures before it.
const hevc_test::MadeStream kOpenGop = {"open_gop8", 8, 200,
                                        "--keyint 150 --min-keyint 150 --no-scenecut --open-gop "
                                        "--bframes 4 --ref 3"};

// The stream with a P picture of its first coded video sequence taken out. The independent
// decoders make the missing picture up and give every other one; this decoder refuses a
// picture whose reference lists name a picture it does not have, and so gives theirs less
// those whose lists name the missing picture or one refused in its turn: the pictures up to
// the CRA picture, and the leading pictures after it that refer to them.
struct Damaged {
    std::vector<uint8_t> stream;
    std::vector<std::string> expected;  // the peers' MD5s of the pictures this decoder gives
    size_t peerPictures = 0;
};

// The stream without the slice segments of its picture `codingIndex` (in coding order).
std::vector<uint8_t> withoutPicture(const std::vector<uint8_t>& stream, int codingIndex) {
    std::vector<uint8_t> out;
    int picture = -1;
    for (const auto& unit : hevc_test::nal_units(stream)) {
        const size_t at = unit[2] == 1 ? 3 : 4;
        const bool vcl = hevc_test::nal_type(unit) < 32;
        if (vcl && (unit[at + 2] & 0x80))
            picture++;
        if (!vcl || picture != codingIndex)
            out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

const Damaged& damaged() {
    static const Damaged d = [] {
        const std::vector<hevc_test::MadePicture> pictures = hevc_test::made_pictures(kOpenGop);
        EXPECT_EQ(pictures.size(), size_t(kOpenGop.frames));
        // The first P picture past POC 20: its sequence has more than 100 pictures after it.
        int missing = 0;
        while (missing < int(pictures.size()) &&
               (pictures[missing].type != 'P' || pictures[missing].poc < 20))
            missing++;
        std::set<int> lost = {pictures.at(missing).poc};
        for (const auto& p : pictures) {
            for (int ref : p.refs) {
                if (lost.count(ref))
                    lost.insert(p.poc);
            }
        }
        Damaged made;
        made.stream =
            withoutPicture(test_support::readFile(hevc_test::made_stream_path(kOpenGop)), missing);
        const std::string path = hevc_test::temp_path("open_gop_damaged");
        writeFile(path, made.stream);
        const auto ffmpeg = hevc_test::peer_md5(path, "ffmpeg", 416, 240);
        const auto de265 = hevc_test::peer_md5(path, "libde265", 416, 240);
        std::remove(path.c_str());
        made.peerPictures = ffmpeg.size();
        EXPECT_EQ(de265.size(), ffmpeg.size());
        std::vector<int> pocs;
        for (const auto& p : pictures) {
            if (p.poc != pictures[missing].poc)
                pocs.push_back(p.poc);
        }
        std::sort(pocs.begin(), pocs.end());
        for (size_t i = 0; i < pocs.size() && i < ffmpeg.size() && i < de265.size(); i++) {
            if (lost.count(pocs[i]))
                continue;
            EXPECT_EQ(ffmpeg[i], de265[i]) << "the peers disagree on POC " << pocs[i];
            made.expected.push_back(ffmpeg[i]);
        }
        return made;
    }();
    return d;
}

class HevcdecDamaged : public testing::TestWithParam<const char*> {};

// The pictures that do not depend on the missing one come out, as the peers give them,
// whatever the pieces the file is read in: those before it and from the CRA picture on.
// hevcdec reports the refused pictures (exit status 1).
TEST_P(HevcdecDamaged, CostsThePicturesThatDependOnAMissingPictureOnly) {
    const Damaged& d = damaged();
    EXPECT_EQ(d.peerPictures, size_t(kOpenGop.frames - 1));
    // Pictures before the missing one and after the CRA picture, and more than 100 lost.
    ASSERT_GT(d.expected.size(), 40u);
    ASSERT_LT(d.expected.size(), d.peerPictures - 100);
    test_support::TempDir dir;
    writeFile(dir.file("in.265"), d.stream);
    bool succeeded = true;
    const std::string log = run_hevcdec(
        std::string(GetParam()) + " '" + dir.file("in.265") + "' '" + dir.file("out.yuv") + "'",
        &succeeded);
    EXPECT_FALSE(succeeded) << log;
    EXPECT_EQ(test_support::readFile(dir.file("out.yuv")).size() / (416 * 240 * 3 / 2),
              d.expected.size())
        << "pictures";
    expect_pictures(dir.file("out.yuv"), d.expected);
}

INSTANTIATE_TEST_SUITE_P(Chunks, HevcdecDamaged,
                         testing::Values("", "--chunk 4096", "--chunk 1000", "--chunk 100000000",
                                         "--threads 3"),
                         [](const auto& info) {
                             const std::string option = info.param;
                             if (option.empty())
                                 return std::string("DefaultChunks");
                             if (option.rfind("--threads", 0) == 0)
                                 return std::string("ThreeThreads");
                             return "Chunks" + option.substr(option.find(' ') + 1);
                         });

TEST(HevcdecHelp, NamesTheSecondLayerOption) {
    bool succeeded = true;
    const std::string help = run_hevcdec("", &succeeded);
    EXPECT_FALSE(succeeded);
    EXPECT_NE(help.find("--second-layer OUT1.yuv"), std::string::npos) << help;
}

struct Exit {
    int status;    // -1 when the program did not exit by itself
    long peakKiB;  // its largest resident size
};

// hevcdec with these arguments, its messages discarded.
Exit runHevcdec(std::vector<std::string> args) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv = {const_cast<char*>(HEVCDEC_PROGRAM)};
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(HEVCDEC_PROGRAM, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
        return {-1, 0};
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

// A stream whose parameter sets never lead to a picture: a file holding only a sequence
// parameter set of 8192 x 4320, and a stream whose sequence parameter set is unusable (4:4:4)
// before its slices. hevcdec reports the failed units (exit status 1) and takes no more
// memory than for an empty file with the smallest decoder, give or take the sets' records.
TEST(HevcdecMemory, SetsThatNeverLeadToAPictureCostNoPictureMemory) {
    using hevc_test::append;
    std::vector<uint8_t> spsOnly;
    append(spsOnly, hevc_test::make_sps({.width = 8192, .height = 4320}));
    std::vector<uint8_t> unusable;
    append(unusable, hevc_test::make_vps());
    append(unusable, hevc_test::make_sps({.chroma_format_idc = 3, .width = 4096, .height = 2304}));
    const std::vector<uint8_t> slices =
        test_support::readFile(test_support::fixturePath("hevc", "ipb8_slices.265"));
    for (size_t i = 0; i + 4 < slices.size(); ++i) {
        if (slices[i] == 0 && slices[i + 1] == 0 && slices[i + 2] == 1 &&
            (slices[i + 3] >> 1) == 34) {  // from the PPS on
            unusable.insert(unusable.end(), slices.begin() + static_cast<long>(i), slices.end());
            break;
        }
    }
    test_support::TempDir dir;
    writeFile(dir.file("empty.265"), {});
    const Exit empty = runHevcdec({"--max", "64x64", dir.file("empty.265"), dir.file("out.yuv")});
    ASSERT_EQ(empty.status, 0);
    const struct {
        const char* name;
        const std::vector<uint8_t>* stream;
    } cases[] = {{"SPS of 8192 x 4320 alone", &spsOnly}, {"unusable SPS", &unusable}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file("in.265"), *c.stream);
        const Exit run = runHevcdec({dir.file("in.265"), dir.file("out.yuv")});
        EXPECT_EQ(run.status, 1);
        EXPECT_LT(run.peakKiB - empty.peakKiB, 16 * 1024);
        EXPECT_EQ(test_support::readFile(dir.file("out.yuv")).size(), 0u);
    }
}

struct Unfinished {
    const char* name;
    int sets;
    int tiles;
};

void PrintTo(const Unfinished& u, std::ostream* os) {
    *os << u.sets << " sets, " << u.tiles << " tiles";
}

class HevcdecUnfinished : public testing::TestWithParam<Unfinished> {};

// Pictures of 16384 x 16384 (the largest, hevcdec's default limit) that never complete, each
// with a PPS id of its own: beside one such picture with one PPS, the sets cost their records
// and one more layout's tables (12 MB) at most, whether they share a layout or each has its own
// (of up to 1024 x 1024 tiles, which once took seconds a picture to build). hevcdec decodes
// them as they come, and nothing fails. The bound leaves room for the sanitizers' shadow of
// that memory (ThreadSanitizer's takes several times what it shadows); the tables of every
// set took 775 MB.
TEST_P(HevcdecUnfinished, PictureParameterSetsCostLittle) {
    test_support::TempDir dir;
    writeFile(dir.file("one.265"), hevc_test::make_unfinished_pictures(16384, 1));
    const Exit one = runHevcdec({dir.file("one.265"), dir.file("out.yuv")});
    EXPECT_EQ(one.status, 0);
    writeFile(dir.file("in.265"),
              hevc_test::make_unfinished_pictures(16384, GetParam().sets, GetParam().tiles));
    const Exit run = runHevcdec({dir.file("in.265"), dir.file("out.yuv")});
    EXPECT_EQ(run.status, 0);
    EXPECT_LT(run.peakKiB - one.peakKiB, 192 * 1024);
    EXPECT_EQ(test_support::readFile(dir.file("out.yuv")).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sets, HevcdecUnfinished,
                         testing::Values(Unfinished{"SixtyFourOfOneLayout", 64, 0},
                                         Unfinished{"SixtyFourLayouts", 64, 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
