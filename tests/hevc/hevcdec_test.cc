// The hevcdec tool as the decoder comparison runs it: its raw output, cut
// into pictures, against the per-picture MD5s of two independent decoders,
// with the streams' own picture hashes checked, the input read in small
// chunks, a long stream given whole (its pictures handed out by the flush
// calls at the end), and inter streams with the decoder sized from their
// parameter sets; the two layers of a two-view stream, each into its file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    // Inter streams in decoders with just the picture buffers their parameter sets ask for.
    {"SlicesSizedFromTheSets", "ipb8_slices", ""},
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

}  // namespace
