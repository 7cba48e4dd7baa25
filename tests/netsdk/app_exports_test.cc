// Exports of the application object and the rules every export follows,
// without a device; and the shared library's exported names.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "netsdk/session/net_app.h"
#include "tests/netsdk/event_recorder.h"

namespace netsdk_test {
namespace {

// The single list that two tests below read: one looks each name up in the built library, the
// other counts the library's exports against the list's size. Order and grouping play no part, but
// each name must stand once and be spelled as exported. A new export without an entry here, or an
// entry listed twice, makes the counts differ.
const std::vector<std::string> kExports = {
    "OLVNET_SetEventMsg",
    "OLVNET_SetEventCallback",
    "OLVNET_SetEventCallbackEx",
    "OLVNET_EnableReconnect",
    "OLVNET_SetRunParam",
    "OLVNET_SetRunParamEx",
    "OLVNET_FreeBuffer",
    "OLVNET_SetModuleServerMsgCallback",
    "OLVNET_Login",
    "OLVNET_LoginEx",
    "OLVNET_Login_Plain",
    "OLVNET_Logout",
    "OLVNET_FreeAllLogin",
    "OLVNET_GetServerInfo",
    "OLVNET_GetDeviceInfo",
    "OLVNET_RefreshReconn",
    "OLVNET_ControlLogin",
    // streams
    "OLVNET_StartPreview",
    "OLVNET_StartPreviewEx",
    "OLVNET_StopPreview",
    "OLVNET_ControlPreview",
    "OLVNET_StartTalk",
    "OLVNET_StartTalkEx",
    "OLVNET_StopTalk",
    "OLVNET_SendTalkData",
    "OLVNET_ControlTalk",
    "OLVNET_StartSerial",
    "OLVNET_StartSerialEx",
    "OLVNET_StopSerial",
    "OLVNET_ControlSerial",
    "OLVNET_SendSerialData",
    "OLVNET_StartPicture",
    "OLVNET_StartPictureEx",
    "OLVNET_StopPicture",
    "OLVNET_CapturePicture",
    "OLVNET_ControlPicture",
    "OLVNET_OpenReplay",
    "OLVNET_CloseReplay",
    "OLVNET_SearchRecordFile",
    "OLVNET_SearchRecordAlarmTimeSegment",
    "OLVNET_PlayFile",
    "OLVNET_PlayFileEx",
    "OLVNET_PauseFile",
    "OLVNET_SpeedFile",
    "OLVNET_SeekFile",
    "OLVNET_StepFile",
    "OLVNET_StopFile",
    "OLVNET_ReadAVData",
    // Configuration, PTZ, maintenance, logs and files.
    "OLVNET_GetServerConfig",
    "OLVNET_SetServerConfig",
    "OLVNET_GetServerMultiConfig",
    "OLVNET_SetServerMultiConfig",
    "OLVNET_GetServerCapability",
    "OLVNET_GetServerCapabilityV20",
    "OLVNET_VerifyParam",
    "OLVNET_IOCtrl",
    "OLVNET_GetCalibration",
    "OLVNET_GetVideoMediaInfo",
    "OLVNET_SendModuleMsg",
    "OLVNET_PTZControl",
    "OLVNET_PTZPreset",
    "OLVNET_QueryPreset",
    "OLVNET_PTZTour",
    "OLVNET_QueryTour",
    "OLVNET_PTZTrack",
    "OLVNET_Ball3DCtrl",
    "OLVNET_PTZGetPosition",
    "OLVNET_PTZSetPosition",
    "OLVNET_Reboot",
    "OLVNET_ToDefaultParam",
    "OLVNET_ToDefaultParamEx",
    "OLVNET_ForceKeyFrame",
    "OLVNET_FormatSDCard",
    "OLVNET_GetSDCardInfo",
    "OLVNET_ManufactureTest",
    "OLVNET_SetFactoryMode",
    "OLVNET_SetWriteLogLevel",
    "OLVNET_SearchLog",
    "OLVNET_CheckRemoteUser",
    "OLVNET_UploadFile",
    "OLVNET_DownloadFile",
    "OLVNET_RealTimeCmd",
    "OLVNET_GetYuvData",
    // Reconnection, upgrade, discovery and broadcast configuration.
    "OLVNET_Update",
    "OLVNET_UpdateMemory",
    "OLVNET_IngoreUpdateReboot",
    "OLVNET_StartSearchDevice",
    "OLVNET_StartSearchDeviceV2",
    "OLVNET_StopSearchDevice",
    "OLVNET_ConfigDevice",
    "OLVNET_ConfigDeviceV2",
    "OLVNET_ConfigDeviceEx",
    "OLVNET_ConfigDeviceExV2",
    "OLVNET_RebootBroadcast",
    "OLVNET_RebootBroadcastV2",
    "OLVNET_ToDefaultParamBroadcast",
    "OLVNET_ToDefaultParamBroadcastV2",
};

// The application object is reached through Instance() and shared by the tests, so whatever one
// test sets is still there for the next. Run parameters and event targets are therefore put back
// after each test.
class AppExportsTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Slots 0 to 3 are the ones that accept a callback. Left filled, one would make
        // HasEventTarget() true at the start of a later test that expects it false.
        for (uint32_t slot = 0; slot < 4; ++slot) {
            OLVNET_SetEventCallbackEx(slot, nullptr);
        }
        OLVNET_SetEventMsg(nullptr, 0);
        // The first value lands in connect_timeout_ms and the last in report_connected. Parameters
        // set through OLVNET_SetRunParamEx are not covered here; the test that changes them
        // restores them itself.
        OLVNET_SetRunParam(-1, 10000, 0);
        OLVNET_EnableReconnect(1, 10);
        EventRecorder::Get().Clear();
    }
};

