// LAN discovery against the simulator's discovery peer: every attribute of
// the found devices, requests as the peer reads them, resends and repeats,
// raw-XML answers, discovery chained into a login, and the end of a search.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "tests/netsdk/discovery_fixture.h"

namespace netsdk_test {
namespace {

using devicesim::Json;

// At 20 s a search outlasts the waits in the tests that use this value (5 s by default in
// WaitFor), so a missing result cannot be put down to the search having run out.
constexpr int kLongSearchMs = 20000;
// Compared with what the peer read character for character, so the space before "?>" and the one
// between the declaration and the element count too. The plain and the encrypted search are both
// held to this text.
constexpr const char* kSearchBody =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?> "
    "<MulticastRequestCommand DeviceType=\"0\" />";

// Walks the text in steps of three, two hex digits and one separator that is not checked: "02:1A"
// gives 0x02 from position 0 and 0x1A from position 3. An empty text gives no bytes, and
// std::stoul throws on a pair that does not start with a hex number.
std::vector<uint8_t> MacBytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t at = 0; at < text.size(); at += 3) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16)));
    }
    return bytes;
}

// N is deduced from the array, so a comparison covers the whole field, including bytes after the
// ones a device filled.
template <size_t N>
std::vector<uint8_t> Bytes(const uint8_t (&field)[N]) {
    return std::vector<uint8_t>(field, field + N);
}

// Every field of the record against the attributes the peer sent.
void ExpectRecordOf(const NetSearchDeviceInfo& found, const Json& device, void* user) {
    auto text = [&](const char* name) { return device[name].AsString(); };
    // The cast gives an unsigned value to compare with the record's fields; a negative attribute
    // would turn into a huge number and match no narrower unsigned field.
    auto number = [&](const char* name) { return static_cast<uint64_t>(device[name].AsInt()); };
    EXPECT_EQ(FieldText(found.device_id), text("DeviceId"));
    EXPECT_EQ(FieldText(found.device_name), text("DeviceName"));
    EXPECT_EQ(FieldText(found.serial_number), text("SN"));
    EXPECT_EQ(FieldText(found.software_version), text("SoftwareVer"));
    EXPECT_EQ(FieldText(found.machine_type), text("MachineType"));
    // Only this field and channel_count are compared through a mask. The other numbers are
    // compared whole, so a peer configured with a value too wide for one of them fails here.
    EXPECT_EQ(found.http_port, number("HttpPort") & 0xFFFF);
    EXPECT_EQ(found.device_type, number("DeviceType"));
    EXPECT_EQ(found.port, number("Port"));
    EXPECT_EQ(found.update_port, number("UpdatePort"));
    EXPECT_EQ(found.user, user);
    EXPECT_EQ(FieldText(found.device_ip), text("DeviceIp"));
    EXPECT_EQ(FieldText(found.gateway), text("Gateway"));
    EXPECT_EQ(FieldText(found.submask), text("Submask"));
    EXPECT_EQ(FieldText(found.dns1), text("DNS1"));
    EXPECT_EQ(FieldText(found.dns2), text("DNS2"));
    EXPECT_EQ(found.dhcp1, number("DHCP1"));
    EXPECT_EQ(found.dhcp2, number("DHCP2"));
    EXPECT_EQ(Bytes(found.mac), MacBytes(text("MacAddress")));
    EXPECT_EQ(Bytes(found.origin_mac), MacBytes(text("OriginMacAddress")));
    EXPECT_EQ(found.factory_flag, number("FactoryFlag"));
    EXPECT_EQ(found.all_subnet_onvif, number("AllSubNetOnvif"));
    EXPECT_EQ(FieldText(found.machine_info), text("MachineInfo"));
    EXPECT_EQ(found.running_time, number("RunningTime"));
    EXPECT_EQ(FieldText(found.af_version), text("AFVer"));
    EXPECT_EQ(found.external_type, number("ExternalType"));
    EXPECT_EQ(FieldText(found.ptz_type_name), text("PtzTypeName"));
    EXPECT_EQ(found.face_type, number("FaceType"));
    EXPECT_EQ(found.channel_count, number("ChannelNum") & 0xFF);
    EXPECT_EQ(found.inner_video_in, number("InnerVideoIn"));
    EXPECT_EQ(found.stitch_mode, number("IsStitchMode"));
    EXPECT_EQ(found.nic, number("Nic"));
    EXPECT_EQ(Bytes(found.wifi_mac), MacBytes(text("WifiMac")));
    // The reserved bytes must arrive as zeros, which catches a record handed out partly unfilled.
    EXPECT_EQ(Bytes(found.reserved), std::vector<uint8_t>(sizeof found.reserved, 0));
}

