// Saving the settings where the file system refuses to replace the file for
// a while, as a network share does while another program reads it: a save
// (and a language text's write-back) keeps every new value and the file's
// other lines, also when refused for a while, or, refused throughout, leaves
// the file as it was and nothing beside it; a language text says so in the
// log. The settings' saver answers every request at once, tries a refused
// save again until the latest values land, says so in the log once, and at
// its end tries once more within its bound. A process killed while it saves
// leaves a whole file; on a real share, saves while another program keeps
// reading the file all arrive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "control/base/profile_file.h"
#include "control/base/settings_saver.h"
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

using Clock = std::chrono::steady_clock;

constexpr auto kGuard = std::chrono::seconds(60);
// The saver's retry interval in these tests.
constexpr uint32_t kRetryMs = 50;
// Far above what a request takes (it only queues), far below a save's wait
// on a busy file.
constexpr auto kAtOnce = std::chrono::seconds(1);
// Far above the saver's end's bound.
constexpr auto kEndGuard = std::chrono::milliseconds(4 * SettingsSaver::kEndWaitMs);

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
    return params.Save() == 0;
}

enum class Writer { kSettings, kLanguageText };

struct RefusalCase {
    Writer writer;
    int refusals;
    BusyRename::Client client;
    std::optional<std::chrono::milliseconds> for_at_most = std::nullopt;  // of the refusals
};

// Until the file holds text, or the guard ends; what it held last.
std::string AwaitText(const std::string& path, const std::string& text) {
    const auto guard = Clock::now() + kGuard;
    std::string now = ReadFile(path);
    while (now != text && Clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        now = ReadFile(path);
    }
    return now;
}

// The files of the folder and their texts.
std::map<std::string, std::string> FilesOf(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& name : test_support::filesIn(folder)) {
        files[name] = ReadFile(folder + "/" + name);
    }
    return files;
}

