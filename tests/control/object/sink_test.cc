// The stream sink and the messages of recording and snapshots, with the
// control built in: what the status bar's right half says, and a block that
// other consumers read too is never changed.
#include <gtest/gtest.h>

#include "control/object/olv_player_ctrl.h"
#include "control/panels/page_tip_wnd.h"
#include "platform/ui/windows.h"
#include "tests/control/object/in_process_fixture.h"

namespace control_test {
namespace {

namespace com = platform::com;
namespace ui = platform::ui;
using com::Variant;

Variant I4(int32_t value) {
    return Variant::FromI4(value);
}
Variant On(bool on) {
    return Variant::FromI1(on ? 1 : 0);
}

class SinkTest : public InProcessTest {
protected:
    void SetUp() override {
        InProcessTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        StreamFixture();
    }
    std::unique_ptr<Control> Previewing() {
        std::unique_ptr<Control> control = LoggedInControl();
        const std::u16string folder(home().root().begin(), home().root().end());
        control->Put(olv::kDispRecPath, Variant::FromBstr(com::Bstr(folder + u"/rec")));
        control->Put(olv::kDispSnapshotPath, Variant::FromBstr(com::Bstr(folder + u"/snap")));
        EXPECT_EQ(control->CallI4(olv::kDispStartPreview, {I4(0), I4(1)}), 0);
        EXPECT_TRUE(PumpUntil([&] { return ui::IsWindowVisible(control->Child(223)); }));
        return control;
    }
    static CPageTipWnd* TipOf(const Control& control) {
        return ObjectOf<CPageTipWnd>(ui::GetParent(control.Child(kIdOperationLabel)));
    }
};

TEST_F(SinkTest, RecordingAndSnapshotsSayWhatHappened) {
    std::unique_ptr<Control> control = Previewing();
    CPageTipWnd* tip = TipOf(*control);
    ASSERT_NE(tip, nullptr);
    const CPowerStatic& label = tip->operation_label();

    ASSERT_EQ(control->CallI4(olv::kDispEnableRecord, {On(true)}), 0);
    const std::string prefix = "Record Path:" + home().root() + "/rec/127.0.0.1_";
    EXPECT_EQ(label.text().rfind(prefix, 0), 0u) << label.text();
    EXPECT_EQ(label.text().substr(label.text().size() - 4), ".mp4");
    EXPECT_EQ(label.link_text(), "");
    EXPECT_EQ(label.link_mode, CPowerStatic::kPlainText);

    ASSERT_EQ(control->CallI4(olv::kDispEnableRecord, {On(false)}), 0);
    EXPECT_EQ(label.text(), "Record Success!");
    EXPECT_EQ(label.link_text(), "Open");
    EXPECT_EQ(label.link_mode, CPowerStatic::kNotifyParent);

    // Before a picture was decoded nothing can be captured.
    if (!PumpUntil([&] { return control->MediaText().rfind(" H.264", 0) == 0; })) {
        FAIL() << "no pictures";
    }
    // The file is written on a thread of its own, and then the bar says so.
    EXPECT_EQ(control->CallI4(olv::kDispSnapshot), 0);
    EXPECT_TRUE(PumpUntil([&] { return label.text() == "Snapshot Success!"; })) << label.text();
    EXPECT_EQ(label.link_text(), "Open");
    control->Call(olv::kDispStopPreview);
    control->Put(olv::kDispSnapshotPath,
                 Variant::FromBstr(com::Bstr(u"/proc/no such folder/for snapshots")));
    EXPECT_EQ(control->CallI4(olv::kDispSnapshot), 0);  // not reported to the caller
    EXPECT_TRUE(PumpUntil([&] { return label.text() == "Snapshot Failed!"; })) << label.text();
    EXPECT_EQ(label.link_text(), "");
}

// A block that goes to the .dat writer gets the current time; the session's
// buffer, which the next consumer reads, keeps its own.
TEST_F(SinkTest, TheDatBranchChangesACopyOnly) {
    std::unique_ptr<Control> control = Previewing();
    auto* sink = dynamic_cast<COlvPlayerV4Ctrl*>(&control->object());
    ASSERT_NE(sink, nullptr);
    ASSERT_EQ(control->CallI4(olv::kDispEnableRecord, {On(true)}), 0);
    std::vector<uint8_t> block(28 + 16, 0x11);
    block[0] = 0x7a;
    block[1] = 0x72;
    block[2] = 1;
    block[24] = 16;
    block[25] = block[26] = block[27] = 0;
    const std::vector<uint8_t> original = block;
    EXPECT_EQ(sink->OnStreamData(0, 1, block.data(), int(block.size()), 0, 1), 0);
    EXPECT_EQ(block, original);
    EXPECT_EQ(sink->OnStreamData(0, 2, block.data(), int(block.size()), 0, 0), 1);
    EXPECT_EQ(sink->OnStreamData(1, 1, block.data(), int(block.size()), 0, 0), 2);
    EXPECT_EQ(sink->OnStreamData(0, 1, nullptr, 0, 0, 0), 2);
    EXPECT_EQ(sink->OnStreamData(0, 1, block.data(), 27, 0, 0), 2);
    ASSERT_EQ(control->CallI4(olv::kDispEnableRecord, {On(false)}), 0);
}

}  // namespace
}  // namespace control_test
