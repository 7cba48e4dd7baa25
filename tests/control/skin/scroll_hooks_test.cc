// The control module installs the skinned scroll-bar functions at its start
// and puts the system's back at its end.
#include <gtest/gtest.h>

#include "control/resources/resources.h"
#include "control/session/control_module.h"
#include "control/skin/skin_scroll_bar.h"
#include "platform/ui/scroll_bars.h"
#include "tests/control/base/control_test_env.h"
#include "tests/platform/ui_test_util.h"

namespace {

namespace ui = platform::ui;

class ScrollHooksTest : public ui::UiTest {};

TEST_F(ScrollHooksTest, ModuleStartAndEndSwitchTheFunctions) {
    control_test::TempHome home;
    ui::RecordingWindow marked;
    MakeTop(marked, {0, 0, 216, 200}, ui::kWsPopup | ui::kWsVisible | ui::kWsVScroll);
    CSkinScrollBar skin;
    ASSERT_TRUE(skin.LoadSkin(kIdBitmapScrollSkin));
    ASSERT_EQ(SkinScrollBar_Attach(marked.handle(), skin.skin()), 1);

    ASSERT_TRUE(LoadControlModule(home.module_folder()));
    ui::SetScrollRange(marked.handle(), ui::kSbVert, 0, 50, false);
    ui::SetScrollPos(marked.handle(), ui::kSbVert, 80, false);  // the skin keeps it unlimited
    EXPECT_EQ(ui::GetScrollPos(marked.handle(), ui::kSbVert), 80);
    EXPECT_EQ(SkinScrollBarStateOf(marked.handle())->vertical.pos, 80);

    UnloadControlModule();
    ui::SetScrollPos(marked.handle(), ui::kSbVert, 7, false);  // now the system's function
    EXPECT_EQ(SkinScrollBarStateOf(marked.handle())->vertical.pos, 80);
    marked.Destroy();
}

}  // namespace
