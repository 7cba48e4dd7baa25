// The record bar on its own, headless: marks drawn in their colours, drag
// selection over records and gaps, shift-click removal, dragging over a
// selected piece, the play range and the next mark, hover notices and the
// tooltip's time, and the points it sends to its page.
#include <gtest/gtest.h>

#include "control/base/epoch_time.h"
#include "control/panels/record_info_slider.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/draw_context.h"
#include "tests/platform/ui_test_util.h"

namespace {

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using platform::Point;
using platform::display::MouseButton;

const uint32_t kMidnight = EpochSeconds(2026, 1, 5, 0, 0, 0);
constexpr int32_t kWidth = 720;  // 120 seconds a pixel over one day

uint32_t At(int hour, int minute, int second = 0) {
    return kMidnight + uint32_t(hour * 3600 + minute * 60 + second);
}

class RecordBarTest : public ui::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        line_.begin = kMidnight;
        line_.end = kMidnight + 86400;
        line_.client_width = kWidth;
        line_.SetTimeLineWidth(kWidth);
        MakeTop(page_, {100, 100, 100 + kWidth, 160});
        page_.handler = [this](uint32_t message, uintptr_t,
                               intptr_t lparam) -> std::optional<intptr_t> {
            if (message >= WM_REC_LBUTTONUP && message <= WM_REC_RBUTTONUP) {
                points_.push_back(*reinterpret_cast<const Point*>(lparam));
            }
            return std::nullopt;
        };
        bar_ = std::make_unique<CRecordInfoSlider>(&line_);
        ASSERT_TRUE(bar_->Create(ui::kWsVisible, {0, 0, kWidth, 18}, page_.handle(), kIdRecordBar));
        bar_->SetupToolTip();
        bar_->AddMark(At(1, 0), At(3, 0), CMark::kRecord);         // pixels 30 to 90
        bar_->AddMark(At(5, 0), At(6, 0), CMark::kRecord);         // 150 to 180
        bar_->AddMark(At(10, 0), At(11, 0), CMark::kOtherRecord);  // 300 to 330
    }
    void TearDown() override {
        bar_.reset();
        page_.Destroy();
        UiTest::TearDown();
    }
    Point Screen(int32_t x) { return {100 + x, 109}; }
    void Press(int32_t x, bool down) {
        ui::InjectMouseButton(Screen(x), MouseButton::kLeft, down);
        ui::PumpPendingMessages();
    }
    void Drag(int32_t from, int32_t to) {
        AdvanceMs(ui::kDoubleClickMs + 50);  // a press, not a double click
        Press(from, true);
        ui::InjectMouseMove(Screen((from + to) / 2));
        ui::InjectMouseMove(Screen(to));
        Press(to, false);
    }
    std::vector<std::pair<uint32_t, uint32_t>> Selection() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const CMark& m : bar_->selection()) {
            EXPECT_EQ(m.kind, CMark::kSelected);
            out.emplace_back(m.begin, m.end);
        }
        return out;
    }
    uint32_t Pixel(int32_t x, int32_t y) {
        std::shared_ptr<gdi::Bitmap> bitmap = gdi::Bitmap::Create({kWidth, 18});
        gdi::DrawContext dc(bitmap->surface());
        bar_->Paint(dc, {0, 0, kWidth, 18});
        return bitmap->surface().PixelAt({x, y}) & 0xFFFFFF;
    }

    TimeLineState line_;
    ui::RecordingWindow page_;
    std::unique_ptr<CRecordInfoSlider> bar_;
    std::vector<Point> points_;
};

TEST_F(RecordBarTest, MarksAreDrawnInTheirColoursAndOnePixelAtLeast) {
    constexpr uint32_t kBackground = 0x63666D, kKind0 = 0x76C8FF, kKind1 = 0xF4213F,
                       kSelection = 0x2E97E1, kFrame = 0x4E515A;
    EXPECT_EQ(Pixel(10, 8), kBackground);
    EXPECT_EQ(Pixel(10, 1), kFrame);
    EXPECT_EQ(Pixel(60, 8), kKind0);
    EXPECT_EQ(Pixel(315, 8), kKind1);
    EXPECT_EQ(Pixel(200, 8), kBackground);
    bar_->AddMark(At(20, 0, 10), At(20, 0, 50), CMark::kRecord);  // within pixel 600
    EXPECT_EQ(Pixel(600, 8), kKind0);
    EXPECT_EQ(Pixel(601, 8), kBackground);
    Drag(40, 50);
    EXPECT_EQ(Pixel(45, 8), kSelection);
    EXPECT_EQ(Pixel(55, 8), kKind0);
}

