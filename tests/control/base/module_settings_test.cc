// The module object: the settings folder and its folders on a first start,
// "OlvPlayerV4.ini" read with its values and defaults and written so that
// Python's configparser reads it back, language texts with their write-back,
// and the log lines with their format, destination and length limit.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/base/directories.h"
#include "control/base/olv_player_app.h"
#include "platform/base/debug_output.h"
#include "tests/control/base/control_test_env.h"

namespace {

using control_test::ReadFile;
using control_test::RunCommand;
using control_test::TempHome;
using control_test::WriteFile;

// A path that does not exist gives false rather than an exception, which lets AwaitDirectory poll
// for a folder that is still to come.
bool IsDirectory(const std::string& path) {
    return std::filesystem::is_directory(path);
}

// The module's thread makes the folders the settings name: whether the
// folder is there before a generous guard ends.
bool AwaitDirectory(const std::string& path) {
    // The steady clock keeps the guard independent of changes to the system time. The 60 seconds
    // are spent in full only when the folder never appears; otherwise the wait ends within about
    // one 5 ms sleep of its creation.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!IsDirectory(path) && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Looks once more, so a folder made during the last sleep still counts although the guard has
    // run out.
    return IsDirectory(path);
}

// The module started for a test and ended with it, so that its threads are
// done with the test's home before it goes.
class StartedModule {
public:
    // Declare this after the TempHome it is given: locals are destroyed in reverse order, so
    // ExitInstance then runs while the home still exists. The result of InitInstance is kept for
    // the test to assert, because a constructor cannot return it.
    explicit StartedModule(const TempHome& home)
        : started_(COlvPlayerV4App::Instance().InitInstance(home.module_folder())) {}
    ~StartedModule() { COlvPlayerV4App::Instance().ExitInstance(); }
    // There is one application instance behind every StartedModule, so a copy would end it a
    // second time.
    StartedModule(const StartedModule&) = delete;
    StartedModule& operator=(const StartedModule&) = delete;