// The found record of the device with that id (fails when there is none).
NetSearchDeviceInfo FoundDevice(const std::vector<NetSearchDeviceInfo>& found,
                                const std::string& id) {
    // The first record with the id wins. Without one the test is marked failed but goes on with an
    // empty record, because ADD_FAILURE does not return; a caller may therefore use the result
    // without checking it.
    for (const NetSearchDeviceInfo& record : found) {
        if (FieldText(record.device_id) == id) {
            return record;
        }
    }
    ADD_FAILURE() << "device " << id << " not found";
    return NetSearchDeviceInfo{};
}

using SearchTest = DiscoveryTest;

TEST_F(SearchTest, FindsEveryDeviceWithEveryAttribute) {
    // Numbers wider than their fields are cut to them.
    StartPeer(
        Json::Array({Json::Object(), Json::Object({{"HttpPort", 65537}, {"ChannelNum", 260}})}));
    int user = 0;
    ASSERT_EQ(OLVNET_StartSearchDevice(nullptr, kLongSearchMs, 500, 0, 0, &user), 0);
    // Results come one event per device, and in no order this test relies on: the records are
    // looked up by id below.
    ASSERT_TRUE(events().WaitFor(NETEVENT_SEARCH_RESULT, 2));
    const std::vector<NetSearchDeviceInfo> found = Found();
    const std::vector<Json> devices = PeerDevices();
    ASSERT_EQ(devices.size(), 2u);
    for (const Json& device : devices) {
        SCOPED_TRACE(device["DeviceId"].AsString());
        ExpectRecordOf(FoundDevice(found, device["DeviceId"].AsString()), device, &user);
    }
    // ExpectRecordOf masks whatever the peer reports, so it would also pass if the wide numbers
    // had never been sent. The literals close that gap: 65537 - 65536 = 1 and 260 - 256 = 4.
    EXPECT_EQ(FoundDevice(found, "SIMDEV-00000001").http_port, 1);
    EXPECT_EQ(FoundDevice(found, "SIMDEV-00000001").channel_count, 4);

    const Json request = PeerRequests(24, 1)[0];
    EXPECT_EQ(request["violations"].size(), 0u) << request.Dump();
    // The plain search is sent in mode 2, the V2 search in mode 3; the body read by the peer is
    // the same for both.
    EXPECT_EQ(request["mode"].AsInt(), 2);
    EXPECT_EQ(request["body"].AsString(), kSearchBody);
    EXPECT_EQ(request["source"].AsString(), "127.0.0.1:60002");
}

TEST_F(SearchTest, EncryptedSearchIsReadAndAnsweredEncrypted) {
    StartPeer();
    ASSERT_EQ(OLVNET_StartSearchDeviceV2(nullptr, kLongSearchMs, 500, 0, 0, nullptr), 0);
    ASSERT_TRUE(events().WaitFor(NETEVENT_SEARCH_RESULT, 2));
    const Json request = PeerRequests(24, 1)[0];
    EXPECT_EQ(request["violations"].size(), 0u) << request.Dump();
    EXPECT_EQ(request["mode"].AsInt(), 3);
    EXPECT_EQ(request["body"].AsString(), kSearchBody);
    // The record itself is not needed: the call fails the test if the device is missing, which
    // shows that the answer was decoded far enough to yield its id.
    FoundDevice(Found(), "SIMDEV-00000000");
}

