// The folder settings while the settings file cannot be replaced, as on a
// share while another program reads the file: three pages' controls set the
// record folder at once, each call returns at once, none waiting behind
// another's save; the folder reads back at once, and the latest one lands
// in the file once it can be replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "control/base/profile_file.h"
#include "tests/control/object/in_process_fixture.h"
#include "tests/control/object/recording_fixture.h"
#include "tests/support/busy_rename.h"

namespace control_test {
namespace {

using Clock = std::chrono::steady_clock;
using test_support::BusyRename;

// Far above what storing a setting takes, far below a save's wait on a
// busy file (seconds).
constexpr auto kAtOnce = std::chrono::seconds(1);

class FolderSettingsTest : public InProcessTest {};

TEST_F(FolderSettingsTest, SetRecPathReturnsAtOnceAndTheLatestLandsOnceTheFileCanBeReplaced) {
    constexpr size_t kPages = 3;
    std::vector<std::unique_ptr<Control>> controls;
    std::vector<std::string> folders;
    for (size_t i = 0; i < kPages; ++i) {
        controls.push_back(NewControl());
        folders.push_back(home().root() + "/records " + std::to_string(i));
    }
    const std::string ini = home().settings_file("OlvPlayerV4.ini");
    std::string latest;
    {
        BusyRename busy(ini, BusyRename::kAlways);
        std::vector<Clock::duration> took(kPages);
        std::vector<std::thread> pages;
        for (size_t i = 0; i < kPages; ++i) {
            pages.emplace_back([&, i] {
                const Clock::time_point start = Clock::now();
                controls[i]->Put(olv::kDispRecPath, Text(folders[i]));
                took[i] = Clock::now() - start;
            });
        }
        for (std::thread& page : pages) {
            page.join();
        }
        for (size_t i = 0; i < kPages; ++i) {
            EXPECT_LT(took[i], kAtOnce) << "page " << i << " waited for a save";
        }
        const std::u16string shown = controls[0]->GetText(olv::kDispRecPath);
        latest.assign(shown.begin(), shown.end());
        EXPECT_NE(std::find(folders.begin(), folders.end(), latest), folders.end()) << latest;
        EXPECT_TRUE(PumpUntil([&] { return busy.refused() > 0; })) << "no save tried";
        EXPECT_NE(profile::ReadString(ini, "RECORD", "PATH"), latest);
    }
    EXPECT_TRUE(PumpUntil([&] { return profile::ReadString(ini, "RECORD", "PATH") == latest; }))
        << profile::ReadString(ini, "RECORD", "PATH").value_or("(none)");
}

}  // namespace
}  // namespace control_test