    bool started() const { return started_; }

private:
    const bool started_;
};

// Reads an ini file with Python's configparser and prints "SECTION/KEY=value"
// lines, sorted.
std::string ReadWithConfigParser(const std::string& path) {
    // Keys keep their case through optionxform, which would otherwise lower them, and
    // interpolation is off so that a percent sign in a path stays plain text. A file that cannot
    // be parsed ends the script with an error and fails the status check below, while a missing
    // file is skipped by read and shows only as output without entries.
    const std::string script =
        "import configparser,sys\n"
        "p=configparser.ConfigParser(interpolation=None)\n"
        "p.optionxform=str\n"
        "p.read(sys.argv[1],encoding='utf-8')\n"
        "print('\\n'.join(sorted(s+'/'+k+'='+v for s in p.sections() for k,v in p[s].items())))\n";
    WriteFile(path + ".py", script);
    const auto result = RunCommand(std::string(CONTROL_TEST_PYTHON) + " " + path + ".py " + path);
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

TEST(ModuleSettingsTest, AFirstStartCreatesTheFoldersAndKeepsTheDefaults) {
    TempHome home;
    // Instance() hands out the same object in each test of this process, so it may still hold the
    // values of an earlier one. The defaults expected below therefore have to be set by this
    // start.
    COlvPlayerV4App& app = COlvPlayerV4App::Instance();
    StartedModule module(home);
    ASSERT_TRUE(module.started());
    EXPECT_EQ(app.SettingsFolder(), home.settings_folder());
    EXPECT_EQ(app.ModuleFolder(), home.module_folder());
    // The folders are made on another thread and may come after InitInstance has returned, so they
    // are awaited, whereas the settings are read directly.
    EXPECT_TRUE(AwaitDirectory(home.settings_file("capture")));
    EXPECT_TRUE(AwaitDirectory(home.settings_file("record")));
    const SysSettings s = app.Settings().Get();
    EXPECT_EQ(s.stream_mode, 1);
    EXPECT_EQ(s.stretch_mode, 1);
    EXPECT_EQ(s.decode_mode, 0);
    EXPECT_EQ(s.capture_path, home.settings_file("capture"));
    EXPECT_EQ(s.quality, 10);
    EXPECT_EQ(s.capture_format, 1);
    EXPECT_EQ(s.record_format, 0);
    EXPECT_EQ(s.record_path, home.settings_file("record"));
    EXPECT_FALSE(s.log);
    EXPECT_EQ(app.Settings().IniPath(), home.settings_file("OlvPlayerV4.ini"));
    EXPECT_EQ(app.BackgroundBrush().color, 0x484848u);
}

TEST(ModuleSettingsTest, AHandWrittenIniIsReadWithItsValuesAndDefaults) {
    TempHome home;
    // Each line tries one liberty of a hand-written file: a lower-case section, a key in mixed
    // case, blanks around the equals sign and after the value, a quoted path, a word where a
    // number belongs and a negative switch. QUALITY and STRETCHMODE are left out on purpose, to
    // show that defaults fill in key by key.
    WriteFile(home.settings_file("OlvPlayerV4.ini"),
              "; written by hand\r\n"
              "[capture]\r\n"
              "  Path = " +
                  home.root() +
                  "/shots  \r\n"
                  "FORMAT=0\r\n"
                  "[RECORD]\r\n"
                  "RECFORMAT=7\r\n"
                  "PATH=\"" +
                  home.root() +
                  "/videos\"\r\n"
                  "[PLAY]\r\n"
                  "STREAMMODE=2\r\n"
                  "DECODEMODE=abc\r\n"
                  "[SYSTEM]\r\n"
                  "LOG=-3\r\n");
    COlvPlayerV4App& app = COlvPlayerV4App::Instance();
    StartedModule module(home);
    ASSERT_TRUE(module.started());
    const SysSettings s = app.Settings().Get();
    EXPECT_EQ(s.capture_path, home.root() + "/shots");
    // A written zero is kept and not mistaken for a missing key, whose default would be 1.
    EXPECT_EQ(s.capture_format, 0);
    EXPECT_EQ(s.quality, 10);       // missing: default
    EXPECT_EQ(s.record_format, 1);  // any non-zero value counts as 1
    EXPECT_EQ(s.record_path, home.root() + "/videos");
    EXPECT_EQ(s.stream_mode, 2);
    EXPECT_EQ(s.stretch_mode, 1);  // missing: default
    EXPECT_EQ(s.decode_mode, 0);   // not a number
    EXPECT_TRUE(s.log);
    EXPECT_TRUE(AwaitDirectory(home.root() + "/shots"));  // the folders it names are made
    EXPECT_TRUE(AwaitDirectory(home.root() + "/videos"));
}

TEST(ModuleSettingsTest, SaveWritesWhatConfigParserReadsAndTheNextStartLoads) {
    TempHome home;
    const std::string ini = home.settings_file("OlvPlayerV4.ini");
    WriteFile(ini, "[PLAY]\nSTREAMMODE=1\n\n[OTHER]\nkeep=me\n");
    COlvPlayerV4App& app = COlvPlayerV4App::Instance();
    // Started by hand instead of through StartedModule, since the file is examined after
    // ExitInstance while the test goes on.
    ASSERT_TRUE(app.InitInstance(home.module_folder()));
    app.Settings().Change([&](SysSettings& s) {
        s.stream_mode = 0;
        s.decode_mode = 2;
        s.quality = -5;
        s.record_path = home.root() + "/rec 100%";
        s.log = true;
    });
    // The test asks for no save itself, so the changed values must be in the file by the time
    // ExitInstance returns. Reading the file before this call could find the old text.
    app.ExitInstance();
    // Sorted as ReadWithConfigParser prints it. Keys that were neither in the file nor changed,
    // such as CAPTURE/FORMAT, are written with their defaults, and the section the program does
    // not know stays.
    const std::string expected =
        "CAPTURE/FORMAT=1\nCAPTURE/PATH=" + home.settings_file("capture") +
        "\nCAPTURE/QUALITY=-5\nOTHER/keep=me\nPLAY/DECODEMODE=2\nPLAY/STREAMMODE=0\n"
        "PLAY/STRETCHMODE=1\nRECORD/PATH=" +
        home.root() +
        "/rec 100%\nRECORD/RECFORMAT=0\n"
        "SYSTEM/LOG=1\n";
    EXPECT_EQ(ReadWithConfigParser(ini), expected);

    // Clears the values still held in memory, so that what is read after Load has to come from the
    // file.
    app.Settings().Set(SysSettings{});
    app.Settings().Load();
    EXPECT_EQ(app.Settings().Get().stream_mode, 0);
    EXPECT_EQ(app.Settings().Get().record_path, home.root() + "/rec 100%");
}

TEST(LanguageTextTest, KnownTextsAreTranslatedAndMissingOnesWrittenBack) {
    TempHome home;
    const std::string file = home.module_folder() + "/language.ini";
    // A section is named by the language number padded to three digits: language 7 looks in [007]
    // and language 12 in [012].
    WriteFile(file,
              "[007]\nExceeded users!=\xe8\xb6\x85\xe5\x87\xba\xe7\x94\xa8\xe6\x88\xb7\n"
              "[001]\nLogin success!=Anmeldung erfolgreich\n");
    StartedModule module(home);
    ASSERT_TRUE(module.started());
    EXPECT_EQ(GetLanguageText(7, "Exceeded users!"),
              "\xe8\xb6\x85\xe5\x87\xba\xe7\x94\xa8\xe6\x88\xb7");
    EXPECT_EQ(GetLanguageText(1, "Login success!"), "Anmeldung erfolgreich");
    // Here the section exists and only the key is missing; the next call has no section at all.
    // Both answer the English text and add it to the file, the first inside the existing [007],
    // the second under a new [012].
    EXPECT_EQ(GetLanguageText(7, "No permission!"), "No permission!");
    EXPECT_EQ(GetLanguageText(12, "Download"), "Download");
    // Read while the module is still running, so a write-back must be finished when
    // GetLanguageText returns.
    EXPECT_EQ(ReadWithConfigParser(file),
              "001/Login success!=Anmeldung erfolgreich\n"
              "007/Exceeded users!=\xe8\xb6\x85\xe5\x87\xba\xe7\x94\xa8\xe6\x88\xb7\n"
              "007/No permission!=No permission!\n"
              "012/Download=Download\n");
}

// No module is started here, so there is no language file to look in. Other tests may have started
// and ended it earlier in the same process, and the answer must be the same then.
TEST(LanguageTextTest, BeforeTheModuleStartsTheEnglishTextIsAnswered) {
    EXPECT_EQ(GetLanguageText(1, "Download"), "Download");
}

TEST(LanguageTextTest, AMissingFileGivesTheEnglishTextAndIsCreated) {
    TempHome home;
    StartedModule module(home);
    ASSERT_TRUE(module.started());
    EXPECT_EQ(GetLanguageText(2, "Login failed!"), "Login failed!");
    EXPECT_EQ(ReadFile(home.module_folder() + "/language.ini"),
              "[002]\nLogin failed!=Login failed!\n");
}

// The message of one log line "[YYYY-MM-DD hh:mm:ss.mmm]OlvPlayerV4--message\r\n";
// nothing when the line does not have that form.
std::optional<std::string> LogMessage(std::string_view line) {
    // A 'd' stands for any digit and every other character for itself, which works because the
    // fixed text has no 'd' of its own. Only the shape is checked: a month of 99 would pass.
    const std::string_view form = "[dddd-dd-dd dd:dd:dd.ddd]OlvPlayerV4--";
    // The form has 38 characters, so the shortest accepted line has 40, with an empty message.
    // This check must come first: it keeps the loop's index inside the line and the length passed
    // to substr from wrapping below zero.
    if (line.size() < form.size() + 2 || !line.ends_with("\r\n")) {
        return std::nullopt;
    }
    for (size_t i = 0; i < form.size(); ++i) {
        const bool ok = form[i] == 'd' ? (line[i] >= '0' && line[i] <= '9') : line[i] == form[i];
        if (!ok) {
            return std::nullopt;
        }
    }
    const std::string_view message = line.substr(form.size(), line.size() - form.size() - 2);
    // A line ending inside the message means that two lines were taken as one. A lone '\r' or '\n'
    // is let through.
    if (message.find("\r\n") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(message);
}

// Splits a log file into its lines, each with its "\r\n".
std::vector<std::string> LogLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end + 2 - start));
        start = end + 2;
    }
    // Text after the last line ending is kept as a line of its own: "a\r\nb" gives "a\r\n" and
    // "b". LogMessage then rejects the "b", so a log line that was cut short shows up in the
    // comparison instead of vanishing.
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

