// The command protocol without a control: the factory, the handler frame's
// checks, URL decoding, numbers, reply texts and push texts.
#include <gtest/gtest.h>

#include <typeindex>

#include "host/base/host_text.h"
#include "host/command/command_factory.h"
#include "host/command/command_session.h"
#include "host/command/commands.h"
#include "host/item/push_events.h"

namespace host_test {
namespace {

// Checks the command layer by calling it inside the test process, with null where a control would
// be. A name goes through CreateCommandHandler to a handler, whose Execute takes a parsed document
// and fills a reply; the session test enters a step earlier, with the raw message text. The text
// helpers and PushEventCallback are called directly, the latter with a target that records what it
// is sent. The tests share no state, and most walk a table whose row is printed when it fails.
TEST(HostFactoryTest, EveryNameMakesItsClassExactlyAndOtherNamesAreUnknown) {
    const std::pair<const char*, std::type_index> kTable[] = {
        {"show", typeid(ShowCommand)},
        {"GetPlayVersion", typeid(GetPlayerVersionCommand)},
        {"ResizePreview", typeid(ResizePreviewCommand)},
        {"hide", typeid(HideCommand)},
        {"SetIdentity", typeid(IdentityCommand)},
        {"GetSelectPath", typeid(GetSelectPathCommand)},
        {"Login", typeid(LoginCommand)},
        {"StartPreview", typeid(StartPreviewCommand)},
        {"StopPreview", typeid(StopPreviewCommand)},
        {"SwitchStream", typeid(SwitchStreamCommand)},
        {"Logout", typeid(LogoutCommand)},
        {"GetSelectFile", typeid(GetSelectFileCommand)},
        {"PTZControl", typeid(PTZControlCommand)},
        {"UpdateSys", typeid(UpdateSysCommand)},
        {"UpdateFile", typeid(UpdateFileCommand)},
        {"EnablePtz3D", typeid(EnablePTZ3DCommand)},
        {"EnableRecord", typeid(EnableRecordCommand)},
        {"EnableTalk", typeid(EnableTalkCommand)},
        {"SetMDRegion", typeid(SetMDRegionCommand)},
        {"GetMDRegion", typeid(GetMDRegionCommand)},
        {"SetMDInfo", typeid(SetMDInfoCommand)},
        {"GetDraw", typeid(GetDrawCommand)},
        {"ClearDraw", typeid(ClearDrawCommand)},
        {"BeginDraw", typeid(BeginDrawCommand)},
        {"GetArea", typeid(GetAreaCommand)},
        {"ClearArea", typeid(ClearAreaCommand)},
        {"SetArea", typeid(SetAreaCommand)},
        {"EnableAudio", typeid(EnableAudioCommand)},
        {"Snapshot", typeid(SnapshotCommand)},
        {"SnapshotRect", typeid(SnapshotRectCommand)},
        {"SetSnapRect", typeid(SetSnapRectCommand)},
        {"SetAspectRatio", typeid(SetAspectRatioCommand)},
        {"BeginCustom", typeid(BeginCustomCommand)},
        {"ClearCustom", typeid(ClearCustomCommand)},
        {"GetCustom", typeid(GetCustomCommand)},
        {"RemoteRecordPlay", typeid(RemoteRecordPlayCommand)},
        {"ClearMDRegion", typeid(ClearMDRegionCommand)},
        {"GetVAVersion", typeid(GetVAVersionCommand)},
        {"GetRecPath", typeid(GetRecPathCommand)},
        {"SetRecPath", typeid(SetRecPathCommand)},
        {"GetSnapshotPath", typeid(GetSnapshotPathCommand)},
        {"SetSnapshotPath", typeid(SetSnapshotPathCommand)},
        {"GetPictureFormat", typeid(GetPictureFormatCommand)},
        {"SetPictureFormat", typeid(SetPictureFormatCommand)},
        {"SetStreamMode", typeid(SetStreamModeCommand)},
        {"GetRecordFormat", typeid(GetRecordFormatCommand)},
        {"SetRecordFormat", typeid(SetRecordFormatCommand)},
        {"GetAllowRBClean", typeid(GetAllowRBCleanCommand)},
        {"SetAllowRBClean", typeid(SetAllowRBCleanCommand)},
        {"GetCustomLevel", typeid(GetCustomLevelCommand)},
        {"SetCustomLevel", typeid(SetCustomLevelCommand)},
        {"Create", typeid(CreateCommand)},
        {"Destroy", typeid(DestoryCommand)},
        {"CatchWebHandle", typeid(CatchWebHandleCommand)},
        {"GetWebHandleStatus", typeid(GetWebHandleStatusCommand)},
        {"SetOsdCallBack", typeid(SetOsdCallBackCommand)},
        {"OsdAreaChange", typeid(OsdAreaChangeCommand)},
    };
    // A command added to the factory but not here goes unnoticed, so a new one needs its row and a
    // higher count, here and in the results table below.
    ASSERT_EQ(std::size(kTable), 57u);
    for (const auto& [name, type] : kTable) {
        std::shared_ptr<ICommandHandler> handler = CreateCommandHandler(name);
        // typeid of a reference to a polymorphic class gives the object's own class, so a handler
        // derived from the expected class would fail as well.
        const ICommandHandler& made = *handler;
        EXPECT_EQ(std::type_index(typeid(made)), type) << name;
        EXPECT_EQ(handler->GetName(), name);
    }
    // Near misses: other case, a trailing space, and class spellings that are not command names,
    // such as "Destory" for "Destroy" and "GetPlayerVersion" for "GetPlayVersion".
    for (const char* other : {"Show", "HIDE", "login", "Create ", "", "unknown", "Destory",
                              "GetPlayerVersion", "SetPtz3D"}) {
        std::shared_ptr<ICommandHandler> handler = CreateCommandHandler(other);
        // Dereferenced without a check: the factory has to return a handler for an unknown name
        // too, not null.
        const ICommandHandler& made = *handler;
        EXPECT_EQ(std::type_index(typeid(made)), std::type_index(typeid(NULLCommand))) << other;
        EXPECT_EQ(handler->GetName(), "unknown") << other;
        // Both pointers are null, so this handler must give its -1 without touching the document
        // or the reply.
        EXPECT_EQ(handler->Execute(nullptr, nullptr), -1) << other;
    }
}

// Without an item and without a root element every handler fails as its
// row says (and the item checks come before the root element).
TEST(HostHandlerFrameTest, ResultsWithoutItemOrRootElement) {
    struct Row {
        const char* name;
        // What Execute returns for a document that was never parsed, with no item behind the
        // handler.
        int no_item_no_root;
    };
    // Four rows give 0: Create, Destroy, GetPlayVersion and SetOsdCallBack. A 0 does not mean
    // there is a reply, as GetPlayVersion alone writes one.
    const Row kRows[] = {
        {"Create", 0},
        {"Destroy", 0},
        {"show", -1},
        {"hide", -1},
        {"ResizePreview", -1},
        {"CatchWebHandle", -1},
        {"GetWebHandleStatus", -1},
        {"GetPlayVersion", 0},
        {"SetOsdCallBack", 0},
        {"Login", -1},
        {"Logout", -1},
        {"StartPreview", -1},
        {"StopPreview", -1},
        {"SwitchStream", -1},
        {"SetIdentity", -1},
        {"EnableAudio", -1},
        {"EnableTalk", -1},
        {"EnableRecord", -1},
        {"EnablePtz3D", -1},
        {"PTZControl", -1},
        {"Snapshot", -1},
        {"OsdAreaChange", -1},
        {"RemoteRecordPlay", -1},
        {"GetRecPath", -1},
        {"SetRecPath", -1},
        {"GetSnapshotPath", -1},
        {"SetSnapshotPath", -1},
        {"GetSelectPath", -1},
        {"GetSelectFile", -1},
        {"GetPictureFormat", -1},
        {"SetPictureFormat", -1},
        {"SetStreamMode", -1},
        {"UpdateSys", -1},
        {"UpdateFile", -1},
        {"SetMDRegion", -1},
        {"GetMDRegion", -1},
        {"SetMDInfo", -1},
        {"ClearMDRegion", -1},
        {"BeginDraw", -1},
        {"GetDraw", -1},
        {"ClearDraw", -1},
        {"SetArea", -1},
        {"GetArea", -1},
        {"ClearArea", -1},
        {"SnapshotRect", -1},
        {"SetSnapRect", -1},
        {"SetAspectRatio", -1},
        {"GetRecordFormat", -1},
        {"SetRecordFormat", -1},
        {"GetVAVersion", -1},
        {"GetCustom", -1},
        {"BeginCustom", -1},
        {"ClearCustom", -1},
        {"GetAllowRBClean", -1},
        {"SetAllowRBClean", -1},
        {"GetCustomLevel", -1},
        {"SetCustomLevel", -1},
    };
    ASSERT_EQ(std::size(kRows), 57u);
    for (const Row& row : kRows) {
        // Both are new for each row, so one handler's reply cannot pass for the next one's.
        VELDRA::CVXml empty;
        std::string reply;
        EXPECT_EQ(CreateCommandHandler(row.name)->Execute(&empty, &reply), row.no_item_no_root)
            << row.name;
        EXPECT_EQ(reply, row.no_item_no_root == 0 && std::string(row.name) == "GetPlayVersion"
                             ? "<GetPlayVersion info='RIMOX.RimoxCtrl.2524' />"
                             : "")
            << row.name;
    }
    // With a root element, the commands without an item check of their own.
    VELDRA::CVXml document;
    std::string reply;
    ASSERT_TRUE(document.Parse("<BeginCustom rule='x' />", 1));
    // The root element takes the command past the -1 of the table above. A rule with text then
    // ends in -3 and an empty one in -2, so the two cases stay distinct.
    EXPECT_EQ(CreateCommandHandler("BeginCustom")->Execute(&document, &reply), -3);
    // The same document is parsed again, so the result depends on Parse replacing the earlier root
    // element.
    ASSERT_TRUE(document.Parse("<BeginCustom rule='' />", 1));
    EXPECT_EQ(CreateCommandHandler("BeginCustom")->Execute(&document, &reply), -2);
    ASSERT_TRUE(document.Parse("<SetAllowRBClean flag='1' />", 1));
    EXPECT_EQ(CreateCommandHandler("SetAllowRBClean")->Execute(&document, &reply), -2);
    ASSERT_TRUE(document.Parse("<SetCustomLevel level='1' />", 1));
    EXPECT_EQ(CreateCommandHandler("SetCustomLevel")->Execute(&document, &reply), -2);
}

// Messages that are not one element naming a command are dropped before
// any handler runs: no reply, result 0. Commands that need an item fail.
TEST(HostSessionTest, MalformedUnknownAndItemlessMessagesGetNoReply) {
    // One session takes all the messages in turn, so a malformed one must not spoil those after
    // it.
    std::shared_ptr<CommandSession> session =
        CommandSession::Create(nullptr, CommandSession::Kind::kWebSocket);
    // The number tells how far a message got: 0 was dropped, -1 comes from a known command that
    // failed. An unknown name gives 0 here, although the factory's handler for it would return -1.
    const std::pair<const char*, int> kMessages[] = {
        {"<StartPreview ch='1' /><StopPreview />", 0},  // two roots
        {"<StartPreview ch='1'", 0},                    // not well formed
        {"", 0},
        {"just text", 0},
        {"<Show />", 0},  // names are case-sensitive
        {"<Nothing a='1' />", 0},
        {"<StartPreview ch='1' />", -1},
        {"<GetRecPath />", -1},
        {"<GetVAVersion />", -1},
    };
    for (const auto& [message, result] : kMessages) {
        // Filled beforehand, so that a session which merely leaves the reply alone fails: it has
        // to clear it even for a message it drops.
        std::string reply = "left over";
        EXPECT_EQ(session->Execute(message, &reply), result) << message;
        EXPECT_EQ(reply, "") << message;
    }
    std::string reply;
    // The root element alone names the command, so a child does not make the message malformed.
    // The session still answers after all the failures above.
    EXPECT_EQ(session->Execute("<GetPlayVersion><child /></GetPlayVersion>", &reply), 0);
    EXPECT_EQ(reply, "<GetPlayVersion info='RIMOX.RimoxCtrl.2524' />");
}

// Decoding never fails: a plus becomes a space, a percent sign with two hex digits of either case
// becomes one byte, and any other percent sign stays. So "a+b%41%zz" gives "a bA%zz".
TEST(HostTextTest, UrlDecoding) {
    // The expected values are std::string because "%00x" decodes to two bytes, the first of them
    // zero, which a C string would cut to nothing.
    const std::pair<std::string, std::string> kTable[] = {
        {"a+b%41%zz", "a bA%zz"},
        {"C%3A%5Crec", "C:\\rec"},
        {"%2fhome%2Fuser", "/home/user"},
        {"%", "%"},
        {"%4", "%4"},
        {"50%", "50%"},
        {"%e4%b8%ad", "\xe4\xb8\xad"},
        {"%00x", std::string("\0x", 2)},
        {"", ""},
        {"++", "  "},
    };
    for (const auto& [in, out] : kTable) {
        EXPECT_EQ(UrlDecode(in), out) << in;
    }
    // At most 1023 bytes come out, however long the input.
    EXPECT_EQ(UrlDecode(std::string(5000, 'a')).size(), 1023u);
    // The 1023 letters fill the bound, so the escape, which would be byte 1024, is dropped.
    EXPECT_EQ(UrlDecode(std::string(1023, 'a') + "%41").size(), 1023u);
    std::string encoded;
    for (int i = 0; i < 600; ++i) {
        encoded += "%41";
    }
    // The bound counts bytes written, not read: 1800 characters of input come out whole as 600
    // letters.
    EXPECT_EQ(UrlDecode(encoded), std::string(600, 'A'));
}

// Leading blanks and one sign are accepted, then digits up to the first other character: "0x10"
// stops at the x and gives 0, "1e3" gives 1. Numbers out of range are held at the int32_t limits,
// a case the C standard leaves undefined for atoi.
TEST(HostTextTest, NumbersReadAsAtoiReadsThemAndEmptyTextKeepsTheDefault) {
    // Columns are text, default and result. A default of 7 tells "no digits", which gives 0, from
    // "empty", which gives 7. The lowest value is written as a subtraction because 2147483648 does
    // not fit an int before the minus applies.
    const std::tuple<const char*, int32_t, int32_t> kTable[] = {
        {"12abc", 7, 12},
        {"abc", 7, 0},
        {"", 7, 7},
        {"  -5", 7, -5},
        {"+8", 7, 8},
        {"\t42 1", 7, 42},
        {"-", 7, 0},
        {"0x10", 7, 0},
        {"2147483647", 0, 2147483647},
        {"99999999999", 0, 2147483647},
        {"-99999999999", 0, -2147483647 - 1},
        {"-2147483648", 0, -2147483647 - 1},
        {"1e3", 0, 1},
    };
    for (const auto& [text, fallback, value] : kTable) {
        EXPECT_EQ(ParseNumber(text, fallback), value) << text;
    }
}

TEST(HostTextTest, ConversionsAndReplies) {
    // Three UTF-8 bytes become one UTF-16 unit.
    EXPECT_EQ(Utf8ToWide("C:\xe4\xb8\xad"), u"C:\u4e2d");
    // Invalid UTF-8 gives an empty text, not replacement characters, so a caller cannot tell it
    // from empty input.
    EXPECT_EQ(Utf8ToWide("\xff\xfe"), u"");
    EXPECT_EQ(WideToUtf8(u"/rec/\u00e9"), "/rec/\xc3\xa9");
    // The lowest int32_t has no positive counterpart, so a conversion that negates first would
    // overflow here.
    EXPECT_EQ(IntToString(-2147483647 - 1), "-2147483648");
    EXPECT_FALSE(GetModuleDirectory().empty());
    // Replies put attributes in single quotes, so an apostrophe left as it is would end the value
    // early. The closing angle bracket may stay in XML.
    EXPECT_EQ(AttributeText(std::string("/home/o'neil & <x>")), "/home/o&apos;neil &amp; &lt;x>");
    // Replies are as long as their text: a long rule text is whole.
    const std::string rules(2047, 'Q');
    const std::string reply = FormatReply("<GetDraw info='%s' />", rules.c_str());
    // The 19 are the fixed characters: 15 in "<GetDraw info='" and 4 in "' />", so 2066 in all.
    EXPECT_EQ(reply.size(), rules.size() + 19);
    EXPECT_EQ(reply.substr(reply.size() - 4), "' />");
}

// Keeps a copy of each text, since a string_view does not own its characters and may not outlive
// the call.
class RecordingTarget final : public PushTarget {
public:
    void Push(std::string_view text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

// The type picks which arguments count: 0 uses the first two numbers, 1 the third, 2 the last two,
// and 3 sends the text alone.
TEST(HostPushTest, TextsByteForByte) {
    // The spelling "totle" is part of the text pages receive and is pinned as it stands. The text
    // of type 3 is read as a C string, so "ab\0cd" arrives as "ab".
    const std::tuple<uint32_t, std::array<int32_t, 5>, const char*, std::string> kTable[] = {
        {0, {1024, 65536, 0, 0, 0}, nullptr, "<Upgrade type='1' send='1024' totle='65536' />"},
        {0, {-1, 0, 0, 0, 0}, nullptr, "<Upgrade type='1' send='-1' totle='0' />"},
        {1, {0, 0, 60, 0, 0}, nullptr, "<Upgrade type='2' percent='60' />"},
        {2, {0, 0, 0, 1, 0}, nullptr, "<Upgrade type='3' success='1' reboot='0' />"},
        {2, {0, 0, 0, 0, 1}, nullptr, "<Upgrade type='3' success='0' reboot='1' />"},
        {3, {0, 0, 0, 0, 0}, "<osd ch='1' />", "<osd ch='1' />"},
        {3, {0, 0, 0, 0, 0}, "ab\0cd", "ab"},
    };
    RecordingTarget target;
    for (const auto& [type, n, text, expected] : kTable) {
        EXPECT_EQ(PushEventCallback(type, n[0], n[1], n[2], n[3], n[4], text, &target), 0);
        // Stops the test before back() is called on an empty vector, which would be undefined.
        ASSERT_FALSE(target.texts.empty());
        // Looking at the last text is enough to notice a row that pushed nothing, because no two
        // neighbouring rows expect the same text.
        EXPECT_EQ(target.texts.back(), expected);
    }
    const size_t sent = target.texts.size();
    // An unknown type and a null target are both ignored: the result is still 0, and the count
    // taken before must not have moved.
    EXPECT_EQ(PushEventCallback(4, 1, 2, 3, 4, 5, "x", &target), 0);
    EXPECT_EQ(PushEventCallback(0, 1, 2, 3, 4, 5, nullptr, nullptr), 0);
    EXPECT_EQ(target.texts.size(), sent);
}

}  // namespace
}  // namespace host_test
