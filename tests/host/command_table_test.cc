// Every command of the protocol against a real control logged in to the
// simulator: the control calls it makes (DISPID and arguments), its reply
// and its result. Every member the host calls is the control's own: none may
// answer "not implemented".
#include <fnmatch.h>

#include "platform/com/result.h"
#include "tests/host/command_rows.h"
#include "tests/host/host_fixture.h"

namespace host_test {

namespace {

// A motion-detection grid of 22 x 18 cells, every third one set.
std::string Grid() {
    std::string grid;
    for (int i = 0; i < 22 * 18; ++i) {
        grid += i % 3 == 0 ? "01" : "00";
    }
    return grid;
}

// What closing an item calls on its control, in order.
const std::vector<std::string> kCloseCalls = {"14 method (i1 0)", "18 method (i1 0)",
                                              "17 method (i1 0)", "29 method (i1 0)",
                                              "13 method ()",     "31 method ()"};

constexpr char kSearch[] =
    "<RemoteRecordPlay ch='0' rectype='1' begin='2026-01-05 10:00:00' "
    "end='2026-01-05 10:00:10' />";

}  // namespace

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
    // Folders that exist everywhere; the control drops a closing '/'.
    {"<SetRecPath path='%2Ftmp%2F' />", {"8 put ('/tmp/')"}, 0, ""},
    {"<GetRecPath />", {"8 get ()"}, 0, "<GetRecPath info='/tmp' />"},
    {"<SetSnapshotPath path='/tmp' />", {"7 put ('/tmp')"}, 0, ""},
    {"<GetSnapshotPath />", {"7 get ()"}, 0, "<GetSnapshotPath info='/tmp' />"},
    // The choosers: the chosen path comes back as UTF-8, the quote as a reference.
    {"<GetSelectPath />",
     {"41 method ()"},
     0,
     std::string("<GetSelectPath path='") + kChosenPathInReply + "' />"},
    {"<GetSelectFile filter='All|*.*' />",
     {"36 method ('All|*.*')"},
     0,
     std::string("<GetSelectFile path='") + kChosenPathInReply + "' />"},
    {"<UpdateFile installpath='/x' />", {}, -3, ""},
    {"<UpdateFile localpath='/a' />", {}, -4, ""},
    {"<UpdateFile localpath='/nonexistent/a.bin' installpath='/x' />",
     {"40 method ('/nonexistent/a.bin', '/x')"},
     kControlsAnswer,
     ""},
    {"<UpdateSys />", {}, -3, ""},
    // An upgrade that starts is in kReplayRows: this table also runs over the
    // WebSocket, where the page would receive the upgrade's end as a push.
    // Overlays of the live view, read back as set.
    {"<SetMDRegion region='" + Grid() + "' />", {"19 method ('" + Grid() + "')"}, 0, ""},
    {"<GetMDRegion />", {"20 method ()"}, 0, "<GetMDRegion region='" + Grid() + "' />"},
    {"<SetMDInfo />", {"21 method (50, 50)"}, 0, ""},
    {"<SetMDInfo sensitivity='10' threshold='' />", {"21 method (10, 50)"}, 0, ""},
    {"<ClearMDRegion />", {}, 0, ""},
    {"<GetMDRegion />", {"20 method ()"}, 0, "<GetMDRegion region='" + Grid() + "' />"},
    // Rules belong to the rule show types: none in this one.
    {"<BeginDraw rule='PHJ1bGUvPg==' />", {"37 method ('PHJ1bGUvPg==')"}, 0, ""},
    {"<GetDraw />", {"38 method ()"}, 0, "<GetDraw info='' />"},
    {"<ClearDraw />", {}, 0, ""},
    // Areas: the type and the coordinates cut to their low bits. Only regions
    // of interest (type 1) are read and cleared, so a mask set here is not
    // what "GetArea" reads. A cleared area reads as empty; where it lies
    // follows the device's mirroring.
    {"<SetArea type='257' x='-1' y='10' width='70000' height='20' />",
     {"25 method (1, 0, 65535, 10, 4464, 20)"},
     0,
     ""},
    {"<SetArea type='1' x='10' y='20' width='30' height='40' />",
     {"25 method (1, 0, 10, 20, 30, 40)"},
     0,
     ""},
    {"<GetArea />",
     {"26 method (1, 0, &, &, &, &)"},
     0,
     "<rule x='10' y='20' width='30' height='40' />"},
    {"<SetArea type='0' x='5' y='6' width='7' height='8' />",
     {"25 method (0, 0, 5, 6, 7, 8)"},
     0,
     ""},
    {"<GetArea />",
     {"26 method (1, 0, &, &, &, &)"},
     0,
     "<rule x='10' y='20' width='30' height='40' />"},
    {"<ClearArea type='4' />", {"27 method (1)"}, 0, ""},
    {"<GetArea />",
     {"26 method (1, 0, &, &, &, &)"},
     0,
     "<rule x='*' y='*' width='0' height='0' />"},
    {"<OsdAreaChange ch='1' />", {"49 method (1)"}, 0, ""},
    // Outside replay the control does not search.
    {kSearch, {"44 method (0, 1, 0, 1, '2026-01-05 10:00:00', '2026-01-05 10:00:10')"}, 0, ""},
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
    // The browser in front is still the one caught.
    {"<CatchWebHandle id='page-1' />", {}, 0, ""},
    {"<GetWebHandleStatus authid='page-1' />", {}, 0, "<GetWebHandleStatus status='0' />"},
    {"<StopPreview />", {"13 method ()"}, 0, ""},
    {"<Logout />", {"31 method ()"}, 0, ""},
    // Without "serverport" the device's port 60000 is asked for; Login answers 0 whatever
    // the outcome (the connection is refused here), which is success.
    {"<Login serverip='127.0.0.1' authid='page-1' language='1' />",
     {"50 method ('page-1')", "1 put ('127.0.0.1')", "2 put (60000)", "10 put (1)", "11 method ()"},
     0,
     ""},
    // The close sequence, in its order.
    {"<Destroy />", kCloseCalls, 0, ""},
    // Without an item, the commands that need one fail and call nothing.
    {"<show />", {}, -1, ""},
    {"<hide />", {}, -1, ""},
    {"<ResizePreview x='0' y='0' width='10' height='10' />", {}, -1, ""},
    {"<GetRecPath />", {}, -1, ""},
    // A new item, of replay. The window commands call nothing on the control;
    // where they place, cut and show the item is checked on its windows by
    // ItemTest (in memory) and X11ItemTest (under Xvfb).
    {"<Create x='-20' y='5' width='300' height='100' showtype='8' />", {"22 method (64)"}, 0, ""},
    {"<hide />", {}, 0, ""},
    {"<show />", {}, 0, ""},
    {"<ResizePreview x='-5' y='100' width='205' height='200' th='150' />", {}, 0, ""},
    {"<Destroy />", kCloseCalls, 0, ""},
};