TEST(ControlLogTest, LinesGoToTheFileWhenTheSwitchIsOnElseToTheDebugger) {
    TempHome home;
    WriteFile(home.settings_file("OlvPlayerV4.ini"), "[SYSTEM]\nLOG=1\n");
    std::vector<std::string> debugger;
    // Set before the module starts, because the start line is logged during InitInstance.
    platform::SetDebugSink([&](std::string_view text) { debugger.emplace_back(text); });
    COlvPlayerV4App& app = COlvPlayerV4App::Instance();
    StartedModule module(home);
    ASSERT_TRUE(module.started());
    COlvPlayerV4App::Log("PTZControl nCmd=%d", 21);
    COlvPlayerV4App::Log("SetRecPath = %s", "/tmp/x");
    const std::string log = ReadFile(home.settings_file("OlvPlayerV4.log"));
    std::vector<std::string> messages;
    for (const std::string& line : LogLines(log)) {
        messages.push_back(LogMessage(line).value_or("malformed: " + line));
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"PTZControl nCmd=21", "SetRecPath = /tmp/x"}));
    // The start line went to the debugger: the settings were not read yet.
    ASSERT_EQ(debugger.size(), 1u);
    const std::string start = LogMessage(debugger[0]).value_or("");
    const std::string_view head = "InitInstance OlvPlayerV4 v2.5.2.4 Build Time:";
    EXPECT_TRUE(start.starts_with(head)) << debugger[0];
    // Puts the build time into an otherwise empty log line so that LogMessage checks its digits
    // and separators: "2001-02-03 04:05:06" becomes "[2001-02-03 04:05:06.000]OlvPlayerV4--" and
    // the line ending.
    EXPECT_TRUE(LogMessage("[" + start.substr(head.size()) + ".000]OlvPlayerV4--\r\n"))
        << start;  // the build time has the form YYYY-MM-DD hh:mm:ss

    // The switch takes effect with the next line, without a restart: the file must stay exactly as
    // it was and the line go to the sink.
    app.Settings().Change([](SysSettings& s) { s.log = false; });
    COlvPlayerV4App::Log("to the debugger");
    EXPECT_EQ(ReadFile(home.settings_file("OlvPlayerV4.log")), log);
    ASSERT_EQ(debugger.size(), 2u);
    EXPECT_NE(debugger[1].find("OlvPlayerV4--to the debugger\r\n"), std::string::npos);
    // The sink refers to the local vector, so it is removed before the vector goes. The module
    // ends only after this, so lines logged by its end do not reach the vector.
    platform::SetDebugSink({});
}