TEST_F(AppExportsTest, RunParametersAnswerWhatTheyStored) {
    // A reference to the live parameters, not a copy, so each later check reads what the preceding
    // call stored.
    NETSDK::CNetApp::RunParams& run = NETSDK::CNetApp::Instance().run;
    EXPECT_EQ(OLVNET_SetRunParam(3000, 5000, 1), 5000);
    EXPECT_EQ(run.connect_timeout_ms, 3000);
    EXPECT_TRUE(run.report_connected);
    // Only the low 16 bits of the period are kept: 0x12345 & 0xFFFF is 0x2345, and the answer is
    // the stored value rather than the one passed.
    EXPECT_EQ(OLVNET_EnableReconnect(0, 0x12345), 0x2345);
    EXPECT_FALSE(run.reconnect);
    EXPECT_EQ(run.reconnect_period, 0x2345u);
    EXPECT_EQ(OLVNET_SetRunParamEx(1, 7000), 7000);
    EXPECT_EQ(OLVNET_SetRunParamEx(2, 900), 900);
    EXPECT_EQ(OLVNET_SetRunParamEx(3, 250), 250);
    EXPECT_EQ(OLVNET_SetRunParamEx(4, 4), 4);
    EXPECT_EQ(run.keep_alive_time_ms, 7000);
    EXPECT_EQ(run.keep_alive_interval_ms, 900);
    EXPECT_EQ(run.send_timeout_ms, 250);
    EXPECT_EQ(run.client_kind, 4u);
    // Keys run from 1 to 4. The keys on either side, 5 and 0, are refused, and the check after
    // them shows that client_kind kept the 4 stored before.
    EXPECT_EQ(OLVNET_SetRunParamEx(5, 1), NETERR_INVALID_ARG);
    EXPECT_EQ(OLVNET_SetRunParamEx(0, 1), NETERR_INVALID_ARG);
    EXPECT_EQ(run.client_kind, 4u);
    // TearDown does not reset these four. The checks above are EXPECTs, which do not leave the
    // test on failure, so these lines run even when one fails.
    OLVNET_SetRunParamEx(1, 5000);
    OLVNET_SetRunParamEx(2, 1000);
    OLVNET_SetRunParamEx(3, 0);
    OLVNET_SetRunParamEx(4, 2);
}

TEST_F(AppExportsTest, ACallbackIndexAboveThreeIsRefused) {
    EXPECT_EQ(OLVNET_SetEventCallbackEx(4, EventRecorder::Slot(0)), NETERR_INVALID_ARG);
    // The refused call must leave nothing behind. This relies on the earlier tests having cleared
    // their slots and window.
    EXPECT_FALSE(NETSDK::CNetApp::Instance().HasEventTarget());
    EXPECT_EQ(OLVNET_SetEventCallbackEx(3, EventRecorder::Slot(3)), 0);
    EXPECT_TRUE(NETSDK::CNetApp::Instance().HasEventTarget());
}

