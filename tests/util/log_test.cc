/*
 * Checks the text a log line gets, which lines the levels let through, and how log files are named
 * and rotated. Debugger output is caught by a sink that DebuggerCapture installs for the length of
 * a test; file output goes to a temporary folder owned by the LogFileTest fixture. Most tests use
 * a CVLog of their own, but two change the process-wide library log and must put its settings
 * back. Where the time is not under test, the head is switched off so that lines can be compared
 * exactly.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/debug_output.h"
#include "platform/base/paths.h"
#include "util/vliblog.h"
#include "util/vthread.h"

namespace VELDRA {
namespace {

// Whether text has the shape: '#' stands for one digit, anything else for itself.
bool HasShape(const std::string& text, const std::string& shape) {
    // Equal lengths are needed first, since the loop indexes both strings with one counter.
    if (text.size() != shape.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        // A '#' demands a digit and any other character must match itself: "[12:" fits "[##:" but
        // "[1a:" does not.
        if (shape[i] == '#' ? !digit : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

// Captures the debugger output for one test.
class DebuggerCapture {
public:
    // The sink holds a pointer to this object, so the capture must outlive any writing it is meant
    // to see. Captures that overlap must end in reverse order, because each one restores the sink
    // it found.
    DebuggerCapture() {
        previous_ = platform::SetDebugSink([this](std::string_view text) {
            // Lines can arrive from another thread, as in the CVThread test, so the list is
            // guarded by the lock.
            std::lock_guard<std::mutex> hold(lock_);
            lines_.emplace_back(text);
        });
    }
    ~DebuggerCapture() { platform::SetDebugSink(previous_); }
    // Returns a copy made under the lock, which stays unchanged while more lines arrive.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
    platform::DebugSink previous_;
};

TEST(LogTest, DefaultLineHasTimeLevelAndModule) {
    DebuggerCapture capture;
    CVLog log;
    // The first argument selects the form: a level alone, or a module name before the level, which
    // then appears between the level and the colon.
    log.Write(0, "x=%d", 5);
    log.Write("vnet", 0, "x=%d", 5);
    std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(HasShape(lines[0], "[##:##:##.###](debug0):x=5\n")) << lines[0];
    EXPECT_TRUE(HasShape(lines[1], "[##:##:##.###](debug0)vnet:x=5\n")) << lines[1];
}

TEST(LogTest, WithoutHeadOrNewline) {
    DebuggerCapture capture;
    CVLog log;
    log.head = false;
    log.Write("vnet", 0, "x=%d", 5);
    log.Write(0, "x=%d", 5);
    log.newline = false;
    // An empty module name drops its colon too, and with newline off the text is all that remains.
    log.Write("", 3, "y");
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"vnet:x=5\n", "x=5\n", "y"}));
}

TEST(LogTest, LevelNames) {
    // Steps of ten have upper-case names. A value between them takes the next name in lower case
    // with its last digit, so 15 is "info5". Past ERROR the bare number is printed.
    const std::pair<unsigned, const char*> cases[] = {
        {0, "debug0"}, {5, "debug5"}, {10, "DEBUG"},  {15, "info5"}, {20, "INFO"},
        {25, "warn5"}, {30, "WARN"},  {35, "error5"}, {40, "ERROR"}, {45, "45"}};
    for (const auto& [level, name] : cases) {
        EXPECT_EQ(CVLog::LevelName(level), name) << level;
    }
}

TEST(LogTest, MinimumLevelDropsLowerLines) {
    DebuggerCapture capture;
    CVLog log(10, CVLog::kToDebugger);
    log.head = false;
    log.Write(9, "dropped");
    log.Write(10, "kept");
    // The level has to be compared as unsigned; as a signed number it would be -1, below the
    // minimum of 10, and the line would be dropped.
    log.Write(0xFFFFFFFFu, "high");
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"kept\n", "high\n"}));
}

TEST(LogTest, LibraryOutRecordNamesItsCallSite) {
    DebuggerCapture capture;
    CVLog& library = CVLogLibOut::LibraryLog();
    // LibraryLog returns a reference to a log that other code in the process also uses, so its
    // level and outputs are saved here and restored after the prints.
    const int saved_level = library.min_level, saved_outputs = library.outputs;
    library.min_level = 0;
    library.outputs = CVLog::kToDebugger;
    library.head = false;
    // The call site is cut to its last path component, with either kind of slash as separator. An
    // empty function name leaves out the name together with its space.
    CVLogLibOut("a\\src\\xfile", "F", 12).Print("vnet", 0, "%s", "m");
    CVLogLibOut("a\\src\\xfile", "", 12).Print("", 0, "m");
    CVLogLibOut("/work/util/vfile.cc", "G", 3).Print("", 0, "m");
    // A separator in the first position is not cut, so the name stays "\top".
    CVLogLibOut("\\top", "", 1).Print("", 0, "m");
    library.head = true;
    library.min_level = saved_level;
    library.outputs = saved_outputs;
    EXPECT_EQ(capture.Lines(),
              (std::vector<std::string>{"vnet:<xfile F LINE:12> m\n", "<xfile LINE:12> m\n",
                                        "<vfile.cc G LINE:3> m\n", "<\\top LINE:1> m\n"}));
}

TEST(LogTest, LibraryLogDropsTheThreadLinesByDefaultAndCarriesThemWhenAsked) {
    DebuggerCapture capture;
    CVThread quiet;
    quiet.name = "quiet";
    ASSERT_EQ(quiet.Start(), V_OK);
    quiet.Stop();
    // The thread lines have level 0, so the library log's minimum level keeps them out. The second
    // half lowers that level and turns on the debugger output.
    EXPECT_TRUE(capture.Lines().empty());

    CVLog& library = CVLogLibOut::LibraryLog();
    library.min_level = 0;
    library.outputs = CVLog::kToDebugger;
    CVThread loud;
    loud.name = "loud";
    ASSERT_EQ(loud.Start(), V_OK);
    // Read while the thread has been started and not yet stopped, for comparison with the id in
    // both lines.
    const uint32_t id = loud.GetThreadId();
    // Stop must not return before the end line is written; otherwise the capture could hold one
    // line instead of two.
    loud.Stop();
    // Restored ahead of the assertions below, because a failed ASSERT leaves the test at once.
    library.min_level = 10;
    library.outputs = 0;
    std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    const std::string ids = "(id=" + std::to_string(id) + ")";
    // Searches for parts of the line because the time at its head and the source line number vary.
    EXPECT_NE(lines[0].find("(debug0)vbase:<vthread.cc Start LINE:"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("the 'loud' thread" + ids + " is start"), std::string::npos);
    EXPECT_NE(lines[1].find("the 'loud' thread" + ids + " is end,exitcode=0"), std::string::npos)
        << lines[1];
}

// A fresh folder under the temporary folder, removed with its files.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, which is why it gets the string's
        // writable data and folder_ is set only afterwards.
        std::string pattern = platform::TempFolder() + "/vlogXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        for (const std::string& name : created_) {
            std::remove((folder_ + "/" + name).c_str());
        }
        // rmdir removes only an empty folder, so each file a test creates has to be named through
        // Path for the cleanup to succeed.
        rmdir(folder_.c_str());
    }
    // Records the name for TearDown as well as building the path. The file need not exist yet, or
    // ever.
    std::string Path(const std::string& name) {
        created_.push_back(name);
        return folder_ + "/" + name;
    }
    // A file that cannot be opened reads as empty text, so a missing file and an empty one look
    // the same here.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static bool Exists(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    std::string folder_;
    std::vector<std::string> created_;
};

TEST_F(LogFileTest, DailyFilesAreNamedByDate) {
    CVLog log(0, CVLog::kToFile);
    log.base_name = folder_ + "/net";
    const std::string day1 = Path("net_20250312.log"), day2 = Path("net_20250313.log");
    FILE* file = nullptr;
    // The caller supplies the date, so the change of day is tested without waiting for the clock.
    // The same FILE pointer is passed each time and is replaced when the day changes.
    ASSERT_TRUE(log.PrepareFile(CVDateTime(2025, 3, 12, 23, 59, 0, 0), file));
    std::fputs("first\n", file);
    ASSERT_TRUE(log.PrepareFile(CVDateTime(2025, 3, 12, 23, 59, 30, 0), file)) << "same day";
    std::fputs("second\n", file);
    ASSERT_TRUE(log.PrepareFile(CVDateTime(2025, 3, 13, 0, 0, 1, 0), file));
    std::fputs("third\n", file);
    std::fclose(file);
    // The test itself closes only the last file, so PrepareFile must have closed the first one
    // when the date changed for its text to be readable.
    EXPECT_EQ(Read(day1), "first\nsecond\n");
    EXPECT_EQ(Read(day2), "third\n");
}

TEST_F(LogFileTest, EachLineIsAppendedToTodaysFile) {
    CVLog log(0, CVLog::kToFile);
    log.head = false;
    log.base_name = folder_ + "/net";
    log.Write("vnet", 1, "a");
    log.Write(2, "b");
    // The name is the base name, an underscore with the date, then the extension.
    const std::string today = Path("net" + CVDateTime::GetCurrentTime().Format("_%Y%m%d") + ".log");
    EXPECT_EQ(Read(today), "vnet:a\nb\n");
}

TEST_F(LogFileTest, FileMinimumLevelAndEmptyBaseName) {
    CVLog log(0, CVLog::kToFile);
    FILE* file = nullptr;
    // Without a base name there is no file to open, and PrepareFile says so by returning false.
    EXPECT_FALSE(log.PrepareFile(CVDateTime::GetCurrentTime(), file));
    log.Write(0, "nowhere");  // no base name: nothing written, nothing fails
    log.base_name = folder_ + "/lv";
    log.extension = "";
    log.head = false;
    // This limit applies to the file in addition to the general minimum, which is 0 here: level 19
    // is dropped and 20 is written.
    log.file_min_level = 20;
    log.Write(19, "low");
    log.Write(20, "high");
    EXPECT_EQ(Read(Path("lv" + CVDateTime::GetCurrentTime().Format("_%Y%m%d"))), "high\n");
}

TEST_F(LogFileTest, SizeRotationRenamesToBak) {
    CVLog log(0, CVLog::kToFile);
    // These flags give one undated name, net.log, and the full file is renamed to net.log.bak.
    log.file_flags = CVLog::kKeepForDay | CVLog::kSizeRotation;
    log.max_file_size = 100;
    log.head = false;
    log.base_name = folder_ + "/net";
    const std::string current = Path("net.log"), backup = Path("net.log.bak");
    for (int i = 0; i < 12; ++i) {
        log.Write(0, "line %02d ----------------", i);  // 25 bytes each
    }
    // 4 lines fill 100 bytes; the fifth finds the file full and starts a new one.
    EXPECT_EQ(Read(backup).size(), 100u);
    EXPECT_EQ(Read(backup).substr(0, 7), "line 04");
    EXPECT_EQ(Read(current).substr(0, 7), "line 08");
    EXPECT_EQ(Read(current).size(), 100u);
}

TEST_F(LogFileTest, FileKeptOpenForTheDayStillRotatesBySize) {
    CVLog log(0, CVLog::kToFile);
    // With kKeepOpen the file stays open between writes, so the size check must also run when no
    // new open takes place.
    log.file_flags = CVLog::kKeepOpen | CVLog::kKeepForDay | CVLog::kSizeRotation;
    log.max_file_size = 50;
    log.head = false;
    log.base_name = folder_ + "/kept";
    const std::string current = Path("kept.log"), backup = Path("kept.log.bak");
    for (int i = 0; i < 5; ++i) {
        log.Write(0, "line %02d ----------------", i);
    }
    // Two lines fill 50 bytes; lines 2 and 4 each find the file full.
    EXPECT_TRUE(Exists(backup)) << "a file kept open never rotated";
    EXPECT_EQ(Read(backup).size(), 50u);
    EXPECT_EQ(Read(backup).substr(0, 7), "line 02");
    // The log still exists at this point, so each line must reach the file without waiting for it
    // to be closed.
    EXPECT_EQ(Read(current).substr(0, 7), "line 04");
}

TEST_F(LogFileTest, TimeHeadWithSizeRotationHasTheFullDate) {
    CVLog log(0, CVLog::kToFile);
    // An undated file can span several days, so the head carries the date as well as the time.
    log.file_flags = CVLog::kSizeRotation;
    log.base_name = folder_ + "/full";
    log.Write(40, "x");
    std::string line = Read(Path("full.log"));
    EXPECT_TRUE(HasShape(line, "[####-##-## ##:##:##.###](ERROR):x\n")) << line;
}

}  // namespace
}  // namespace VELDRA
