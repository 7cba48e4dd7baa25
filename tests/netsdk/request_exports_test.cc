// Every configuration, PTZ, maintenance and file export against the device
// simulator: what the device receives (command, flags, payload byte for
// byte, as the protocol lays them out), what comes back to the caller, and
// the arguments refused before anything is sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "tests/netsdk/request_sim_fixture.h"

namespace netsdk_test {
namespace {

using devicesim::Json;

// Bytes 0, 1, 2, ... of a record.
template <class Record>
Record Counting(uint8_t first = 0) {
    // The bytes are written straight over the record's memory, so padding is filled as well, and
    // Record has to be a plain data type. The cast makes the count wrap after 0xff. With first =
    // 0x10 the record reads 10 11 12 and so on, which makes a dropped or shifted byte visible in
    // the payload.
    Record record;
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    for (size_t i = 0; i < sizeof record; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return record;
}

// Takes the record's memory image as the expected wire bytes, so it only holds for records whose
// layout in memory is the same as on the wire.
template <class Record>
std::string HexOf(const Record& record) {
    return Hex(&record, sizeof record);
}

// One export call and what must follow from it. The table test runs call, compares its return
// value with result, then looks up the request by command and compares flags, length and payload.
struct GoldenCase {
    const char* name;
    uint16_t command;
    uint8_t flags;
    // Two digits stand for one byte, so the expected request length is half the size of this
    // string.
    std::string payload;  // hex, as the device must receive it
    int result;
    std::function<int(OLVNET_HANDLE)> call;
};

class RequestExportsTest : public RequestSimTest {};

// The records are static because the lambdas use them without capturing them, and run after this
// function has returned. The upload path and name are local strings, so that case captures copies
// of them.
std::vector<GoldenCase> GoldenCases(const std::string& upload_path) {
    static const NetPtzCommand kPtz{0, 2, 0xFF, 21, 3, 4, {}};
    static const NetPtz3DRequest k3D{1200, 900, -2500, 3000, 1, {}};
    // Four fields get known values and the rest keep the counting bytes. Set and clear must carry
    // the whole record, while call builds a different request from it: 0001ff180005, where 01 is
    // the channel, ff the marker and 05 the preset, followed by 18 zero bytes.
    static NetPtzPresetRecord preset = [] {
        NetPtzPresetRecord record = Counting<NetPtzPresetRecord>(0x10);
        record.address = 0;
        record.channel = 1;
        record.marker = 0xFF;
        record.preset = 5;
        return record;
    }();
    // Starts at 0x70 so that its first byte differs from both values the tour requests put there,
    // 01 for add and 00 for remove.
    static const NetPtzTourPoint kPoint = Counting<NetPtzTourPoint>(0x70);
    static const NetPtzPosition kPosition = Counting<NetPtzPosition>(0x30);
    static const NetModuleHeader kModule = Counting<NetModuleHeader>(0x80);
    static const uint32_t kItems[] = {5, 6};
    static const uint8_t kBegin[8] = {0xe9, 0x07, 12, 1, 8, 30, 0, 0};
    static const uint8_t kEnd[8] = {0xe9, 0x07, 12, 2, 9, 45, 10, 0};
    // The last 32 bytes of the 3D request: the fifth value of k3D, 1, then zeros. Before them come
    // the channel 9 as 09000000, 1200 as b004, 900 as 8403, -2500 as 3cf6ffff and 3000 as
    // b80b0000, 48 bytes in all.
    const std::string tail_of_3d = "01" + Zeros(31);
    // Dropping two hex digits removes one byte, the 0x70 at the start of kPoint. The export must
    // send 01 in its place, whatever the caller's record holds there.
    const std::string tour_point = "01" + HexOf(kPoint).substr(2);
    const std::string upload_name = "settings.bin";

    // Numbers travel little-endian, and their order on the wire is not always the argument order.
    // IOCtrl(1, 2, 3, 4) becomes 01000000 0300 0200 04000000, with 3 ahead of 2. ToDefaultParamEx
    // sends its last argument 3 first, then the count 2, then the items 5 and 6.
    return {
        {"GetServerConfig plain", 404, 0, "05000100", 0,
         [](OLVNET_HANDLE s) {
             uint8_t buffer[256];
             int32_t length = sizeof buffer;
             // The first number and the last one are sent as two 16-bit values: 5 and 1 give 0500
             // 0100.
             return OLVNET_GetServerConfig(s, 5, buffer, &length, 1);
         }},
        {"SetServerConfig plain", 405, 0, "05000100" + HexText("abc"), 0,
         [](OLVNET_HANDLE s) { return OLVNET_SetServerConfig(s, 5, "abc", 3, 1); }},
        {"SetServerConfig empty", 405, 0, "07000000", 0,
         [](OLVNET_HANDLE s) { return OLVNET_SetServerConfig(s, 7, nullptr, 0, 0); }},
        {"GetServerMultiConfig", 404, 0, "0102030405", 0,
         [](OLVNET_HANDLE s) {
             uint8_t buffer[256];
             int32_t length = sizeof buffer;
             // The request bytes go out as they are, with nothing put in front, and their length
             // is passed separately.
             return OLVNET_GetServerMultiConfig(s, "\x01\x02\x03\x04\x05", 5, buffer, &length);
         }},
        {"SetServerMultiConfig", 405, 0, "0a0b0c0d0e0f", 0,
         [](OLVNET_HANDLE s) {
             return OLVNET_SetServerMultiConfig(s, "\x0a\x0b\x0c\x0d\x0e\x0f", 6);
         }},
        {"IOCtrl", 406, 0, "010000000300020004000000", 0,
         [](OLVNET_HANDLE s) { return OLVNET_IOCtrl(s, 1, 2, 3, 4); }},
        {"GetServerCapability", 408, 0, "c0ffee", 0,
         [](OLVNET_HANDLE s) {
             uint8_t buffer[4096];
             int32_t length = sizeof buffer;
             return OLVNET_GetServerCapability(s, "\xc0\xff\xee", 3, buffer, &length);
         }},
        {"GetServerCapabilityV20", 418, 0, "beef", 0,
         [](OLVNET_HANDLE s) {
             uint8_t buffer[4096];
             int32_t length = sizeof buffer;
             return OLVNET_GetServerCapabilityV20(s, "\xbe\xef", 2, buffer, &length);
         }},
        {"VerifyParam", 715, 0, "01000200" + HexText("xyz"), 0,
         [](OLVNET_HANDLE s) {
             // A writable array, because the device's answer is written back over the data that
             // was sent.
             char data[] = "xyz";
             return OLVNET_VerifyParam(s, 1, data, 3, 2);
         }},
        {"GetCalibration", 717, 0, "", 0,
         [](OLVNET_HANDLE s) {
             uint8_t* buffer = nullptr;
             int32_t length = 0;
             // The export supplies the buffer here and the caller gives it back with
             // OLVNET_FreeBuffer. The result is kept in a variable so that the buffer can be
             // released before returning.
             const int result = OLVNET_GetCalibration(s, &buffer, &length);
             OLVNET_FreeBuffer(buffer);
             return result;
         }},
        {"GetVideoMediaInfo", 718, 0, "0200010005000000", 0,
         [](OLVNET_HANDLE s) {
             uint8_t buffer[256];
             int32_t length = sizeof buffer;
             // The 5 stands after the buffer arguments but is part of the request: 0200, 0100,
             // then 05000000 as a 32-bit value.
             return OLVNET_GetVideoMediaInfo(s, 2, 1, buffer, &length, 5);
         }},
        {"SendModuleMsg", 502, 0, HexOf(kModule) + "d1d2", 0,
         [](OLVNET_HANDLE s) {
             uint8_t reply[256];
             // This export takes the address of a pointer, yet here the pointer already leads to
             // the caller's own array, with its capacity in length. Nothing is freed afterwards.
             uint8_t* buffer = reply;
             int32_t length = sizeof reply;
             return OLVNET_SendModuleMsg(s, kModule, "\xd1\xd2", 2, &buffer, &length);
         }},
        {"PTZControl", 705, 0, HexOf(kPtz), 0,
         [](OLVNET_HANDLE s) { return OLVNET_PTZControl(s, &kPtz); }},
        {"PTZPreset set", 410, 0, HexOf(preset), 0,
         [](OLVNET_HANDLE s) { return OLVNET_PTZPreset(s, 0, &preset); }},
        {"PTZPreset clear", 411, 0, HexOf(preset), 0,
         [](OLVNET_HANDLE s) { return OLVNET_PTZPreset(s, 1, &preset); }},
        {"PTZPreset call", 705, 0, "0001ff180005" + Zeros(18), 0,
         [](OLVNET_HANDLE s) { return OLVNET_PTZPreset(s, 2, &preset); }},
        {"QueryPreset", 409, 0, "07000000", 0,
         [](OLVNET_HANDLE s) {
             uint8_t buffer[1024];
             int32_t length = sizeof buffer;
             return OLVNET_QueryPreset(s, buffer, &length, 7);
         }},
        {"PTZTour add", 412, 0, "03020100" + tour_point, 0,
         [](OLVNET_HANDLE s) { return OLVNET_PTZTour(s, 0, 1, 2, 3, &kPoint); }},
        {"PTZTour remove", 412, 0, "1f070400" + ("00" + HexOf(kPoint).substr(2)), 0,
         [](OLVNET_HANDLE s) { return OLVNET_PTZTour(s, 1, 4, 7, 31, &kPoint); }},
        {"PTZTour start", 705, 0, "0001ff1d0800" + Zeros(18), 0,
         [](OLVNET_HANDLE s) { return OLVNET_PTZTour(s, 2, 1, 7, 0, nullptr); }},
        {"PTZTour stop", 705, 0, "0002ff1e0100" + Zeros(18), 0,
         [](OLVNET_HANDLE s) { return OLVNET_PTZTour(s, 3, 2, 0, 0, nullptr); }},
        {"QueryTour", 413, 0, "03020000", 0,
         [](OLVNET_HANDLE s) {
             uint8_t buffer[256];
             uint32_t length = sizeof buffer;
             // The tour number comes before the channel on the wire, so channel 2 and tour 3 give
             // 0302. The buffer is exactly 256 bytes, and a capacity of 255 is refused.
             return OLVNET_QueryTour(s, buffer, &length, 2, 3);
         }},
        {"PTZTrack", 705, 0, "0003ff6b0100" + Zeros(18), 0,
         [](OLVNET_HANDLE s) { return OLVNET_PTZTrack(s, 1, 3, 0); }},
        {"PTZTrack other type", 705, 0, "0001ff6d0800" + Zeros(18), 0,
         [](OLVNET_HANDLE s) { return OLVNET_PTZTrack(s, 9, 1, 7); }},
        {"Ball3DCtrl", 414, 0, "09000000b00484033cf6ffffb80b0000" + tail_of_3d, 0,
         [](OLVNET_HANDLE s) { return OLVNET_Ball3DCtrl(s, &k3D, 9); }},
        {"PTZGetPosition", 709, 0, HexOf(kPosition), 0,
         [](OLVNET_HANDLE s) {
             // The record is both request and answer: its bytes are sent, then the reply is
             // written over them. A copy keeps the shared kPosition unchanged for the set case
             // that follows.
             NetPtzPosition position = kPosition;
             return OLVNET_PTZGetPosition(s, &position);
         }},
        {"PTZSetPosition", 710, 0, HexOf(kPosition), 0,
         [](OLVNET_HANDLE s) { return OLVNET_PTZSetPosition(s, &kPosition); }},
        {"Reboot", 701, 0, "", 0, [](OLVNET_HANDLE s) { return OLVNET_Reboot(s); }},
        {"ToDefaultParam", 702, 0, "0100000000000000", 0,
         [](OLVNET_HANDLE s) { return OLVNET_ToDefaultParam(s); }},
        {"ToDefaultParamEx", 702, 0, "03000000020000000500000006000000", 0,
         [](OLVNET_HANDLE s) { return OLVNET_ToDefaultParamEx(s, kItems, 2, 3); }},
        {"ForceKeyFrame", 703, 0, "02010000", 0,
         [](OLVNET_HANDLE s) { return OLVNET_ForceKeyFrame(s, 2, 1); }},
        {"FormatSDCard", 706, 0, "01000000", 0,
         [](OLVNET_HANDLE s) { return OLVNET_FormatSDCard(s, 1); }},
        {"GetSDCardInfo", 707, 0, "04000000", 0,
         [](OLVNET_HANDLE s) {
             uint32_t first = 0;
             uint32_t second = 0;
             return OLVNET_GetSDCardInfo(s, 4, &first, &second);
         }},
        {"ManufactureTest", 708, 0, "01000000020000000300000004000000", 0,
         [](OLVNET_HANDLE s) { return OLVNET_ManufactureTest(s, 1, 2, 3, 4); }},
        {"SetFactoryMode", 726, 0, "", 0, [](OLVNET_HANDLE s) { return OLVNET_SetFactoryMode(s); }},
        {"SetWriteLogLevel", 729, 0, "03000000", 0,
         [](OLVNET_HANDLE s) { return OLVNET_SetWriteLogLevel(s, 3); }},
        {"SearchLog", 711, 0, "02000000" + Hex(kBegin, 8) + Hex(kEnd, 8) + Zeros(64), 0,
         [](OLVNET_HANDLE s) {
             uint8_t* buffer = nullptr;
             int32_t length = 0;
             // The request is 84 bytes: 4 for the value 2, 8 for each time, then 64 zeros.
             const int result = OLVNET_SearchLog(s, 2, kBegin, kEnd, &buffer, &length);
             OLVNET_FreeBuffer(buffer);
             return result;
         }},
        {"SearchLog without end", 711, 0, "01000000" + Hex(kBegin, 8) + Zeros(72), 0,
         [](OLVNET_HANDLE s) {
             uint8_t* buffer = nullptr;
             int32_t length = 0;
             // A null end leaves its 8 bytes zero instead of shortening the request, so 4 + 8 + 72
             // is again 84 bytes.
             const int result = OLVNET_SearchLog(s, 1, kBegin, nullptr, &buffer, &length);
             OLVNET_FreeBuffer(buffer);
             return result;
         }},
        {"CheckRemoteUser", 731, 0,
         HexText(kUser) + Zeros(32 - 5) + HexText(kPassword) + Zeros(84 - 6), 0,
         [](OLVNET_HANDLE s) { return OLVNET_CheckRemoteUser(s, kUser, kPassword, 0, 0); }},
        {"CheckRemoteUser long password", 731, static_cast<uint8_t>(0),
         HexText("bob") + Zeros(29) + HexText("0123456789abcdef") + Zeros(68),
         static_cast<int>(0x80008f0b),
         [](OLVNET_HANDLE s) {
             // The password has 19 characters and only the first 16 are sent; XYZ is cut off
             // without an error from the export. The fields keep their sizes: 3 + 29 bytes for the
             // name, 16 + 68 for the password. The request does reach the device, and the call
             // returns a failure code.
             return OLVNET_CheckRemoteUser(s, "bob", "0123456789abcdefXYZ", 0, 0);
         }},
        {"UploadFile", 719, 0,
         "2a000000" + HexText(upload_name) + Zeros(256 - upload_name.size()) + "05000000" +
             HexText("hello"),
         0,
         [upload_path, upload_name](OLVNET_HANDLE s) {
             // The request holds 42 as 2a000000, the name padded to 256 bytes, the file size 5 and
             // the contents: 4 + 256 + 4 + 5 = 269 bytes. The local path is not sent.
             return OLVNET_UploadFile(s, upload_path.c_str(), upload_name.c_str(), 42);
         }},
        {"DownloadFile", 727, 0, HexText("logs/a.txt"), 0,
         [](OLVNET_HANDLE s) {
             uint8_t* buffer = nullptr;
             int32_t length = 0;
             // The path is sent as its 10 characters alone, with neither a length in front nor a
             // closing zero.
             const int result = OLVNET_DownloadFile(s, "logs/a.txt", &buffer, &length, 0);
             OLVNET_FreeBuffer(buffer);
             return result;
         }},
        {"RealTimeCmd", 728, 0, HexText("uptime"), 0,
         [](OLVNET_HANDLE s) {
             uint8_t* buffer = nullptr;
             int32_t length = 0;
             const int result = OLVNET_RealTimeCmd(s, "uptime", &buffer, &length, 0);
             OLVNET_FreeBuffer(buffer);
             return result;
         }},
        {"GetYuvData", 730, 0, "01020300" + Zeros(12), 0,
         [](OLVNET_HANDLE s) {
             uint8_t* buffer = nullptr;
             int32_t length = 0;
             // The three numbers take the first bytes of a 16-byte request; the rest of it is
             // zero.
             const int result = OLVNET_GetYuvData(s, 1, 2, 3, &buffer, &length, 0);
             OLVNET_FreeBuffer(buffer);
             return result;
         }},
    };
}

// All cases share one session, so a call that damaged the connection would also fail the cases
// after it.
TEST_F(RequestExportsTest, EveryExportSendsItsLayout) {
    const std::string upload_path = ProcessTempPath("netreq_golden_upload.bin");
    {
        std::FILE* file = std::fopen(upload_path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // fputs adds no newline or closing zero, so the file is exactly the 5 bytes the upload
        // case expects.
        std::fputs("hello", file);
        std::fclose(file);
    }
    OLVNET_HANDLE session = LoggedIn();
    for (const GoldenCase& golden : GoldenCases(upload_path)) {
        SCOPED_TRACE(golden.name);
        // Taken anew for each case, because several cases use the same command, 705 for example,
        // and must not find an earlier case's request.
        const int64_t mark = Mark();
        EXPECT_EQ(golden.call(session), golden.result);
        // Stays empty when no matching request is found, so a missing request also fails the
        // comparison below wherever a payload is expected.
        std::string payload;
        const Json record = Received(golden.command, mark, &payload);
        EXPECT_EQ(record["flags"].AsInt(), golden.flags);
        EXPECT_EQ(record["length"].AsInt(), static_cast<int64_t>(golden.payload.size() / 2));
        EXPECT_EQ(payload, golden.payload);
    }
    ExpectNoViolations();
    // The session must survive the whole table, including the user check that ends in an error.
    EXPECT_TRUE(events().EventsOf(NETEVENT_LOGON_DISCONNECTED).empty());
    std::remove(upload_path.c_str());
}

}  // namespace
}  // namespace netsdk_test
