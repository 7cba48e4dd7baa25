// A stream connection whose device trickles a byte now and then inside a
// message gathered beyond the receive buffer ends as a lost one, as a
// session's does: the bound lives in every connection's receive path. The
// window and the stall interval are shortened through their seams.
#include <gtest/gtest.h>

#include <string>

#include "netsdk/olvnetsdk.h"
#include "netsdk/session/net_app.h"
#include "tests/netsdk/stream_fixture.h"

namespace netsdk_test {
namespace {

using devicesim::Json;

constexpr uint32_t kStallMs = 2000;

class MessagePaceStreamTest : public StreamSimTest {};

TEST_F(MessagePaceStreamTest, ATrickleEndsThePreviewAsALostOne) {
    NETSDK::CNetApp::Instance().seams.message_stall_ms = kStallMs;
    NETSDK::CNetApp::Instance().seams.message_window_ms = kStallMs;
    SetStream(Json::Object({{"source", "h264_cif"}, {"start", "manual"}}));
    BlockSink sink;
    OLVNET_HANDLE preview = StartPreview(0, 0, &sink);
    // A receive buffer and more at once, then a byte every eighth of the
    // stall interval.
    const Json trickle = Json::Object(
        {{"mode", "dribble"}, {"chunk", 1}, {"pause_ms", kStallMs / 8}, {"lead", 70000}});
    Expect(sim().Call("set_knobs", Json::Object({{"scope", Json::Object({{"role", "preview"}})},
                                                 {"knobs", Json::Object({{"writer", trickle}})}})));
    const auto sent = sim().Call(
        "push",
        Json::Object(
            {{"role", "preview"}, {"command", 200}, {"payload", Json::Object({{"size", 70100}})}}));
    EXPECT_FALSE(sent.ok) << "the whole message went out";
    ASSERT_TRUE(events().WaitFor(NETEVENT_PREVIEW_DISCONNECTED, 1, 10 * kStallMs));
    EXPECT_EQ(OLVNET_ControlPreview(preview, 0, 1, 1), NETERR_NOT_CONNECTED);
    EXPECT_EQ(OLVNET_StopPreview(preview), 0);
    EXPECT_EQ(sink.Count(), 0u);
    EXPECT_EQ(OLVNET_ControlLogin(session_, 1), 0) << "the session goes on";
}

}  // namespace
}  // namespace netsdk_test