TEST_F(AppExportsTest, EventsReachTheSlotsInOrderThenTheWindow) {
    EventWindow window(0x1234);
    // Slot 2 is filled before slot 0 on purpose: the order expected below, slot0 then slot2, can
    // then come only from the slot index, not from the order of registration.
    ASSERT_EQ(OLVNET_SetEventCallbackEx(2, EventRecorder::Slot(2)), 0);
    ASSERT_EQ(OLVNET_SetEventCallback(EventRecorder::Slot(0)), 0);
    ASSERT_EQ(OLVNET_SetEventMsg(window.handle(), 0x1234), 0);
    NetPushPairEvent record{};
    // A recognisable value: finding 77 again at each target shows that the record's content
    // arrived, not just the event type.
    record.first = 77;
    // The window's thread has handled the event when the raise returns.
    NETSDK::CNetApp::Instance().RaiseEvent(NETEVENT_PUSH_PAIR, &record);
    const auto events = EventRecorder::Get().Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].target, "slot0");
    EXPECT_EQ(events[1].target, "slot2");
    EXPECT_EQ(events[2].target, "window");
    EXPECT_EQ(events[2].window_message, 0x1234u);
    for (const RaisedEvent& event : events) {
        EXPECT_EQ(event.type, static_cast<uint32_t>(NETEVENT_PUSH_PAIR));
        EXPECT_EQ(event.As<NetPushPairEvent>().first, 77u);
    }
    // A null window takes the window out again.
    OLVNET_SetEventCallback(nullptr);
    OLVNET_SetEventCallbackEx(2, nullptr);
    // Both callbacks are gone, so the window alone still counts as a target.
    EXPECT_TRUE(NETSDK::CNetApp::Instance().HasEventTarget());
    // The message number stays non-zero here, so it is the null window that removes the target.
    OLVNET_SetEventMsg(nullptr, 0x1234);
    EXPECT_FALSE(NETSDK::CNetApp::Instance().HasEventTarget());
}

TEST_F(AppExportsTest, NullAndUnknownArgumentsAreRefused) {
    // Starts as a non-null value that no login returned, so the null expected further down must
    // have been written by a refused login.
    OLVNET_HANDLE session = reinterpret_cast<OLVNET_HANDLE>(0x1);
    EXPECT_EQ(OLVNET_Login(nullptr, 80, "u", "p", 0, nullptr, &session), NETERR_INVALID_ARG);
    EXPECT_EQ(OLVNET_Login("127.0.0.1", 80, nullptr, "p", 0, nullptr, &session),
              NETERR_INVALID_ARG);
    EXPECT_EQ(OLVNET_LoginEx("127.0.0.1", 80, "u", nullptr, 0, nullptr, &session),
              NETERR_INVALID_ARG);
    // Here the missing argument is the place for the session handle itself; the other arguments
    // are acceptable.
    EXPECT_EQ(OLVNET_Login_Plain("127.0.0.1", 80, "u", "p", 0, nullptr, nullptr),
              NETERR_INVALID_ARG);
    // 0 and 65536 lie just outside the valid ports 1 to 65535, and -1 covers negative numbers.
    for (int32_t port : {0, -1, 65536}) {
        EXPECT_EQ(OLVNET_Login("127.0.0.1", port, "u", "p", 0, nullptr, &session),
                  NETERR_INVALID_ARG);
        EXPECT_EQ(session, nullptr);
    }
    // Unusable addresses are refused before anything is sent.
    for (const char* host : {"", "0.0.0.0", "::"}) {
        EXPECT_EQ(OLVNET_Login_Plain(host, 80, "u", "p", 0, nullptr, &session), NETERR_INVALID_ARG)
            << host;
    }
    // These two only provide valid addresses to write to, so that the handle is the one bad
    // argument in the calls below.
    NetDeviceInfo device;
    uint8_t server[168];
    int not_a_session = 0;
    // The second handle points to real memory but was never given out by a login, so a null check
    // alone would not refuse it. The casts give both elements one type, which the braced list
    // needs for the loop to compile.
    for (OLVNET_HANDLE handle :
         {static_cast<OLVNET_HANDLE>(nullptr), static_cast<OLVNET_HANDLE>(&not_a_session)}) {
        EXPECT_EQ(OLVNET_Logout(handle), NETERR_INVALID_ARG);
        EXPECT_EQ(OLVNET_GetDeviceInfo(handle, &device), NETERR_INVALID_ARG);
        EXPECT_EQ(OLVNET_GetServerInfo(handle, server), NETERR_INVALID_ARG);
        EXPECT_EQ(OLVNET_ControlLogin(handle, 1), NETERR_INVALID_ARG);
        // Nothing is compared here: the call only has to return when given a bad handle.
        OLVNET_RefreshReconn(handle);
    }
    OLVNET_FreeBuffer(nullptr);
    // No login in this test succeeded, so this also checks that having nothing to free counts as
    // success.
    EXPECT_EQ(OLVNET_FreeAllLogin(), 0);
}

