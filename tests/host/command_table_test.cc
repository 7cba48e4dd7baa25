// Every command of the protocol against a real control logged in to the
// simulator: the control calls it makes (DISPID and arguments), its reply
// and its result. Members the control does not offer yet (they answer "not
// implemented") must still be called as the row says; the command then
// fails (-2) without a reply.
#include <fnmatch.h>

#include "platform/com/result.h"
#include "tests/host/command_rows.h"
#include "tests/host/host_fixture.h"

namespace host_test {

const std::vector<Row> kCommandRows = {
    {"<GetPlayVersion />", {}, 0, "<GetPlayVersion info='RIMOX.RimoxCtrl.2524' />"},
    {"<SetOsdCallBack />", {}, 0, ""},
    {"<StartPreview ch='0' stream='0' />", {"12 method (0, 1)"}, 0, ""},
    {"<SwitchStream channel='0' stream='0' />", {"16 method (0, 1)"}, 0, ""},
    {"<EnableAudio enable='1' />", {"14 method (i1 1)"}, kControlsAnswer, ""},
    {"<EnableAudio enable='0' />", {"14 method (i1 0)"}, kControlsAnswer, ""},
    {"<EnableTalk />", {"18 method (i1 0)"}, kControlsAnswer, ""},
    {"<EnableRecord enable='0' />", {"17 method (i1 0)"}, kControlsAnswer, ""},
    {"<EnablePtz3D enable='7' />", {"29 method (i1 1)"}, 0, ""},
    {"<EnablePtz3D enable='0' />", {"29 method (i1 0)"}, 0, ""},
    {"<PTZControl cmd='2' chn='3' data1='5' data2='6' data3='7' data4='8' />",
     {"23 method (2, 3, 5, 6, 7, 8)"},
     0,
     ""},
    {"<PTZControl cmd='2' chn='65539' />", {"23 method (2, 3, 0, 0, 0, 0)"}, 0, ""},
    {"<Snapshot />", {"15 method ()"}, kControlsAnswer, ""},
    {"<SetIdentity identity='' />", {}, -2, ""},
    {"<SetIdentity identity='MDphZG1pbjoxMjM0NTY=' />", {"3 put ('MDphZG1pbjoxMjM0NTY=')"}, 0, ""},
    {"<SetPictureFormat format='1' />", {"6 put (1)"}, 0, ""},
    {"<GetPictureFormat />", {"6 get ()"}, 0, "<GetPictureFormat format='1' />"},
    {"<SetPictureFormat />", {"6 put (0)"}, 0, ""},
    {"<GetPictureFormat />", {"6 get ()"}, 0, "<GetPictureFormat format='0' />"},
    {"<SetStreamMode format='1' />", {"5 put (1)"}, 0, ""},
    {"<SetRecPath />", {}, -3, ""},
    {"<SetSnapshotPath path='' />", {}, -3, ""},
    {"<GetSelectPath />", {"41 method ()"}, 0, "<GetSelectPath path='' />"},
    {"<GetSelectFile filter='All|*.*' />",
     {"36 method ('All|*.*')"},
     0,
     "<GetSelectFile path='' />"},
    {"<UpdateFile installpath='/x' />", {}, -3, ""},
    {"<UpdateFile localpath='/a' />", {}, -4, ""},
    {"<UpdateFile localpath='/nonexistent/a.bin' installpath='/x' />",
     {"40 method ('/nonexistent/a.bin', '/x')"},
     kControlsAnswer,
     ""},
    {"<UpdateSys />", {}, -3, ""},
    {"<SetMDRegion region='ff00' />", {"19 method ('ff00')"}, 0, ""},
    {"<GetMDRegion />", {"20 method ()"}, 0, "<GetMDRegion region='*' />"},
    {"<SetMDInfo />", {"21 method (50, 50)"}, 0, ""},
    {"<SetMDInfo sensitivity='10' threshold='' />", {"21 method (10, 50)"}, 0, ""},
    {"<ClearMDRegion />", {}, 0, ""},
    {"<BeginDraw rule='PHJ1bGUvPg==' />", {"37 method ('PHJ1bGUvPg==')"}, 0, ""},
    {"<GetDraw />", {"38 method ()"}, 0, "<GetDraw info='*' />"},
    {"<ClearDraw />", {}, 0, ""},
    {"<SetArea type='257' x='-1' y='10' width='70000' height='20' />",
     {"25 method (1, 0, 65535, 10, 4464, 20)"},
     0,
     ""},
    {"<GetArea />",
     {"26 method (1, 0, &, &, &, &)"},
     0,
     "<rule x='*' y='*' width='*' height='*' />"},
    {"<ClearArea type='4' />", {"27 method (1)"}, 0, ""},
    {"<OsdAreaChange ch='1' />", {"49 method (1)"}, 0, ""},
    {"<RemoteRecordPlay ch='1' stream='0' rectype='2' fromtype='3' begin='2024-01-02 00:00:00' "
     "end='2024-01-02 23:59:59' />",
     {"44 method (1, 0, 3, 2, '2024-01-02 00:00:00', '2024-01-02 23:59:59')"},
     kControlsAnswer,
     ""},
    {"<SnapshotRect chn='0' />", {}, 0, "<SnapshotRect info='' />"},
    {"<SetSnapRect chn='0' dstx='1' dsty='2' dstwidth='3' dstheight='4' />", {}, 0, ""},
    {"<SetAspectRatio nStretchMode='1' />", {}, 0, ""},
    {"<GetRecordFormat />", {}, 0, "<GetRecordFormat format='0' />"},
    {"<SetRecordFormat format='1' />", {}, 0, ""},
    {"<GetVAVersion />", {}, 0, "<GetVAVersion info='' />"},
    {"<GetCustom />", {}, 0, "<GetCustom info='' />"},
    {"<BeginCustom rule='x' />", {}, 0, ""},
    {"<BeginCustom />", {}, -2, ""},
    {"<ClearCustom />", {}, 0, ""},
    {"<GetAllowRBClean />", {}, 0, "<GetAllowRBClean flag='0' />"},
    {"<SetAllowRBClean flag='1' />", {}, 0, ""},
    {"<GetCustomLevel />", {}, 0, "<GetCustomLevel level='0' />"},
    {"<SetCustomLevel level='1' />", {}, 0, ""},
    {"<CatchWebHandle id='' />", {}, -2, ""},
    {"<GetWebHandleStatus authid='' />", {}, -2, ""},
    {"<StopPreview />", {"13 method ()"}, 0, ""},
    {"<Logout />", {"31 method ()"}, 0, ""},
    // Without "serverport" the device's port 60000 is asked for; Login answers 0 whatever the
    // outcome (the connection is refused here), which is success.
    {"<Login serverip='127.0.0.1' authid='page-1' language='1' />",
     {"50 method ('page-1')", "1 put ('127.0.0.1')", "2 put (60000)", "10 put (1)", "11 method ()"},
     0,
     ""},
    // The close sequence, in its order.
    {"<Destroy />",
     {"14 method (i1 0)", "18 method (i1 0)", "17 method (i1 0)", "29 method (i1 0)",
      "13 method ()", "31 method ()"},
     0,
     ""},
};

namespace {

using devicesim::Json;

using CommandTableTest = HostTest;

TEST_F(CommandTableTest, EveryCommandCallsTheControlAndAnswersAsItsRowSays) {
    CreateLoggedInItem();
    ASSERT_FALSE(HasFatalFailure());
    StreamFixture();
    for (const Row& row : kCommandRows) {
        SCOPED_TRACE(row.message);
        const Answer answer = Run(row.message);
        const std::vector<RecordedCall> made = calls().Take();
        std::vector<std::string> texts;
        bool unavailable = false;
        for (const RecordedCall& call : made) {
            texts.push_back(call.text);
            unavailable = unavailable || call.answer == platform::com::kNotImplemented;
        }
        EXPECT_EQ(texts, row.calls);
        if (unavailable) {  // a member still to come: the command fails without a reply
            EXPECT_EQ(answer.result, -2);
            EXPECT_EQ(answer.reply, "");
            continue;
        }
        if (row.result == kControlsAnswer) {
            ASSERT_FALSE(made.empty());
            EXPECT_EQ(std::to_string(answer.result), made.back().result);
        } else {
            EXPECT_EQ(answer.result, row.result);
        }
        EXPECT_EQ(fnmatch(row.reply, answer.reply.c_str(), 0), 0) << answer.reply;
        EXPECT_EQ(answer.reply.empty(), *row.reply == '\0') << answer.reply;
    }
    EXPECT_FALSE(session().item());
}

// What the commands' calls do on the wire: the device's view.
TEST_F(CommandTableTest, CommandsReachTheDeviceWithTheirArguments) {
    CreateLoggedInItem();
    ASSERT_FALSE(HasFatalFailure());
    StreamFixture();
    ASSERT_EQ(Run("<StartPreview />").result, 0);
    std::vector<Json> open = FromClient(102);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]["decoded"]["channel"].AsInt(), 0);
    EXPECT_EQ(open[0]["decoded"]["stream"].AsInt(), 2);  // default 1, plus 1
    ASSERT_EQ(Run("<PTZControl cmd='2' chn='3' data1='5' data2='6' data3='7' data4='8' />").result,
              0);
    std::vector<Json> ptz = FromClient(705);
    ASSERT_EQ(ptz.size(), 1u);
    EXPECT_EQ(ptz[0]["decoded"]["code"].AsInt(), 2);
    EXPECT_EQ(ptz[0]["decoded"]["channel"].AsInt(), 3);
    EXPECT_EQ(ptz[0]["decoded"]["data1"].AsInt(), 5);
    EXPECT_EQ(ptz[0]["decoded"]["data2"].AsInt(), 6);  // data3 and data4 do not replace it
    ASSERT_EQ(Run("<StopPreview />").result, 0);
    EXPECT_TRUE(WaitFor([&] { return OpenConnections("preview") == 0; }));
    ASSERT_EQ(Run("<Logout />").result, 0);
    EXPECT_TRUE(WaitFor([&] { return OpenConnections("session") == 0; }));
    ExpectNoViolations();
}

}  // namespace
}  // namespace host_test