namespace {

namespace ui = platform::ui;
using devicesim::Json;

// The rows of an item of replay (show type 8), logged in: the device's
// recordings are searched; the live overlays answer nothing and the four
// values of "GetArea" stay as the host made them; an upgrade the control
// cannot start is refused with its reason (the item's pushes are tested
// with the items).
const std::vector<Row> kReplayRows = {
    {"<UpdateSys file='%2Fnonexistent%2Fpackage.bin' />",
     {"24 method ('/nonexistent/package.bin')"},
     0,
     "<UpdateSys status='-[1-9]*' />"},
    {kSearch, {"44 method (0, 1, 0, 1, '2026-01-05 10:00:00', '2026-01-05 10:00:10')"}, 0, ""},
    {"<GetMDRegion />", {"20 method ()"}, 0, "<GetMDRegion region='' />"},
    {"<GetDraw />", {"38 method ()"}, 0, "<GetDraw info='' />"},
    {"<GetArea />",
     {"26 method (1, 0, &, &, &, &)"},
     0,
     "<rule x='0' y='0' width='0' height='0' />"},
    {"<Destroy />", kCloseCalls, 0, ""},
};

// A recording of the fixture, for the replay searches.
Json Segment(int second) {
    char begin[32];
    char end[32];
    std::snprintf(begin, sizeof begin, "2026-01-05 10:00:%02d", second);
    std::snprintf(end, sizeof end, "2026-01-05 10:00:%02d", second + 2);
    return Json::Object({{"channel", 0},
                         {"stream", 1},
                         {"type", 1},
                         {"kind", "segment"},
                         {"begin", begin},
                         {"end", end},
                         {"source", "h264_cif"}});
}

class CommandTableTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        Expect(sim().Call("set_catalogue",
                          Json::Object({{"items", Json::Array({Segment(0), Segment(4)})}})));
    }
    // Runs the rows on the session's item, as its server would.
    void RunRows(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.message.substr(0, 120));
            const Answer answer = Run(row.message);
            const std::vector<RecordedCall> made = calls().Take();
            std::vector<std::string> texts;
            for (const RecordedCall& call : made) {
                texts.push_back(call.text);
                EXPECT_EQ(call.answer, platform::com::kOk) << call.text;
            }
            EXPECT_EQ(texts, row.calls);
            if (row.result == kControlsAnswer) {
                ASSERT_FALSE(made.empty());
                EXPECT_EQ(std::to_string(answer.result), made.back().result);
            } else {
                EXPECT_EQ(answer.result, row.result);
            }
            EXPECT_EQ(fnmatch(row.reply.c_str(), answer.reply.c_str(), 0), 0) << answer.reply;
            EXPECT_EQ(answer.reply.empty(), row.reply.empty()) << answer.reply;
        }
        EXPECT_FALSE(session().item());
    }
};

