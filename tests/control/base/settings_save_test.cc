// Saving the settings where the file system refuses to replace the file for
// a while, as a network share does while another program reads it: the
// save (and a language text's write-back) keeps every new value and the
// file's other lines, also when refused for two seconds, or, refused
// throughout, leaves the file as it was and nothing beside it, and says so
// in the log. A process killed while it saves leaves a whole file;
// on a real share, saves while another program keeps reading the file all
// arrive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "control/base/profile_file.h"
#include "control/base/sys_param.h"
#include "platform/base/debug_output.h"
#include "tests/control/base/control_test_env.h"
#include "tests/support/busy_rename.h"
#include "tests/support/files.h"
#include "tests/support/smb_share.h"

namespace {

using control_test::ReadFile;
using control_test::TempHome;
using control_test::WriteFile;
using test_support::BusyRename;

constexpr auto kGuard = std::chrono::seconds(60);

SysSettings Settings(int quality, const std::string& folder) {
    SysSettings s;
    s.stream_mode = quality % 3;
    s.stretch_mode = 0;
    s.decode_mode = 2;
    s.capture_path = folder + "/shots " + std::to_string(quality);
    s.quality = quality;
    s.capture_format = 0;
    s.record_format = 1;
    s.record_path = folder + "/records " + std::to_string(quality);
    s.log = quality % 2 != 0;
    return s;
}

// The settings file as a save writes it, after the lines a person added.
std::string FileOf(const SysSettings& s) {
    return "; kept as written\n[CAPTURE]\nPATH=" + s.capture_path +
           "\nQUALITY=" + std::to_string(s.quality) +
           "\nFORMAT=" + std::to_string(s.capture_format) +
           "\n\n[OTHER]\nkeep=me\n\n[RECORD]\nPATH=" + s.record_path +
           "\nRECFORMAT=" + std::to_string(s.record_format) +
           "\n[PLAY]\nSTREAMMODE=" + std::to_string(s.stream_mode) +
           "\nSTRETCHMODE=" + std::to_string(s.stretch_mode) +
           "\nDECODEMODE=" + std::to_string(s.decode_mode) +
           "\n[SYSTEM]\nLOG=" + (s.log ? "1" : "0") + "\n";
}

bool Save(const std::string& ini, const SysSettings& s) {
    CSysParam params;
    params.SetIniPath(ini);
    params.Set(s);
    return params.Save();
}

enum class Writer { kSettings, kLanguageText };

struct RefusalCase {
    Writer writer;
    int refusals;
    BusyRename::Client client;
    std::optional<std::chrono::milliseconds> for_at_most = std::nullopt;  // of the refusals
};

// The files of the folder and their texts.
std::map<std::string, std::string> FilesOf(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& name : test_support::filesIn(folder)) {
        files[name] = ReadFile(folder + "/" + name);
    }
    return files;
}

TEST(SettingsSaveTest, AReplacementRefusedForAMomentKeepsEveryNewValue) {
    constexpr auto kKeeps = BusyRename::Client::kKeepsTarget;
    constexpr auto kRemoves = BusyRename::Client::kRemovesTarget;
    constexpr auto kTwoSeconds = std::chrono::seconds(2);
    const RefusalCase cases[] = {
        {Writer::kSettings, 1, kKeeps},
        {Writer::kSettings, 3, kKeeps},
        {Writer::kSettings, 3, kRemoves},
        {Writer::kSettings, BusyRename::kAlways, kKeeps, kTwoSeconds},
        {Writer::kSettings, BusyRename::kAlways, kRemoves, kTwoSeconds},
        {Writer::kSettings, BusyRename::kAlways, kKeeps},
        {Writer::kSettings, BusyRename::kAlways, kRemoves},
        {Writer::kLanguageText, 3, kRemoves},
        {Writer::kLanguageText, BusyRename::kAlways, kKeeps},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.writer == Writer::kSettings ? "settings" : "text") << ", " << c.refusals
                     << " refusals for " << (c.for_at_most ? c.for_at_most->count() : -1)
                     << " ms, client " << int(c.client));
        TempHome home;
        const std::string ini = home.settings_file("OlvPlayerV4.ini");
        const std::string before = FileOf(Settings(10, home.root()));
        WriteFile(ini, before);
        const SysSettings new_values = Settings(77, home.root());
        std::string changed = before;
        if (c.writer == Writer::kSettings) {
            changed = FileOf(new_values);
        } else {
            changed.replace(changed.find("keep=me\n"), 8, "keep=me too\n");
        }
        bool saved = false;
        std::vector<std::string> logged;
        platform::SetDebugSink([&](std::string_view text) { logged.emplace_back(text); });
        {
            BusyRename busy(ini, c.refusals, c.client, c.for_at_most);
            saved = c.writer == Writer::kSettings
                        ? Save(ini, new_values)
                        : profile::WriteString(ini, "OTHER", "keep", "me too");
            if (c.refusals == BusyRename::kAlways) {
                EXPECT_GT(busy.refused(), 1) << "tried again";
            } else {
                EXPECT_EQ(busy.refused(), c.refusals);
            }
        }
        platform::SetDebugSink({});
        const bool refused = c.refusals == BusyRename::kAlways && !c.for_at_most;
        EXPECT_EQ(saved, !refused);
        // A save that fails says so, once.
        EXPECT_EQ(logged.size(), refused ? 1u : 0u) << testing::PrintToString(logged);
        for (const std::string& line : logged) {
            EXPECT_NE(line.find("OlvPlayerV4--Save " + ini + " failed: "), std::string::npos)
                << line;
        }
        std::map<std::string, std::string> expected = {{"OlvPlayerV4.ini", changed}};
        if (refused && c.client == kKeeps) {
            expected = {{"OlvPlayerV4.ini", before}};
        } else if (refused) {
            // The share took the file away: the new text is all there is.
            expected = {{"OlvPlayerV4.ini.tmp" + std::to_string(getpid()), changed}};
        }
        EXPECT_EQ(FilesOf(home.settings_folder()), expected);
    }
}

