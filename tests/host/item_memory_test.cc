// The real program's memory for items of whatever size a page asks: each
// item holds pixels of its whole size, so none is larger than the screen
// (in memory, a full-HD one). The figures are the program's own, from /proc.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/host/host_process.h"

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

}  // namespace
}  // namespace host_test
