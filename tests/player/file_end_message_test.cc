// The message a played file posts at its end: its wParam and lParam from the
// plain and the alternative setting (the alternative lParam counts while the
// plain one is 0), set before or after the file is opened, and none without a
// window. The end-of-file callback comes after the message, so the message is
// in the window's queue once the callback has run.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/windows.h"
#include "player/api/file_player_facade.h"
#include "tests/player/engine_fixtures.h"

namespace {

namespace ui = platform::ui;

// Marks the messages these tests look for; postedEnds drops whatever else arrives in the queue.
constexpr uint32_t kEndMessage = 0x8000 + 77;

// The plain setting has no wParam of its own; a message sent from it alone carries 0 there, so
// Plain{5} arrives as {0, 5}.
struct Plain {
    intptr_t lParam;
};
struct Alternative {
    uintptr_t wParam;
    intptr_t lParamEx;
};

// An empty plain or alternative means that its setter is not called at all, which differs from
// Plain{0}, a call with the value 0. An empty posted means that no message may arrive.
struct EndCase {
    const char* name;
    bool beforeOpen;
    std::optional<Plain> plain;
    std::optional<Alternative> alternative;
    bool window;
    std::optional<std::pair<uintptr_t, intptr_t>> posted;  // wParam, lParam
};

// Found by GoogleTest through argument-dependent lookup, so that reports show the case's name
// instead of the raw bytes of the struct.
void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.name;
}

// The first five pictures of the fixture as a recording of the own format.
std::string recording() {
    const std::vector<player_test::AccessUnit> units = player_test::SplitAccessUnits(
        player_test::ReadFile(player_test::FixturePath("video.h264")), false);
    std::string bytes;
    // Frame numbers count from 1 and times start at 1,000,000, so the fifth picture has number 5
    // and time 1,160,000. The fixture must hold at least five pictures, as the index is not
    // checked.
    for (uint32_t i = 0; i < 5; ++i) {
        bytes += player_test::OwnFormatBytes({i + 1, 1'000'000 + uint64_t{i} * 40'000, 1, 1,
                                              units[i].key ? 1 : 2, 25, units[i].bytes});
    }
    return bytes;
}

// Lets the test wait for the end-of-file callback. The flag is written and read under the lock, so
// a callback that runs before wait() is called still counts.
class Ended {
public:
    static void onEnd(void* owner, void*) {
        Ended& ended = *static_cast<Ended*>(owner);
        std::lock_guard<std::mutex> hold(ended.lock_);
        ended.ended_ = true;
        ended.changed_.notify_all();
    }
    // Gives false after 30 seconds without the callback, so playback that never ends fails the
    // test instead of hanging it.
    bool wait() {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(30), [&] { return ended_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool ended_ = false;
};

class FileEndMessage : public testing::TestWithParam<EndCase> {
protected:
    // The window is created on the test's own thread because posted messages go to the queue of
    // the thread that owns the window, and postedEnds reads that same queue.
    void SetUp() override {
        ui::CreateParams params;
        params.class_name = "Static";
        params.style = ui::kWsPopup;
        params.rect = {0, 0, 64, 64};
        window_ = ui::CreateWindow(params);
        ASSERT_NE(window_, ui::kNoWindow);
        player_test::WriteFile(path_, recording());
    }
    void TearDown() override { ui::DestroyWindow(window_); }

    // Without a window both setters still run, with a null target and otherwise unchanged values,
    // so the target is all that differs.
    void apply(FilePlayerFacade& facade, const EndCase& c) {
        void* target = c.window ? reinterpret_cast<void*>(ui::ToParam(window_)) : nullptr;
        if (c.plain) {
            facade.setFileEndMessage(target, kEndMessage, c.plain->lParam);
        }
        if (c.alternative) {
            facade.setFileEndMessageEx(target, kEndMessage, c.alternative->wParam,
                                       c.alternative->lParamEx);
        }
    }

    // The end messages waiting in this thread's queue.
    std::vector<ui::Message> postedEnds() {
        std::vector<ui::Message> found;
        ui::Message message;
        // Reads until the queue is empty, so a second end message would be found as well.
        while (ui::PeekMessage(&message)) {
            if (message.message == kEndMessage) {
                found.push_back(message);
            }
        }
        return found;
    }

    player_test::TempDir dir_;
    // Must stay below dir_: members are initialized in order of declaration, and this one needs
    // the directory.
    const std::string path_ = dir_.file("five.dat");
    ui::WindowHandle window_ = ui::kNoWindow;
};

TEST_P(FileEndMessage, CarriesItsParameters) {
    const EndCase& c = GetParam();
    // Declared before the facade and therefore destroyed after it, so the pointer given to the
    // callback stays valid for the facade's whole life.
    Ended ended;
    FilePlayerFacade facade;
    facade.setFileEndCallback({&ended, Ended::onEnd, nullptr});
    if (c.beforeOpen) {
        apply(facade, c);
    }
    ASSERT_EQ(facade.open(path_.c_str()), 0);
    if (!c.beforeOpen) {
        apply(facade, c);
    }
    ASSERT_EQ(facade.play(), 0);
    ASSERT_TRUE(ended.wait());
    const std::vector<ui::Message> posted = postedEnds();
    if (!c.posted) {
        EXPECT_TRUE(posted.empty());
        return;
    }
    // Exactly one: a message posted once for each setting would fail here.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].window, window_);
    EXPECT_EQ(posted[0].wparam, c.posted->first);
    EXPECT_EQ(posted[0].lparam, c.posted->second);
}

// The alternative wParam counts even where the plain lParam wins: Plain{5} with Alternative{3, 7}
// arrives as {3, 5}.
INSTANTIATE_TEST_SUITE_P(
    Settings, FileEndMessage,
    testing::Values(
        EndCase{"plain", false, Plain{5}, std::nullopt, true, {{0, 5}}},
        EndCase{"plain_zero", false, Plain{0}, std::nullopt, true, {{0, 0}}},
        EndCase{
            "alternative_when_plain_is_zero", false, Plain{0}, Alternative{3, 7}, true, {{3, 7}}},
        EndCase{"plain_over_alternative", false, Plain{5}, Alternative{3, 7}, true, {{3, 5}}},
        EndCase{"alternative_only", false, std::nullopt, Alternative{0, 7}, true, {{0, 7}}},
        EndCase{"alternative_before_open", true, Plain{0}, Alternative{3, 7}, true, {{3, 7}}},
        EndCase{"no_window", false, Plain{5}, Alternative{3, 7}, false, std::nullopt}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