TEST_F(CommandTableTest, EveryCommandCallsTheControlAndAnswersAsItsRowSays) {
    CreateLoggedInItem();
    ASSERT_FALSE(HasFatalFailure());
    const ui::WindowHandle control = session().item()->control().window();
    StreamFixture();
    RunRows(kCommandRows);
    // The choosers asked once each, owned by the control, with the page's filter.
    const std::vector<ui::Prompt> prompts = Prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].kind, ui::PromptKind::kFolder);
    EXPECT_EQ(prompts[1].kind, ui::PromptKind::kOpenFile);
    EXPECT_EQ(prompts[1].filter, "All|*.*");
    EXPECT_EQ(prompts[0].owner, control);
    EXPECT_EQ(prompts[1].owner, control);
}

TEST_F(CommandTableTest, AReplayItemsCommandsAnswerAsTheirRowsSay) {
    CreateLoggedInItem(8);
    ASSERT_FALSE(HasFatalFailure());
    RunRows(kReplayRows);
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
    // The OSD of the channel is read for editing.
    auto osd_reads = [&] {
        std::vector<int> channels;
        for (const Json& read : Logged(404)) {
            if (read["decoded"]["type"].AsInt() == 5) {
                channels.push_back(read["decoded"]["channel"].AsInt());
            }
        }
        return channels;
    };
    std::vector<int> osd_channels = osd_reads();
    ASSERT_EQ(Run("<OsdAreaChange ch='1' />").result, 0);
    osd_channels.push_back(1);
    EXPECT_EQ(osd_reads(), osd_channels);
    ASSERT_EQ(Run("<StopPreview />").result, 0);
    EXPECT_TRUE(WaitFor([&] { return OpenConnections("preview") == 0; }));
    ASSERT_EQ(Run("<Logout />").result, 0);
    EXPECT_TRUE(WaitFor([&] { return OpenConnections("session") == 0; }));

    // A replay item searches every record type, whatever the page asked for.
    ASSERT_EQ(Run("<Destroy />").result, 0);
    ASSERT_EQ(Run("<Create x='0' y='0' width='640' height='480' showtype='8' />").result, 0);
    ASSERT_EQ(Run("<SetIdentity identity='MDphZG1pbjoxMjM0NTY=' />").result, 0);
    ASSERT_EQ(Run(LoginMessage()).result, 0);
    ASSERT_EQ(Run("<RemoteRecordPlay ch='0' stream='1' rectype='1' fromtype='0' "
                  "begin='2026-01-05 10:00:00' end='2026-01-05 10:00:10' />")
                  .result,
              0);
    std::vector<Json> search = FromClient(609);
    ASSERT_EQ(search.size(), 1u);
    EXPECT_EQ(search[0]["decoded"]["channel"].AsInt(), 0);
    EXPECT_EQ(search[0]["decoded"]["stream"].AsInt(), 1);
    EXPECT_EQ(search[0]["decoded"]["type"].AsInt(), 255);
    EXPECT_EQ(search[0]["decoded"]["begin"].AsString(), "2026-01-05 10:00:00");
    EXPECT_EQ(search[0]["decoded"]["end"].AsString(), "2026-01-05 10:00:10");
    ExpectNoViolations();
}

}  // namespace
}  // namespace host_test
