// The real program's memory for items of whatever size a page asks: each
// item holds pixels of its whole size, so none is larger than the screen
// (in memory, a full-HD one), and all of them together no more than 16
// screens. The figures are the program's own, from /proc.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/host/host_process.h"
#include "tests/platform/display_xvfb.h"

namespace host_test {
namespace {

// A full-HD item holds 8 MB of pixels, a handful of them some 50 MB; one
// item of the sizes asked for here took a gigabyte.
constexpr long kBoundKb = 192 * 1024;

struct Sizes {
    const char* name;
    std::vector<std::string> commands;
};

void PrintTo(const Sizes& sizes, std::ostream* out) {
    *out << sizes.name;
}

class ItemMemoryTest : public HostProcessTest, public ::testing::WithParamInterface<Sizes> {};

// Three items, the newest resized: the program still answers, and its
// resident memory grows by a few screenfuls at most.
TEST_P(ItemMemoryTest, ItemsHoldAScreenfulAtMost) {
    KeepSanitizerQuarantineSmall();
    PlaceControlBesideProgram();
    ASSERT_TRUE(StartHost());
    Page page(Url("ws", ""));
    ASSERT_TRUE(page.Open());
    // The control's libraries and a first item before the figure is taken.
    ASSERT_TRUE(page.Batch({"<Create x='0' y='0' width='352' height='288' />"}));
    ASSERT_TRUE(WaitIdle(host_->pid()));
    const long before = StatusFigure(host_->pid(), "VmRSS");
    for (const std::string& command : GetParam().commands) {
        ASSERT_TRUE(page.Batch({command})) << command << "\n" << host_->output();
    }
    ASSERT_TRUE(WaitIdle(host_->pid()));
    const long after = StatusFigure(host_->pid(), "VmRSS");
    EXPECT_LT(after - before, kBoundKb) << before << " kB before, " << after << " kB after";
}

INSTANTIATE_TEST_SUITE_P(
    Asked, ItemMemoryTest,
    ::testing::Values(
        Sizes{"SixteenThousand",
              {"<Create x='0' y='0' width='16000' height='16000' />",
               "<Create x='100' y='100' width='16000' height='16000' />",
               "<Create x='-100' y='-100' width='16000' height='16000' />",
               "<ResizePreview x='0' y='0' width='16000' height='16000' />"}},
        Sizes{"LargestNumbers",
              {"<Create x='0' y='0' width='2147483647' height='2147483647' />",
               "<Create x='-2147483648' y='-2147483648' width='2147483647' "
               "height='2147483647' />",
               "<Create x='2147483647' y='2147483647' width='-2147483648' "
               "height='-2147483648' />",
               "<ResizePreview x='-2147483648' y='-2147483648' width='2147483647' "
               "height='2147483647' th='2147483647' />",
               "<ResizePreview x='-100' y='-100' width='2147483647' height='2147483647' />"}}),
    [](const ::testing::TestParamInfo<Sizes>& info) { return std::string(info.param.name); });

// Four pages, one after another, each ask for eight items larger than the
// screen: their items together hold 16 screens of pixels, and what would
// take more is refused with a reply that says so. Ordinary items still fit.
// The screen is the program's in memory (full HD) or an X server's.
struct Screen {
    const char* name;
    platform::Size x_server;  // empty: the program in memory
};

void PrintTo(const Screen& screen, std::ostream* out) {
    *out << screen.name;
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer's shadow of what the program writes is four times its
// size: 16 screens of 3840 x 2160 took 2.6 GB, an item some 1.3 MB.
constexpr long kScreenPercent = 600;
constexpr long kItemKb = 2048;
#else
// AddressSanitizer's shadow is an eighth; an item took some 300 kB.
constexpr long kScreenPercent = 125;
constexpr long kItemKb = 1024;
#endif

class ItemPixelsTest : public HostProcessTest, public ::testing::WithParamInterface<Screen> {
public:
    static constexpr int kScreenfuls = 16;

protected:
    void SetUp() override {
        HostProcessTest::SetUp();
        if (GetParam().x_server.IsEmpty()) {
            return;
        }
        if (!platform::display::XvfbSession::Available()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        xvfb_ = std::make_unique<platform::display::XvfbSession>(GetParam().x_server);
        ASSERT_TRUE(xvfb_->ok());
        screen_ = GetParam().x_server;
        extra_environment_ = {"DISPLAY=" + xvfb_->display_name(), "LUMO_DISPLAY=x11"};
    }

    std::string Quarter(int column, int row) const {
        const int width = screen_.width / 2;
        const int height = screen_.height / 2;
        return "<Create x='" + std::to_string(column * width) + "' y='" +
               std::to_string(row * height) + "' width='" + std::to_string(width) + "' height='" +
               std::to_string(height) + "' />";
    }

    // Starts the program with `count` pages open and the control's libraries
    // loaded (an item made and closed), then sends each page its commands,
    // page after page. The texts the pages received, the program's growth
    // held under its bound after each page.
    std::vector<std::string> Fill(size_t count, const std::vector<std::string>& commands) {
        KeepSanitizerQuarantineSmall();
        PlaceControlBesideProgram();
        std::vector<std::string> received;
        if (!StartHost()) {
            ADD_FAILURE() << "the program did not start";
            return received;
        }
        std::vector<std::unique_ptr<Page>> pages;
        for (size_t i = 0; i < count; ++i) {
            pages.push_back(std::make_unique<Page>(Url("ws", "")));
            if (!pages.back()->Open()) {
                ADD_FAILURE() << "page " << i << " did not open";
                return received;
            }
        }
        if (!pages[0]->Batch({"<Create x='0' y='0' width='0' height='0' />", "<Destroy />"}) ||
            !WaitIdle(host_->pid())) {
            ADD_FAILURE() << "no first item\n" << host_->output();
            return received;
        }
        const long creates =
            std::count_if(commands.begin(), commands.end(),
                          [](const std::string& c) { return c.starts_with("<Create"); });
        const long before = StatusFigure(host_->pid(), "VmRSS");
        for (size_t i = 0; i < pages.size(); ++i) {
            if (!Send(*pages[i], commands, &received) || !WaitIdle(host_->pid())) {
                ADD_FAILURE() << "page " << i << " was not answered\n" << host_->output();
                return received;
            }
            const long grown = StatusFigure(host_->pid(), "VmRSS") - before;
            const long bound = BoundKb(long(i + 1) * creates);
            if (grown >= bound) {
                ADD_FAILURE() << "after page " << i << " the program grew by " << grown
                              << " kB, more than " << bound << " kB (" << grown / ScreenfulKb()
                              << " screenfuls of " << ScreenfulKb() << " kB)";
                return received;
            }
        }
        return received;
    }

    // The commands one at a time, each answered before the next: an item
    // made answers nothing, and a loaded machine may take longer than a
    // reply's guard for a page's worth of full-screen items.
    static bool Send(Page& page, const std::vector<std::string>& commands,
                     std::vector<std::string>* received) {
        for (const std::string& command : commands) {
            const std::optional<std::vector<std::string>> texts = page.Batch({command});
            if (!texts) {
                return false;
            }
            received->insert(received->end(), texts->begin(), texts->end());
        }
        return true;
    }

    // Four bytes a pixel.
    long ScreenfulKb() const { return long(screen_.width) * screen_.height * 4 / 1024; }
    // The screens items may hold with the sanitizer's shadow of them, and an
    // item's control and windows for each item asked for. One page's 64
    // items of a whole screen took 69 screens and more.
    long BoundKb(long items) const {
        return kScreenfuls * ScreenfulKb() * kScreenPercent / 100 + items * kItemKb;
    }

    static std::string Refusal(const char* command) {
        return std::string("<") + command + " error='the program may hold " +
               std::to_string(kScreenfuls) + " screenfuls of items' />";
    }

    std::unique_ptr<platform::display::XvfbSession> xvfb_;
    platform::Size screen_{1920, 1080};
};

// Half the screenfuls a page: the first two pages fill what the items may
// hold, the last two are refused throughout.
constexpr int kPages = 4;
constexpr int kItemsAPage = ItemPixelsTest::kScreenfuls / 2;

TEST_P(ItemPixelsTest, ItemsCreatedLargerThanTheScreenHold16ScreensTogether) {
    const std::vector<std::string> received =
        Fill(kPages, std::vector<std::string>(
                         kItemsAPage, "<Create x='0' y='0' width='16000' height='16000' />"));
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(received,
              std::vector<std::string>(kPages * kItemsAPage - kScreenfuls, Refusal("Create")));
}

TEST_P(ItemPixelsTest, ItemsResizedLargerThanTheScreenHold16ScreensTogether) {
    std::vector<std::string> commands;
    for (int i = 0; i < kItemsAPage; ++i) {
        commands.push_back("<Create x='0' y='0' width='0' height='0' />");
        commands.push_back("<ResizePreview x='0' y='0' width='16000' height='16000' />");
    }
    const std::vector<std::string> received = Fill(kPages, commands);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(received, std::vector<std::string>(kPages * kItemsAPage - kScreenfuls,
                                                 Refusal("ResizePreview")));
}

// 16 quarter-screen items, four on each quarter of the screen, and three
// full-screen ones.
TEST_P(ItemPixelsTest, AWallOfItemsAndAFewFullScreenOnesFit) {
    std::vector<std::string> commands;
    for (int i = 0; i < 16; ++i) {
        commands.push_back(Quarter(i % 2, i / 2 % 2));
    }
    commands.insert(commands.end(), 3, "<Create x='0' y='0' width='16000' height='16000' />");
    EXPECT_EQ(Fill(1, commands), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Screens, ItemPixelsTest,
                         ::testing::Values(Screen{"InMemory", {}},
                                           Screen{"XServer3840x2160", {3840, 2160}}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace host_test