TEST_F(RecordBarTest, DraggingSelectsOnlyTheRecordedPartsOfTheSpan) {
    Drag(20, 170);  // 00:40 to 05:40 over a record, a gap and part of another
    EXPECT_EQ(Selection(), (std::vector<std::pair<uint32_t, uint32_t>>{{At(1, 0), At(3, 0)},
                                                                       {At(5, 0), At(5, 40)}}));
    EXPECT_FALSE(bar_->selecting());
    EXPECT_TRUE(bar_->drag_selection().empty());
    // A drag of two pixels or less selects nothing more.
    Drag(60, 62);
    EXPECT_EQ(Selection().size(), 2u);
    EXPECT_FALSE(bar_->dragged());
    // Shift-click inside a selected piece removes that piece only.
    AdvanceMs(ui::kDoubleClickMs + 50);
    ui::InjectKey(ui::kVkShift, true);
    Press(60, true);
    Press(60, false);
    ui::InjectKey(ui::kVkShift, false);
    EXPECT_EQ(Selection(), (std::vector<std::pair<uint32_t, uint32_t>>{{At(5, 0), At(5, 40)}}));
    // Dragging across a selected piece removes it; the new drag selects again.
    Drag(100, 220);  // over pixel 160, inside the selected piece
    EXPECT_EQ(Selection(), (std::vector<std::pair<uint32_t, uint32_t>>{{At(5, 0), At(6, 0)}}));
}

TEST_F(RecordBarTest, PlayRangeAndNextMark) {
    struct Case {
        uint32_t begin;
        uint32_t end;
        uint32_t out_begin;
        uint32_t out_end;
    } cases[] = {
        {UINT32_MAX, UINT32_MAX, At(1, 0), At(11, 0)},  // the bar's whole range
        {At(0, 30), At(23, 0), At(1, 0), At(23, 0)},    // before the first record
        {At(2, 0), At(12, 0), At(2, 0), At(12, 0)},     // inside one
        {At(4, 0), At(4, 30), At(5, 0), At(11, 0)},     // in a gap: the next record
        {At(12, 0), At(12, 0), At(12, 0), At(12, 0)},   // after the last
    };
    for (const Case& c : cases) {
        uint32_t b = c.begin;
        uint32_t e = c.end;
        bar_->GetPlayRange(&b, &e);
        EXPECT_EQ(b, c.out_begin);
        EXPECT_EQ(e, c.out_end);
    }
    uint32_t next = 0;
    EXPECT_FALSE(bar_->FindNextMark(&next));  // no cursor yet
    bar_->SetPlayCursor(At(3, 30));
    EXPECT_TRUE(ui::IsWindowVisible(bar_->play_cursor()));
    EXPECT_EQ(ui::GetWindowRect(bar_->play_cursor()).left, 100 + 105);
    ASSERT_TRUE(bar_->FindNextMark(&next));
    EXPECT_EQ(next, At(5, 0));
    bar_->SetPlayCursor(At(10, 30));
    EXPECT_FALSE(bar_->FindNextMark(&next));
    bar_->UpdateLastRecordEnd();
    EXPECT_EQ(line_.last_record_end, At(11, 0));
    bar_->ClearMarks();
    uint32_t b = 5, e = 6;
    bar_->GetPlayRange(&b, &e);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(e, 0u);
}

TEST_F(RecordBarTest, HoverNoticesTooltipAndPointsInScreenPixels) {
    ui::InjectMouseMove(Screen(60));
    ui::PumpPendingMessages();
    EXPECT_EQ(bar_->tooltip_text(), "2026-01-05\r\n 02:00:00");
    AdvanceMs(20);
    ui::PumpPendingMessages();
    EXPECT_EQ(page_.Count(WM_REC_HOVER), 1);
    ui::InjectMouseMove(Screen(200));
    ui::PumpPendingMessages();
    AdvanceMs(20);
    ui::PumpPendingMessages();
    EXPECT_EQ(page_.Count(WM_REC_HOVER), 1);
    EXPECT_GE(page_.Count(WM_REC_LEAVE), 1);  // resting on no record
    EXPECT_EQ(bar_->tooltip_text(), "2026-01-05\r\n 06:40:00");
    // Near the top edge, outside the tip's rectangle: no time.
    ui::InjectMouseMove({100 + 250, 101});
    ui::PumpPendingMessages();
    EXPECT_EQ(bar_->tooltip_text(), "");

    points_.clear();
    AdvanceMs(ui::kDoubleClickMs + 50);
    Press(70, true);
    Press(70, false);
    Press(70, true);  // the second press is a double click
    Press(70, false);
    EXPECT_EQ(page_.Sequence({WM_REC_LBUTTONDOWN, WM_REC_LBUTTONUP, WM_REC_LBUTTONDBLCLK}),
              (std::vector<uint32_t>{WM_REC_LBUTTONDOWN, WM_REC_LBUTTONUP, WM_REC_LBUTTONDBLCLK,
                                     WM_REC_LBUTTONUP}));
    ASSERT_FALSE(points_.empty());
    EXPECT_EQ(points_.front(), Screen(70));
}

}  // namespace