std::string LibraryPath() {
    return std::string(LUMO_BINARY_DIR) + "/bin/libOlvNetSDK.so";
}

TEST(SharedLibrary, ExportsItsFunctionsUnderTheirNames) {
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails the load
    // here instead of at a later call. RTLD_LOCAL keeps its names out of the lookup for libraries
    // loaded afterwards.
    void* library = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const std::string& name : kExports) {
        // The lookup is by plain name, so a function exported with a C++ mangled name would not be
        // found. EXPECT lets the loop go on and report every missing name in one run.
        EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
    }
    // Not closed: the library's application object lives until the process ends.
}

// The library delivers events to a window without the window layer's drawing
// parts, so that a host without a display loads none of them.
TEST(SharedLibrary, NeedsNoDrawingLibraries) {
    // The dynamic section has one (NEEDED) entry for each library linked directly; what those
    // libraries load in turn is not listed.
    const std::string command = "readelf -d " + LibraryPath();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512];
    int needed = 0;
    while (fgets(line, sizeof line, pipe)) {
        const std::string text(line);
        if (text.find("(NEEDED)") == std::string::npos) {
            continue;
        }
        ++needed;
        // Matched as parts of the line, so a prefix or version suffix does not matter: "libX11"
        // also finds libX11.so.6.
        for (const char* drawing :
             {"platform_ui", "platform_gdi", "platform_display", "cairo", "libX11"}) {
            EXPECT_EQ(text.find(drawing), std::string::npos) << text;
        }
    }
    EXPECT_EQ(pclose(pipe), 0);
    // Without this, output with no (NEEDED) line would pass, since the loop would have compared
    // nothing.
    EXPECT_GT(needed, 0) << "no dependency read";
}

TEST(SharedLibrary, ExportsNothingElse) {
    // Lists only the dynamic symbols the library defines itself; those it imports from others are
    // left out.
    const std::string command = "nm -D --defined-only " + LibraryPath();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512];
    int exported = 0;
    while (fgets(line, sizeof line, pipe)) {
        const std::string text(line);
        // The name is the last field of the line: from "0000000000001139 T OLVNET_Login"
        // everything after the last space is taken, with the line feed still attached.
        std::string name = text.substr(text.rfind(' ') + 1);
        name.pop_back();  // the line feed
        // The linker's section markers, and the sanitizers' interface in their builds.
        if (name == "__bss_start" || name == "_edata" || name == "_end" ||
            name.rfind("__asan", 0) == 0 || name.rfind("__ubsan", 0) == 0 ||
            name.rfind("__sanitizer", 0) == 0 || name.rfind("__lsan", 0) == 0) {
            continue;
        }
        // rfind with position 0 can match only at the start of the name, which makes it a prefix
        // test.
        EXPECT_EQ(name.rfind("OLVNET_", 0), 0u) << "unexpected export " << name;
        ++exported;
    }
    EXPECT_EQ(pclose(pipe), 0);
    // The prefix check alone would let an unlisted OLVNET_ function through. Equal counts,
    // together with the test above that finds every listed name, leave no room for one.
    EXPECT_EQ(exported, static_cast<int>(kExports.size()));
}

}  // namespace
}  // namespace netsdk_test