// A save of the settings tries the rename for about a second (its saver
// tries again later), a language text's write-back for some five.
TEST(SettingsSaveTest, AReplacementRefusedForAMomentKeepsEveryNewValue) {
    constexpr auto kKeeps = BusyRename::Client::kKeepsTarget;
    constexpr auto kRemoves = BusyRename::Client::kRemovesTarget;
    constexpr auto kHalfASecond = std::chrono::milliseconds(500);
    constexpr auto kTwoSeconds = std::chrono::seconds(2);
    const RefusalCase cases[] = {
        {Writer::kSettings, 1, kKeeps},
        {Writer::kSettings, 3, kKeeps},
        {Writer::kSettings, 3, kRemoves},
        {Writer::kSettings, BusyRename::kAlways, kKeeps, kHalfASecond},
        {Writer::kSettings, BusyRename::kAlways, kRemoves, kHalfASecond},
        {Writer::kSettings, BusyRename::kAlways, kKeeps},
        {Writer::kSettings, BusyRename::kAlways, kRemoves},
        {Writer::kLanguageText, 3, kRemoves},
        {Writer::kLanguageText, BusyRename::kAlways, kKeeps, kTwoSeconds},
        {Writer::kLanguageText, BusyRename::kAlways, kRemoves, kTwoSeconds},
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
        // A text that cannot be written back says so, once; a save of the
        // settings leaves that to its saver.
        const bool said = refused && c.writer == Writer::kLanguageText;
        EXPECT_EQ(logged.size(), said ? 1u : 0u) << testing::PrintToString(logged);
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
// 30 ms: each save of a hundred, asked of the settings' saver, arrives whole,
// as the server's own folder shows, and the reader never finds the file
// empty or cut. (The share's client replaces a file by removing it first, so
// the reader may find none for a moment. A save that finds the file busy
// through every try is tried again.)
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
    CSysParam params;
    params.SetIniPath(ini);
    SettingsSaver saver(params, kRetryMs);
    int arrived = 0;
    for (int i = 1; i <= kSaves; ++i) {
        params.Set(Settings(i, share.path()));
        saver.Request();
        arrived += AwaitText(served, FileOf(params.Get())) == FileOf(params.Get());
    }
    EXPECT_TRUE(saver.End());
    stop = true;
    reader.join();
    EXPECT_EQ(arrived, kSaves);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(broken.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(test_support::filesIn(share.served()), std::vector<std::string>{"OlvPlayerV4.ini"});
}

// The log lines that say a save of the file failed.
size_t FailuresSaid(const std::vector<std::string>& logged, const std::string& ini) {
    return size_t(std::count_if(logged.begin(), logged.end(), [&](const std::string& line) {
        return line.find("OlvPlayerV4--Save " + ini + " failed: ") != std::string::npos;
    }));
}

// The debugger output's lines while it lives.
class LogLines {
public:
    LogLines() {
        platform::SetDebugSink([this](std::string_view text) {
            std::lock_guard<std::mutex> hold(lock_);
            lines_.emplace_back(text);
        });
    }
    ~LogLines() { platform::SetDebugSink({}); }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

// Settings in a file of a home of their own, saved by a saver that tries a
// refused save again after kRetryMs unless told otherwise.
class SettingsSaverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ini_ = home_.settings_file("OlvPlayerV4.ini");
        WriteFile(ini_, before_);
        params_.SetIniPath(ini_);
        params_.Set(Settings(10, home_.root()));
    }
    // Until the log says the save failed, then until the rename is refused
    // again: the save is tried again.
    void AwaitTriedAgain(const BusyRename& busy, const LogLines& log) {
        const auto guard = Clock::now() + kGuard;
        while (FailuresSaid(log.lines(), ini_) == 0 && Clock::now() < guard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const int refused = busy.refused();
        while (busy.refused() == refused && Clock::now() < guard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GT(busy.refused(), refused)
            << "not tried again; log: " << testing::PrintToString(log.lines());
    }

    TempHome home_;
    const std::string before_ = FileOf(Settings(10, home_.root()));
    std::string ini_;
    CSysParam params_;
};

struct SaverCase {
    const char* label;
    int refusals;
    // Of the refusals; none: until the test lets the file be replaced.
    std::optional<std::chrono::milliseconds> for_at_most = std::nullopt;
};

void PrintTo(const SaverCase& c, std::ostream* out) {
    *out << c.label;
}

class SettingsSaverRefusalTest : public SettingsSaverTest,
                                 public ::testing::WithParamInterface<SaverCase> {};

// Three callers ask for saves at once, each of values of its own, while the
// file cannot be replaced: each request returns at once; the saver tries
// again until the latest values land whole, and says once that it failed.
TEST_P(SettingsSaverRefusalTest, RequestsReturnAtOnceAndTheLatestValuesLand) {
    const SaverCase& c = GetParam();
    LogLines log;
    SettingsSaver saver(params_, kRetryMs);
    auto busy = std::make_unique<BusyRename>(ini_, c.refusals, BusyRename::Client::kKeepsTarget,
                                             c.for_at_most);
    std::vector<std::thread> callers;
    std::vector<Clock::duration> took(3);
    for (size_t i = 0; i < took.size(); ++i) {
        callers.emplace_back([&, i] {
            const Clock::time_point start = Clock::now();
            params_.Set(Settings(20 + int(i), home_.root()));
            saver.Request();
            took[i] = Clock::now() - start;
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    for (const Clock::duration& duration : took) {
        EXPECT_LT(duration, kAtOnce) << "a request waited for a save";
    }
    if (!c.for_at_most && c.refusals == BusyRename::kAlways) {
        AwaitTriedAgain(*busy, log);
        EXPECT_EQ(ReadFile(ini_), before_);
        busy.reset();  // the file can be replaced from now on
    }
    const std::string latest = FileOf(params_.Get());
    EXPECT_EQ(AwaitText(ini_, latest), latest);
    EXPECT_TRUE(saver.End());
    const bool failed_once = c.refusals == BusyRename::kAlways;
    EXPECT_EQ(FailuresSaid(log.lines(), ini_), failed_once ? 1u : 0u)
        << testing::PrintToString(log.lines());
    EXPECT_EQ(FilesOf(home_.settings_folder()),
              (std::map<std::string, std::string>{{"OlvPlayerV4.ini", latest}}));
}

INSTANTIATE_TEST_SUITE_P(Refusals, SettingsSaverRefusalTest,
                         ::testing::Values(SaverCase{"none", 0}, SaverCase{"a_moment", 3},
                                           SaverCase{"two_seconds", BusyRename::kAlways,
                                                     std::chrono::seconds(2)},
                                           SaverCase{"until_let_go", BusyRename::kAlways}),
                         [](const auto& info) { return std::string(info.param.label); });

// The end tries a save that is still due once more, within its bound: it
// lands where the file can be replaced by then, and where it still cannot,
// the file stays as it was, with nothing beside it.
TEST_F(SettingsSaverTest, TheEndTriesOnceMoreWithinItsBound) {
    for (const bool let_go : {true, false}) {
        SCOPED_TRACE(let_go ? "let go before the end" : "refused through the end");
        WriteFile(ini_, before_);
        LogLines log;
        // Not tried again before the end.
        SettingsSaver saver(params_, std::numeric_limits<uint32_t>::max());
        auto busy = std::make_unique<BusyRename>(ini_, BusyRename::kAlways);
        params_.Set(Settings(30, home_.root()));
        saver.Request();
        const auto guard = Clock::now() + kGuard;
        while (FailuresSaid(log.lines(), ini_) == 0 && Clock::now() < guard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const int refused = busy->refused();
        if (let_go) {
            busy.reset();
        }
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(saver.End(), let_go);
        EXPECT_LT(Clock::now() - start, kEndGuard) << "the end waited past its bound";
        if (!let_go) {
            EXPECT_GT(busy->refused(), refused) << "not tried at the end";
            busy.reset();
        }
        const std::string expected = let_go ? FileOf(params_.Get()) : before_;
        EXPECT_EQ(FilesOf(home_.settings_folder()),
                  (std::map<std::string, std::string>{{"OlvPlayerV4.ini", expected}}));
        EXPECT_EQ(FailuresSaid(log.lines(), ini_), 1u) << testing::PrintToString(log.lines());
    }
}

}  // namespace