// A child process saves one of two sets of settings after the other until
// it is killed, at any point of a save; the file is then one of the two,
// whole, as it is to a reader meanwhile.
TEST(SettingsSaveTest, AProcessKilledWhileSavingLeavesAWholeFile) {
    constexpr int kKills = 20;
    constexpr int kSavesSeen = 3;  // file changes seen before the kill
    TempHome home;
    const std::string ini = home.root() + "/OlvPlayerV4.ini";
    const SysSettings values[] = {Settings(10, home.root()), Settings(77, home.root())};
    const std::set<std::string> whole = {FileOf(values[0]), FileOf(values[1])};
    WriteFile(ini, FileOf(values[0]));
    for (int kill_number = 0; kill_number < kKills; ++kill_number) {
        SCOPED_TRACE(kill_number);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (size_t i = 0;; i ^= 1) {
                Save(ini, values[i]);
            }
        }
        int changes = 0;
        std::string last = ReadFile(ini);
        std::string broken;  // the first text read that was not one of the two
        const auto guard = std::chrono::steady_clock::now() + kGuard;
        while (changes < kSavesSeen && std::chrono::steady_clock::now() < guard) {
            const std::string now = ReadFile(ini);
            if (!whole.count(now) && broken.empty()) {
                broken = "read: " + now;
            }
            changes += now != last;
            last = now;
        }
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(changes, kSavesSeen) << "the child's saves seen";
        EXPECT_EQ(broken, "");
        const std::string after = ReadFile(ini);
        EXPECT_TRUE(whole.count(after)) << after;
    }
}

// HOME on a network share, another program reading the settings file every
// 30 ms: each save of a hundred arrives whole, as the server's own folder
// shows, and the reader never finds the file empty or cut. (The share's
// client replaces a file by removing it first, so the reader may find none
// for a moment. A reader every 10 ms has the file open so often that, under
// load, a save now and then finds it busy through every try.)
TEST(SettingsSaveTest, SavesOnAShareWhileAnotherProgramReadsTheFileAllArrive) {
    constexpr int kSaves = 100;
    constexpr auto kReadEvery = std::chrono::milliseconds(30);
    test_support::SmbShare share;
    if (!share.missing().empty()) {
        GTEST_SKIP() << share.missing();
    }
    ASSERT_EQ(share.failed(), "") << "network share";
    const std::string ini = share.path() + "/OlvPlayerV4.ini";
    const std::string served = share.served() + "/OlvPlayerV4.ini";
    // The file of one of the saves: the one of the quality it names.
    auto whole = [&](const std::string& text) {
        const size_t quality = text.find("QUALITY=");
        return quality != std::string::npos &&
               text == FileOf(Settings(std::atoi(text.c_str() + quality + 8), share.path()));
    };
    WriteFile(ini, FileOf(Settings(0, share.path())));
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> broken{0};
    std::thread reader([&] {
        while (!stop) {
            if (const std::optional<std::string> text = test_support::textIfThere(ini)) {
                ++reads;
                broken += !whole(*text);
            }
            std::this_thread::sleep_for(kReadEvery);
        }
    });
    int arrived = 0;
    for (int i = 1; i <= kSaves; ++i) {
        const SysSettings values = Settings(i, share.path());
        const bool saved = Save(ini, values);
        arrived += saved && ReadFile(served) == FileOf(values);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(arrived, kSaves);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(broken.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(test_support::filesIn(share.served()), std::vector<std::string>{"OlvPlayerV4.ini"});
}

}  // namespace
