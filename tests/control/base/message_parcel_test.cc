// Parcels: a record posted with a window message reaches the window intact
// even when the sender's copy changes, once only, and is dropped (not leaked)
// when the post fails or the window goes before taking it.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "control/base/control_messages.h"
#include "control/base/message_parcel.h"
#include "tests/platform/ui_test_util.h"

namespace {

using platform::ui::RecordingWindow;

struct Progress {
    int status;
    uint32_t percent;
};

class MessageParcelTest : public platform::ui::UiTest {};

TEST_F(MessageParcelTest, ARecordPostedFromAnotherThreadArrivesOnceAndIntact) {
    RecordingWindow w;
    MakeTop(w, {0, 0, 40, 40});
    std::vector<Progress> taken;
    w.handler = [&](uint32_t message, uintptr_t, intptr_t lparam) -> std::optional<intptr_t> {
        if (message == WM_SESSION_EVENT) {
            auto record = TakeParcel<Progress>(lparam);
            EXPECT_TRUE(record.has_value());
            if (record) {
                taken.push_back(*record);
            }
            EXPECT_FALSE(TakeParcel<Progress>(lparam).has_value());  // once
            return 0;
        }
        return std::nullopt;
    };
    std::thread sender([&] {
        Progress p{2, 0};
        for (uint32_t i = 1; i <= 3; ++i) {
            p.percent = i * 30;  // the sender's copy changes before the window reads it
            EXPECT_TRUE(PostParcel(w.handle(), WM_SESSION_EVENT, 21, p));
        }
    });
    sender.join();
    platform::ui::PumpPendingMessages();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].percent, 30u);
    EXPECT_EQ(taken[2].percent, 90u);
    ASSERT_EQ(w.Count(WM_SESSION_EVENT), 3);
    EXPECT_NE(w.Received(WM_SESSION_EVENT)[0].lparam, 0);
}

TEST_F(MessageParcelTest, FailedPostsAndWindowsThatWentDropTheirParcels) {
    RecordingWindow gone;
    MakeTop(gone, {0, 0, 40, 40});
    const platform::ui::WindowHandle handle = gone.handle();
    ASSERT_TRUE(PostParcel(handle, WM_OSD_CHANGED, 0, std::string(4096, 'x')));
    gone.Destroy();  // before its queue was pumped
    EXPECT_FALSE(PostParcel(handle, WM_OSD_CHANGED, 0, std::string("late")));
    // Parking the next parcel sweeps the first one away: no earlier ticket is left.
    RecordingWindow live;
    MakeTop(live, {0, 0, 40, 40});
    intptr_t live_ticket = 0;
    live.handler = [&](uint32_t message, uintptr_t, intptr_t lparam) -> std::optional<intptr_t> {
        if (message == WM_OSD_CHANGED) {
            live_ticket = lparam;
            EXPECT_FALSE(TakeParcel<int>(lparam).has_value());  // another type: nothing
        }
        return std::nullopt;
    };
    ASSERT_TRUE(PostParcel(live.handle(), WM_OSD_CHANGED, 0, std::string("osd")));
    platform::ui::PumpPendingMessages();
    EXPECT_NE(live_ticket, 0);
    for (intptr_t t = 1; t < live_ticket; ++t) {
        EXPECT_FALSE(TakeParcel<std::string>(t).has_value()) << t;
    }
}

}  // namespace