TEST_F(SearchTest, DiscoveryChainsIntoLogin) {
    StartPeer(Json::Array({Json::Object()}), Json::Object({{"destination", "broadcast"}}));
    ASSERT_EQ(OLVNET_StartSearchDevice("127.0.0.1", kLongSearchMs, 500, 0, 0, nullptr), 0);
    ASSERT_TRUE(events().WaitFor(NETEVENT_SEARCH_RESULT, 1));
    const NetSearchDeviceInfo device = Found()[0];
    OLVNET_HANDLE session = nullptr;
    // Address and port come from the found record and not from constants, so a wrong value in
    // either breaks the login here.
    ASSERT_EQ(OLVNET_Login_Plain(FieldText(device.device_ip).c_str(), device.port, kUser, kPassword,
                                 0, nullptr, &session),
              0);
    NetDeviceInfo info{};
    ASSERT_EQ(OLVNET_GetDeviceInfo(session, &info), 0);
    // The id is taken as exactly 15 characters, the length of "SIMDEV-00000000", so the comparison
    // does not depend on a terminator in the login's record.
    EXPECT_EQ(std::string(info.device_id, 15), FieldText(device.device_id));
}

TEST_F(SearchTest, ResendsEveryHalfSecondAndReportsEachDeviceOncePerAddress) {
    StartPeer();
    // With a resend every 500 ms, a search of 1300 ms sends at about 0, 500 and 1000 ms; the next
    // round would fall at 1500 ms, after its end. Three rounds to two destinations make the six
    // requests expected below.
    ASSERT_EQ(OLVNET_StartSearchDevice(nullptr, 1300, 100, 0, 0, nullptr), 0);
    // Each request goes to the broadcast address and to the group.
    const std::vector<Json> requests = PeerRequests(24, 6);
    ASSERT_GE(requests.size(), 6u);
    // Requests come in pairs, so i and i + 1 belong to one round and share its session, while i -
    // 2 is the round before and must have another one.
    for (size_t i = 0; i < 6; i += 2) {
        EXPECT_EQ(requests[i]["session"].AsString(), requests[i + 1]["session"].AsString());
        if (i > 0) {
            // The bound is 0.45 s and not 0.5 s to leave room for timer and scheduling jitter.
            EXPECT_GE(requests[i]["t"].AsDouble() - requests[i - 2]["t"].AsDouble(), 0.45);
            EXPECT_NE(requests[i]["session"].AsString(), requests[i - 2]["session"].AsString());
        }
    }
    // Six rounds of answers from one address: each device once.
    EXPECT_FALSE(events().WaitFor(NETEVENT_SEARCH_RESULT, 3, 600));
    EXPECT_EQ(events().EventsOf(NETEVENT_SEARCH_RESULT).size(), 2u);
    // The search has ended by now: no fourth round.
    EXPECT_EQ(PeerRequests(24, 7, 400).size(), 6u);
}

TEST_F(SearchTest, ReportsRepeatsWhenAskedAndDevicesThatMoved) {
    StartPeer(Json::Array({Json::Object()}));
    // The fifth argument asks for repeats, so the single device can supply both results.
    ASSERT_EQ(OLVNET_StartSearchDevice(nullptr, kLongSearchMs, 500, 0, 1, nullptr), 0);
    ASSERT_TRUE(events().WaitFor(NETEVENT_SEARCH_RESULT, 2, 3000));  // first answer and a resend

    // WaitFor counts what has been recorded since the last clear, so the counts of the second
    // search have to start from zero. The first search has not been stopped; the new one is
    // started over it with repeats off.
    events().Clear();
    ASSERT_EQ(OLVNET_StartSearchDevice(nullptr, kLongSearchMs, 500, 0, 0, nullptr), 0);
    ASSERT_TRUE(events().WaitFor(NETEVENT_SEARCH_RESULT, 1));
    // The same device now answers from another address, which makes it new to the search even with
    // repeats off.
    SetPeer(Json::Object({{"answer_from", "127.0.0.2"}}));
    ASSERT_TRUE(events().WaitFor(NETEVENT_SEARCH_RESULT, 2, 3000));
    // The 700 ms span at least one more resend, so an answer from the second address is repeated
    // in this time and must be held back.
    EXPECT_FALSE(events().WaitFor(NETEVENT_SEARCH_RESULT, 3, 700));
}

