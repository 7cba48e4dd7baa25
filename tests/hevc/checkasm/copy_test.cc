// Plane copies (slots 255-258) and picture border extension (259-260).
#include "tests/hevc/checkasm/checkasm.h"

namespace h265d::checkasm {
namespace {

template <typename P>
void check_copy(H265D_PlaneCopyFn<P>* plain_fn, H265D_PlaneCopyFn<P>* form, std::mt19937& rng) {
    for (int trial = 0; trial < count(); trial++) {
        // Widths of 1 to 90 include many that are no multiple of a vector's size, so the ends of
        // rows are exercised too.
        const int w = 1 + static_cast<int>(rng() % 90), h = 1 + static_cast<int>(rng() % 12);
        Canvas<P> src(w, h, rng, sizeof(P) == 1 ? 255 : 1023);
        // got starts as a copy of want, random border included. A sample that neither kernel
        // writes stays equal, so a difference outside the block shows a stray write.
        Canvas<P> want(w, h, rng, sizeof(P) == 1 ? 255 : 1023), got = want;
        plain_fn(want.block(), want.stride, src.block(), src.stride, w, h);
        form(got.block(), got.stride, src.block(), src.stride, w, h);
        ASSERT_TRUE(same_canvas(want, got));
    }
}

template <typename P>
void check_border(H265D_BorderFn<P>* plain_fn, H265D_BorderFn<P>* form, std::mt19937& rng) {
    for (int trial = 0; trial < count(); trial++) {
        const int w = 1 + static_cast<int>(rng() % 70), h = 1 + static_cast<int>(rng() % 20);
        // Padding runs from 0 to 39 columns and 0 to 8 rows, so no padding on one side or both is
        // covered too.
        const int px = static_cast<int>(rng() % 40), py = static_cast<int>(rng() % 9);
        // The padded plane is the canvas's block, the plane inside it.
        Canvas<P> want(w + 2 * px, h + 2 * py, rng, sizeof(P) == 1 ? 255 : 1023), got = want;
        // Skips py rows and px columns to reach the plane's first sample. A plane 10 wide with px
        // 3 sits in a block 16 wide, from column 3 to 12, and the kernel fills the columns on
        // either side.
        plain_fn(want.block() + py * want.stride + px, want.stride, w, h, px, py);
        form(got.block() + py * got.stride + px, got.stride, w, h, px, py);
        ASSERT_TRUE(same_canvas(want, got))
            << "plane " << w << "x" << h << " pad " << px << "x" << py;
    }
}

// Slots 255 and 256 are stCopy, 257 and 258 stCopyLeft; in each pair the odd slot is the 8-bit
// form and the even one the 16-bit form. The number checked is ignored, so the test passes when no
// level changes these slots.
TEST(HevcCheckasm, PlaneCopy) {
    for_each_changed(255, 258, [](const Level&, const H265D_KernelTable& t, int slot) {
        std::mt19937 rng = rng_for(slot);
        const auto& group = slot < 257 ? t.stCopy : t.stCopyLeft;
        const auto& base = slot < 257 ? plain().stCopy : plain().stCopyLeft;
        if (slot % 2 == 1) {
            check_copy<uint8_t>(base.a8[0], group.a8[0], rng);
        } else {
            check_copy<uint16_t>(base.a16[0], group.a16[0], rng);
        }
    });
}

TEST(HevcCheckasm, BorderExtension) {
    const int checked =
        for_each_changed(259, 260, [](const Level&, const H265D_KernelTable& t, int slot) {
            std::mt19937 rng = rng_for(slot);
            if (slot == 259) {
                check_border<uint8_t>(plain().stBorder.a8[0], t.stBorder.a8[0], rng);
            } else {
                check_border<uint16_t>(plain().stBorder.a16[0], t.stBorder.a16[0], rng);
            }
        });
    // Every x86-64 processor has SSE2, which has border forms.
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace h265d::checkasm