TEST(ControlLogTest, AnOverlongMessageIsCutSoThatTheWholeLineFits) {
    TempHome home;
    std::vector<std::string> lines;
    platform::SetDebugSink([&](std::string_view text) { lines.emplace_back(text); });
    // A page-supplied path of 2000 characters, then one whose cut falls inside
    // a three-byte character.
    COlvPlayerV4App::Log("SetRecPath = %s", std::string(2000, 'p').c_str());
    // A line of 1023 bytes leaves 1023 - 38 - 2 = 983 for the message. After 982 letters one byte
    // is free, too little for the three-byte character, so the cut moves back before it and the
    // line has 1022 bytes.
    COlvPlayerV4App::Log("%s", (std::string(982, 'a') + "\xe4\xb8\xad" + "tail").c_str());
    // Removed before the first ASSERT, which may leave the test early while the sink still refers
    // to the vector.
    platform::SetDebugSink({});
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 1023u);
        EXPECT_TRUE(line.ends_with("\r\n"));
        EXPECT_TRUE(LogMessage(line).has_value()) << line;
    }
    EXPECT_EQ(lines[0].size(), 1023u);
    EXPECT_EQ(lines[1].size(), 38u + 982u + 2u);  // the character that does not fit is left out
}

TEST(DirectoriesTest, CreatesEveryMissingFolderAlongThePath) {
    TempHome home;
    const std::string deep = home.root() + "/a/b/c";
    EXPECT_TRUE(CreateDirectories(deep));
    EXPECT_TRUE(IsDirectory(deep));
    // The result tells whether something was created, not whether the folder exists, so an
    // existing folder gives false. The failure below, where a regular file stands in the way,
    // gives false as well; a caller cannot tell the two apart by the result.
    EXPECT_FALSE(CreateDirectories(deep + "/"));  // nothing to create
    WriteFile(home.root() + "/file", "x");
    EXPECT_FALSE(CreateDirectories(home.root() + "/file/sub"));
}

TEST(DirectoriesTest, CreatesTheFolderOfAFile) {
    TempHome home;
    const std::string deep = home.root() + "/x/y/z";
    // Only the part before the last slash is made into folders; the file name itself must not
    // become one.
    EXPECT_TRUE(CreateFolderOf(deep + "/file.mp4"));
    EXPECT_TRUE(IsDirectory(deep));
    EXPECT_FALSE(IsDirectory(deep + "/file.mp4"));
    EXPECT_FALSE(CreateFolderOf(deep + "/other.mp4"));  // there already
    EXPECT_TRUE(CreateFolderOf(deep + "/w/file.mp4"));  // in one that is there
    EXPECT_TRUE(IsDirectory(deep + "/w"));
    WriteFile(home.root() + "/file", "x");
    EXPECT_FALSE(CreateFolderOf(home.root() + "/file/sub/file.mp4"));
    // Without a slash the path names no folder, so there is nothing to create.
    EXPECT_FALSE(CreateFolderOf("file.mp4"));
}

}  // namespace
