// Byte layouts the library builds or reads: the login request, the version
// comparison and the event records.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>

#include "netsdk/olvnetsdk.h"
#include "netsdk/wire/byte_order.h"
#include "netsdk/wire/device_version.h"
#include "netsdk/wire/event_records.h"
#include "netsdk/wire/login_request.h"
#include "tests/netsdk/hex.h"
#include "tests/support/param_name.h"
#include "util/vresult.h"

namespace netsdk_test {
namespace {

using NETSDK::LoadU32;

// The value is stored low byte first and the rest stays zero: 0x01020304 becomes 04 03 02 01, as
// the layout test expects.
std::array<uint8_t, NETSDK::kLoginOptionSize> Options(uint32_t first) {
    std::array<uint8_t, NETSDK::kLoginOptionSize> block{};
    NETSDK::StoreU32(block.data(), first);
    return block;
}

TEST(LoginRequest, PlainLayout) {
    const auto request =
        NETSDK::BuildLoginRequest("admin", "0123456789abcdefXYZ", 4, false, Options(0x01020304));
    // The name field is 32 bytes: "admin" fills 5, and the 54 zero digits are the 27 bytes of
    // padding.
    EXPECT_EQ(Hex(request.data(), 32), "61646d696e" + std::string(54, '0'));
    // 16 characters of the password, no terminator.
    EXPECT_EQ(Hex(request.data() + 32, 16), Hex("0123456789abcdef", 16));
    // Bytes 48 to 79: the marker, the 4 as a 16-bit number with its low byte first, four bytes
    // that are zero without masking, then the 24-byte option block.
    EXPECT_EQ(Hex(request.data() + 48, 32),
              "7a72"
              "0400"
              "00000000"
              "04030201" +
                  std::string(40, '0'));
}

TEST(LoginRequest, MaskedWordsIncludePadding) {
    const auto plain = NETSDK::BuildLoginRequest("u", "p", 2, false, Options(0));
    const auto masked = NETSDK::BuildLoginRequest("u", "p", 2, true, Options(0));
    for (size_t at = 0; at < 48; at += 4) {
        // Name and password fields, 48 bytes, are masked word by word. Padding words are included,
        // so a zero word must turn into the constant itself.
        EXPECT_EQ(LoadU32(masked.data() + at), LoadU32(plain.data() + at) ^ 0x5D3A5D3Au) << at;
    }
    // The word at 52 tells the reader that the fields are masked. The options from 56 on stay as
    // they were, so the two requests must match there.
    EXPECT_EQ(LoadU32(masked.data() + 52), 1u);
    EXPECT_EQ(std::memcmp(masked.data() + 56, plain.data() + 56, 24), 0);
}

struct VersionCase {
    const char* device;
    bool newer;

