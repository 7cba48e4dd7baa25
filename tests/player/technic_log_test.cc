/*
 * Tests log writing from the file up to the tagged line: SNStdioFile opens by flags, SNLogger and
 * writeLogLine format lines and rotate full files, and LevelLogger puts a level tag before the
 * text. Results are read back from disk right after the calls, so a line has to be in the file by
 * the time the write returns. Lines begin with a 19-character date and time, which the tests check
 * by shape or skip before they compare the rest.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "player/technic/level_logger.h"
#include "player/technic/sn_logger.h"
#include "player/technic/sn_stdio_file.h"
#include "tests/player/temp_dir.h"

namespace {

using player_test::ReadFile;
using player_test::TempDir;
using player_test::WriteFile;

// "YYYY-MM-DD hh:mm:ss"
bool IsDate(const std::string& text) {
    // Here 'd' stands for any digit and the other characters for themselves. Only the shape is
    // checked, so 9999-99-99 99:99:99 would pass too.
    const std::string shape = "dddd-dd-dd dd:dd:dd";
    if (text.size() != shape.size()) {
        return false;
    }
    for (size_t i = 0; i < shape.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

TEST(SNStdioFileTest, ModesByFlags) {
    struct Case {
        int flags;
        const char* mode;
    };
    // One of the bits 0x01, 0x02 and 0x04 has to choose the access: the rows with two of them,
    // 0x03 and 0x06, or with none, 0x00 and 0x20, give no mode. Adding 0x40 starts the file
    // afresh, as 0x42 gives wb where 0x02 gives ab. Adding 0x20 to 0x04 changes r+b to a+b.
    const Case cases[] = {
        {0x01, "rb"},    {0x02, "ab"},    {0x42, "wb"},    {0x22, "ab"},
        {0x04, "r+b"},   {0x24, "a+b"},   {0x64, "w+b"},   {0x03, nullptr},
        {0x06, nullptr}, {0x00, nullptr}, {0x20, nullptr},
    };
    for (const Case& c : cases) {
        const char* mode = SNStdioFile::modeFor(c.flags);
        if (c.mode) {
            EXPECT_STREQ(mode, c.mode) << c.flags;
        } else {
            EXPECT_EQ(mode, nullptr) << c.flags;
        }
    }
}

TEST(SNStdioFileTest, WritesMeasuresAndRefuses) {
    TempDir dir;
    SNStdioFile file;
    EXPECT_FALSE(file.open(nullptr, 0x02));
    EXPECT_FALSE(file.open(dir.file("x").c_str(), 0x03));
    EXPECT_EQ(file.length(), -1);
    EXPECT_EQ(file.write("abc", 3), -1);
    EXPECT_FALSE(file.flush());
    EXPECT_TRUE(file.close());
    ASSERT_TRUE(file.open(dir.file("x").c_str(), 0x22));
    EXPECT_EQ(file.write(nullptr, 3), -1);
    EXPECT_EQ(file.write("abcd", 4), 4);
    // The four bytes count at once, with neither flush nor close since the write.
    EXPECT_EQ(file.length(), 4);
    EXPECT_TRUE(file.close());
    ASSERT_TRUE(file.open(dir.file("x").c_str(), 0x22));  // appends
    EXPECT_EQ(file.write("ef", 2), 2);
    EXPECT_TRUE(file.close());
    EXPECT_EQ(ReadFile(dir.file("x")), "abcdef");
}

TEST(SNLoggerTest, LineFormat) {
    TempDir dir;
    SNLogger logger;
    logger.init(dir.file("a.log"), 1000, 1);
    logger.write("Reboot", "hello");
    std::string text = ReadFile(dir.file("a.log"));
    // The 16 is the comma, the tag in brackets, a blank, the five letters and the newline.
    ASSERT_EQ(text.size(), 19u + 16u);
    EXPECT_TRUE(IsDate(text.substr(0, 19))) << text;
    EXPECT_EQ(text.substr(19), ",[Reboot] hello\n");
}

TEST(SNLoggerTest, NotInitialisedGoesToStandardOutput) {
    SNLogger logger;
    testing::internal::CaptureStdout();
    logger.write("tag", "text");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Logger is not inition,", 0), 0u) << out;
    // Compares only the last 12 characters, so whatever stands between the notice and the tag is
    // left open.
    EXPECT_EQ(out.substr(out.size() - 12), ",[tag] text\n");
}

TEST(SNLoggerTest, FullFileBecomesTheBackupBeforeTheLine) {
    TempDir dir;
    std::string path = dir.file("full.log");
    WriteFile(path, std::string(250, 'x'));
    WriteFile(path + ".1", "older backup");
    // At 250 bytes the file is over the limit of 200, so it first takes the place of the older .1,
    // and the line then starts a new file.
    writeLogLine(path, "T", "fresh", 200, 2);
    EXPECT_EQ(ReadFile(path + ".1"), std::string(250, 'x'));
    std::string text = ReadFile(path);
    EXPECT_EQ(text.substr(19), ",[T] fresh\n");
    // Below the limit lines are appended.
    writeLogLine(path, "T", "second", 200, 2);
    // text.size() is where the first line ended; another 19 characters skip the second line's
    // date.
    EXPECT_EQ(ReadFile(path).substr(text.size() + 19), ",[T] second\n");
    // A temporary logger always rotates into .1.
    WriteFile(path, std::string(300, 'y'));
    writeLogLine(path, "T", "third", 200, 5);
    EXPECT_EQ(ReadFile(path + ".1"), std::string(300, 'y'));
    EXPECT_FALSE(std::filesystem::exists(path + ".2"));
}

TEST(SNLoggerTest, PersistentLoggerCyclesItsBackups) {
    TempDir dir;
    std::string path = dir.file("cyc.log");
    SNLogger logger;
    logger.init(path, 1, 3);  // every line after the first rotates
    // line0 meets no full file. line1 moves line0 to .1, line2 moves line1 to .2, line3 moves
    // line2 to .3, and line4 moves line3 to .1, where it replaces line0.
    for (int i = 0; i < 5; ++i) {
        logger.write("T", "line" + std::to_string(i));
    }
    // Rotations went to .1, .2, .3, .1: the last line is in the file.
    EXPECT_NE(ReadFile(path).find("line4"), std::string::npos);
    EXPECT_NE(ReadFile(path + ".1").find("line3"), std::string::npos);
    EXPECT_NE(ReadFile(path + ".3").find("line2"), std::string::npos);
    EXPECT_NE(ReadFile(path + ".2").find("line1"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path + ".4"));
}

TEST(SNLoggerTest, UnwritablePathLosesTheLineQuietly) {
    TempDir dir;
    // The folder does not exist, so the file cannot be opened. The line is dropped without an
    // exception, and the folder is not created on the way.
    writeLogLine(dir.file("missing/folder.log"), "T", "lost", 200, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST(LevelLoggerTest, LineCarriesTheLevelTag) {
    TempDir dir;
    LevelLogger logger;
    logger.configure(3, dir.file("level.log"));
    logger.log(2, "Thread crush", "broken");
    // Level 7 is above the configured 3 and is written all the same, with six blanks in place of a
    // tag.
    logger.log(7, "X", "odd level");
    std::string text = ReadFile(dir.file("level.log"));
    // One past the first newline is where the second line begins, so the substring up to here
    // still contains the first line's newline.
    size_t second = text.find('\n') + 1;
    EXPECT_EQ(text.substr(19, second - 19), ",[Thread crush] [ERROR ] :broken\n");
    EXPECT_EQ(text.substr(second + 19), ",[X] [      ] :odd level\n");
}

}  // namespace
