// The hevcdec tool as the decoder comparison runs it: its raw output, cut
// into pictures, against the per-picture MD5s of two independent decoders,
// with the streams' own picture hashes checked, the input read in small
// chunks, a long stream given whole (its pictures handed out by the flush
// calls at the end), and inter streams in decoders that size their pictures as the
// streams need them; the two layers of a two-view stream, each into its file; streams
// whose sets never lead to a picture cost no picture memory, and pictures that never complete
// little more than one picture, whatever their sets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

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