    // Lets a failing case print its version text instead of the raw bytes of the struct.
    friend void PrintTo(const VersionCase& c, std::ostream* out) { *out << '"' << c.device << '"'; }
};

class VersionTest : public ::testing::TestWithParam<VersionCase> {};

// The comparison is strict: a version that equals the reference is not newer.
TEST_P(VersionTest, ComparesWithTheEncryptionReference) {
    EXPECT_EQ(NETSDK::IsNewerThan(GetParam().device, NETSDK::kEncryptedConfigVersion),
              GetParam().newer)
        << GetParam().device;
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionTest,
    ::testing::Values(VersionCase{"V1.0.4.4-build:00000000", true},
                      VersionCase{"V1.0.4.3-build:20250718", true},
                      VersionCase{"V1.0.4.3-build:20250717999999", false},
                      VersionCase{"V1.0.4.3-build:20250717000000", false},
                      VersionCase{"V1.0.4-build:29990101", false},
                      VersionCase{"V1.0.5-build:2000", true},
                      VersionCase{"V1.0.4.3-build:2026", false}, VersionCase{"V2", false},
                      VersionCase{"-build:20990101", false}, VersionCase{"V-build:20990101", false},
                      VersionCase{"V1.0.4.3-build:x-build:20990101", false},
                      VersionCase{"Vx.y-build:20990101", false},
                      VersionCase{"V99999999999999999999-build:1", true}, VersionCase{"", false}),
    [](const auto& info) { return test_support::ParamName(info.param.device); });

TEST(DeviceVersion, IsReadWithinItsField) {
    NetDeviceInfo device;
    // With no zero byte in the whole struct, a plain C string read would run on into the next
    // fields; the length must stop at the size of the version field.
    std::memset(&device, 'V', sizeof device);  // no terminator anywhere
    EXPECT_EQ(NETSDK::VersionText(device).size(), sizeof device.version);
    std::strcpy(device.version, "V1.0.5-build:20260101");
    EXPECT_EQ(NETSDK::VersionText(device), "V1.0.5-build:20260101");
}

// Callers store and compare these numbers; they never change.
TEST(ResultCodes, KeepTheirNumbers) {
    const struct {
        int code;
        uint32_t number;
    } cases[] = {
        {NET_OK, 0},
        {NETERR_BAD_INPUT, 0x80008f01},
        {NETERR_NO_MEMORY, 0x80008f02},
        {NETERR_NO_CALLBACK, 0x80008f03},
        {NETERR_CONNECT, 0x80008f04},
        {NETERR_SEND, 0x80008f05},
        {NETERR_TIMEOUT, 0x80008f06},
        {NETERR_BAD_MESSAGE, 0x80008f07},
        {NETERR_INVALID_ARG, 0x80008f08},
        {NETERR_TOO_MANY_USERS, 0x80008f0a},
        {NETERR_BAD_CREDENTIALS, 0x80008f0b},
        {NETERR_NO_PERMISSION, 0x80008f0c},
        {NETERR_EXCEPTION, 0x80008f0e},
        {NETERR_BAD_XML, 0x80008f0f},
        {NETERR_FILE_OPEN, 0x80008f10},
        {NETERR_BUFFER_TOO_SMALL, 0x80008f11},
        {NETERR_FILE_SHORT, 0x80008f12},
        {NETERR_FILE_FORMAT, 0x80008f14},
        {NETERR_BAD_MAGIC, 0x80008f64},
        {NETERR_NOT_CONNECTED, 0x80008f66},
        {NETERR_NO_LOGON, 0x80008f67},
        {NETERR_NO_ANSWER, 0x80008f6a},
        {NETERR_BUSY, 0x80008f6b},
        {NETERR_NO_ADAPTERS, 0xffffffff},
        {NETERR_NO_LOCAL_ENDPOINT, 0xfffffffe},
        {VELDRA::V_ERR_INVALID_ARG, 0x80008001},
        {VELDRA::V_ERR_TIMEOUT, 0x80008007},
        {VELDRA::V_ERR_SEND_PARTIAL, 0x80008067},
        {VELDRA::V_ERR_UDP_OPEN, 0x80008080},
    };
    // The codes pass through int in the table and in the library's results, so the enums must have
    // its size for no bits to be lost.
    static_assert(sizeof(NetResult) == sizeof(int));
    static_assert(sizeof(VELDRA::VResult) == sizeof(int));
    for (const auto& c : cases) {
        // Compared as unsigned because the error codes are negative as int: 0xffffffff is -1 and
        // 0xfffffffe is -2.
        EXPECT_EQ(static_cast<uint32_t>(c.code), c.number) << std::hex << c.number;
    }
}

TEST(EventRecords, LayoutsFollowTheDocumentedOrder) {
    // Offsets are counted from the size of the leading pointer, so the checks hold for 32-bit and
    // 64-bit builds. With 8-byte pointers device_id is at 8 and port at 88, which leaves 80 bytes
    // for the two texts.
    EXPECT_EQ(offsetof(NetObjectEvent, device_id), sizeof(void*));
    EXPECT_EQ(offsetof(NetObjectEvent, port), sizeof(void*) + 80);
    EXPECT_EQ(offsetof(NetAlarmEvent, alarm), sizeof(void*) + 16);
    EXPECT_EQ(offsetof(NetAlarmEvent, host), sizeof(void*) + 56);
    EXPECT_EQ(offsetof(NetPushPairEvent, first), sizeof(void*) + 84);
    EXPECT_EQ(offsetof(NetModuleEvent, header), sizeof(void*) + 84);
    EXPECT_EQ(offsetof(NetUpgradeEvent, percent), sizeof(void*) * 2 + 16);
}

TEST(EventRecords, SourceTextsAreCutAndTerminated) {
    NetDeviceInfo device;
    std::memset(&device, 0, sizeof device);
    std::memcpy(device.device_id, "ABCDEFGHIJKLMNOP", 16);  // 16 characters, no terminator
    device.version[0] = 'Q';
    const std::string host(100, 'h');
    int handle = 0;
    const NETSDK::EventSource source(&handle, device, host, 8000, &handle);
    const NetObjectEvent record = NETSDK::MakeObjectEvent(source);
    // The id fills its source field to the last byte, so the copy gives up the 16th character for
    // the terminator. The Q from the version must not appear behind it.
    EXPECT_STREQ(record.device_id, "ABCDEFGHIJKLMNO");
    // 100 characters are cut to 63, leaving room for the terminator.
    EXPECT_EQ(std::string(record.host), std::string(63, 'h'));
    EXPECT_EQ(record.port, 8000);
    EXPECT_EQ(record.handle, &handle);
    EXPECT_EQ(record.user, &handle);
}

TEST(EventRecords, PushedPayloadsAreSplitAsDocumented) {
    NetDeviceInfo device{};
    const NETSDK::EventSource source(nullptr, device, "h", 1, nullptr);
    // Each byte holds its own offset, so an expected value also names the place it was read from.
    std::vector<uint8_t> payload(47);
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<uint8_t>(i);
    }
    const NetAlarmEvent alarm = NETSDK::MakeAlarmEvent(source, payload.data());
    EXPECT_EQ(alarm.alarm.alarm_type, 8);
    // A 16-bit number from bytes 12 and 13, low byte first: 12 + 13 * 256 = 3340. Type and state
    // are the single bytes at 8 and 16.
    EXPECT_EQ(alarm.alarm.channel, 12 + 13 * 256);
    EXPECT_EQ(alarm.alarm.state, 16);
    const NetPushReportEvent report =
        NETSDK::MakePushReportEvent(source, payload.data(), payload.size());
    EXPECT_EQ(report.report[39], 39);
    // The first 40 bytes are held in the record, but the tail points into the payload, so the
    // payload must outlive the use of the record. Of 47 bytes, 7 are left for the tail.
    EXPECT_EQ(report.tail, payload.data() + 40);
    EXPECT_EQ(report.tail_length, 7u);
    const NetModuleEvent module = NETSDK::MakeModuleEvent(source, payload.data(), 40);
    EXPECT_EQ(module.header.bytes[0], 0);
    // Exactly 40 bytes are all header, so the data is empty and its length 0.
    EXPECT_EQ(module.data_length, 0u);
    // One 32-bit value carries both numbers: the low half, 3, comes first and the high half, 5,
    // second.
    const NetPushPairEvent pair = NETSDK::MakePushPairEvent(source, 0x00050003);
    EXPECT_EQ(pair.first, 3u);
    EXPECT_EQ(pair.second, 5u);
}

}  // namespace
}  // namespace netsdk_test