TEST_F(SearchTest, RawXmlAnswersCarryTheTextAndNeedAMacAddress) {
    // With the peer's own answers off, only the crafted ones arrive, which fixes the order of the
    // events checked below.
    StartPeer(Json::Array({Json::Object()}), Json::Object({{"answer", false}}));
    int user = 0;
    ASSERT_EQ(OLVNET_StartSearchDevice("127.0.0.1", kLongSearchMs, 500, 1, 1, &user), 0);
    // Called for its wait: the answers are crafted once a request has reached the peer.
    PeerRequests(24, 1);
    // Three answers are crafted but two events expected: this one has an empty MacAddress and is
    // dropped. The next shows that the address need only be present, since 'zz' is no hex number.
    CraftAnswer(Json::Object({{"attributes", Json::Object({{"MacAddress", ""}})}}));
    CraftAnswer(Json::Object({{"xml", "<DeviceInfo MacAddress='zz' DeviceId='odd'/>"}}));
    CraftAnswer(Json::Object());
    ASSERT_TRUE(events().WaitFor(NETEVENT_SEARCH_RESULT_XML, 2));
    const std::vector<RaisedEvent> raised = events().EventsOf(NETEVENT_SEARCH_RESULT_XML);
    EXPECT_EQ(std::string(raised[0].data.begin(), raised[0].data.end()),
              "<DeviceInfo MacAddress='zz' DeviceId='odd'/>");
    EXPECT_EQ(raised[0].As<NetDiscoveryXmlEvent>().user, &user);
    const std::string xml(raised[1].data.begin(), raised[1].data.end());
    // rfind with position 0 can match only at the very start, so this checks a prefix.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><DeviceInfo DeviceId=", 0), 0u)
        << xml;
    EXPECT_TRUE(events().EventsOf(NETEVENT_SEARCH_RESULT).empty());
}

TEST_F(SearchTest, NothingIsReportedAfterTheSearchStopped) {
    StartPeer(Json::Array({Json::Object()}), Json::Object({{"answer", false}}));
    // Repeats are on so that the silence at the end means something: with them off, the second
    // answer of the same device would be held back even by a running search.
    ASSERT_EQ(OLVNET_StartSearchDevice("127.0.0.1", kLongSearchMs, 500, 0, 1, nullptr), 0);
    PeerRequests(24, 1);
    CraftAnswer(Json::Object());
    ASSERT_TRUE(events().WaitFor(NETEVENT_SEARCH_RESULT, 1));
    ASSERT_EQ(OLVNET_StopSearchDevice(), 0);
    CraftAnswer(Json::Object());
    EXPECT_FALSE(events().WaitFor(NETEVENT_SEARCH_RESULT, 2, 400));
}

TEST_F(SearchTest, ZeroDurationSendsNothing) {
    StartPeer();
    // Zero is accepted and a negative duration refused. The one wait below covers both calls, so
    // neither may have sent a request.
    EXPECT_EQ(OLVNET_StartSearchDevice(nullptr, 0, 500, 0, 0, nullptr), 0);
    EXPECT_EQ(OLVNET_StartSearchDevice(nullptr, -1, 500, 0, 0, nullptr), NETERR_INVALID_ARG);
    EXPECT_TRUE(PeerRequests(24, 1, 300).empty());
}

}  // namespace
}  // namespace netsdk_test
