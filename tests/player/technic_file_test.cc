/*
 * Exercises SNFile on real files in a temporary directory, and checks the order in which
 * registered SNObject instances are deleted. The file tests prepare content with WriteFile or raw
 * system calls, open it through SNFile and compare return values, positions and lengths. The
 * registry tests use small objects whose destructors leave a letter behind, in a vector or on
 * standard error, and read the letters back once the registry or the process has ended.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "player/technic/exit_registry.h"
#include "player/technic/sn_file.h"
#include "player/technic/sn_object.h"
#include "tests/player/temp_dir.h"

namespace {

using player_test::ReadFile;
using player_test::TempDir;
using player_test::WriteFile;

// A target outside 0 to 40 is moved to the nearest end: from 4, offset -10 would give -6 and lands
// on 0, and offset 100 would give 104 and lands on 40. A negative offset from the beginning, a
// positive one from the end and the unknown whence 3 are refused instead, and leave the position
// where it was.
TEST(SNFileTest, SeeksAreClampedToTheFile) {
    TempDir dir;
    WriteFile(dir.file("f"), std::string(40, 'a'));
    struct Case {
        int64_t start;
        int64_t offset;
        int whence;
        bool ok;
        int64_t position;  // after the seek
    };
    // 7 + INT64_MAX does not fit in 64 bits, so that row passes only if the clamping avoids a
    // wrapped sum.
    const Case cases[] = {
        {0, 100, 0, true, 40},       {0, -1, 0, false, 0},       {4, -10, 1, true, 0},
        {4, 10, 1, true, 14},        {4, 100, 1, true, 40},      {0, 10, 2, false, 0},
        {0, -100, 2, true, 0},       {0, -5, 2, true, 35},       {7, 0, 3, false, 7},
        {7, INT64_MAX, 1, true, 40}, {7, INT64_MIN, 1, true, 0}, {0, 0, 2, true, 40},
    };
    for (const Case& c : cases) {
        SNFile file;
        ASSERT_TRUE(file.open(dir.file("f").c_str(), SNFile::kRead));
        ASSERT_TRUE(file.seek(c.start, SNFile::kBegin));
        EXPECT_EQ(file.seek(c.offset, c.whence), c.ok) << c.start << " " << c.offset;
        EXPECT_EQ(file.position(), c.position) << c.start << " " << c.offset;
    }
}

TEST(SNFileTest, ReadWriteAndClosedFile) {
    TempDir dir;
    SNFile file;
    char buffer[16];
    // On an object with no open file these calls answer -1 or false, but close counts as success.
    EXPECT_EQ(file.read(buffer, 4), -1);
    EXPECT_EQ(file.write("x", 1), -1);
    EXPECT_EQ(file.position(), -1);
    EXPECT_EQ(file.length(), -1);
    EXPECT_FALSE(file.seek(0, 0));
    EXPECT_TRUE(file.close());
    EXPECT_FALSE(file.open(nullptr, SNFile::kRead));
    EXPECT_FALSE(file.open(dir.file("absent").c_str(), SNFile::kRead));
    // kWrite alone does not create a file; only with kCreate, as below, is a new name accepted.
    EXPECT_FALSE(file.open(dir.file("absent").c_str(), SNFile::kWrite));

    ASSERT_TRUE(file.open(dir.file("g").c_str(), SNFile::kWrite | SNFile::kCreate));
    EXPECT_EQ(file.write(nullptr, 1), -1);
    EXPECT_EQ(file.write("hello", 5), 5);
    EXPECT_EQ(file.read(buffer, 4), -1);  // write-only
    EXPECT_TRUE(file.close());
    ASSERT_TRUE(file.open(dir.file("g").c_str(), SNFile::kRead));
    EXPECT_EQ(file.read(nullptr, 4), -1);
    // A request for 16 bytes of a 5-byte file gives the short count 5; the end is reported as 0 by
    // the next call, not as -1.
    EXPECT_EQ(file.read(buffer, 16), 5);
    EXPECT_EQ(file.read(buffer, 16), 0);  // past the end
    EXPECT_EQ(std::string(buffer, 5), "hello");
}

TEST(SNFileTest, CreateKeepsOrTruncates) {
    TempDir dir;
    WriteFile(dir.file("h"), "0123456789");
    SNFile file;
    ASSERT_TRUE(file.open(dir.file("h").c_str(), SNFile::kWrite | SNFile::kCreate));
    EXPECT_EQ(file.length(), 10);
    // Opens over the handle still held, with no close in between. kCreate alone kept the ten
    // bytes; kTruncate brings the length to 0.
    ASSERT_TRUE(
        file.open(dir.file("h").c_str(), SNFile::kWrite | SNFile::kCreate | SNFile::kTruncate));
    EXPECT_EQ(file.length(), 0);
}

// Each open counts its own flags only: a file first opened for reading and
// then for writing is not opened for both.
TEST(SNFileTest, ReopenUsesOnlyTheNewFlags) {
    TempDir dir;
    WriteFile(dir.file("r"), "abc");
    SNFile file;
    ASSERT_TRUE(file.open(dir.file("r").c_str(), SNFile::kRead));
    ASSERT_TRUE(file.open(dir.file("r").c_str(), SNFile::kWrite));
    char c;
    EXPECT_EQ(file.read(&c, 1), -1);
    // The write-only open starts at position 0 and keeps the content, so this byte replaces the
    // 'a'.
    EXPECT_EQ(file.write("Z", 1), 1);
    ASSERT_TRUE(file.open(dir.file("r").c_str(), SNFile::kRead));
    EXPECT_EQ(file.write("Y", 1), -1);
    EXPECT_EQ(SNFile::systemFlags(SNFile::kRead | SNFile::kShare) & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(ReadFile(dir.file("r")), "Zbc");
}

// Recordings of 2 GiB and more: lengths and positions need 64 bits.
TEST(SNFileTest, SparseFileBeyondFourGiB) {
    TempDir dir;
    std::string path = dir.file("big");
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    const int64_t size = 5'000'000'000LL;
    // Only the last four bytes are written. The rest is a hole, which takes little disk space
    // where the file system supports sparse files.
    ASSERT_EQ(ftruncate(fd, size - 4), 0);
    ASSERT_EQ(pwrite(fd, "TAIL", 4, size - 4), 4);
    ::close(fd);
    SNFile file;
    ASSERT_TRUE(file.open(path.c_str(), SNFile::kRead));
    EXPECT_EQ(file.length(), size);
    ASSERT_TRUE(file.seek(-4, SNFile::kEnd));
    EXPECT_EQ(file.position(), size - 4);
    char tail[4];
    EXPECT_EQ(file.read(tail, 4), 4);
    EXPECT_EQ(std::string(tail, 4), "TAIL");
    ASSERT_TRUE(file.seek(3'000'000'000LL, SNFile::kBegin));
    EXPECT_EQ(file.position(), 3'000'000'000LL);
    // 3,000,000,000 - 2,500,000,000 = 500,000,000. Both operands lie outside the signed 32-bit
    // range, so narrowing either would give another position.
    ASSERT_TRUE(file.seek(-2'500'000'000LL, SNFile::kCurrent));
    EXPECT_EQ(file.position(), 500'000'000LL);
}

struct Noted : SNObject {
    Noted(std::vector<char>* order, char name) : order(order), name(name) {}
    ~Noted() override { order->push_back(name); }
    std::vector<char>* order;
    char name;
};

TEST(ExitRegistryTest, DeletesTheLastRegisteredFirst) {
    // Must outlive the registry, whose destructor makes the objects write into it.
    std::vector<char> order;
    {
        ExitRegistry registry;
        registry.add(new Noted(&order, 'A'));
        registry.add(nullptr);
        registry.add(new Noted(&order, 'B'));
        registry.add(new Noted(&order, 'C'));
        EXPECT_TRUE(order.empty());
    }
    EXPECT_EQ(order, (std::vector<char>{'C', 'B', 'A'}));
}

struct Announced : SNObject {
    explicit Announced(char name) : name(name) {}
    ~Announced() override { std::fprintf(stderr, "%c", name); }
    char name;
};

// The block runs in a child process, so std::exit does not end the test run. The parent matches
// the child's standard error with the pattern, which is why Announced prints its letter there: a
// vector filled in the child could not be seen here.
TEST(ExitRegistryDeathTest, ProcessExitDeletesInReverseOrder) {
    EXPECT_EXIT(
        {
            deleteAtExit(new Announced('A'));
            deleteAtExit(new Announced('B'));
            deleteAtExit(new Announced('C'));
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^CBA$");
}

}  // namespace
