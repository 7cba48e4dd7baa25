// Discovery datagrams against the simulator's discovery peer: the broadcast
// configuration commands read against their templates byte for byte, and
// malformed or hostile answers, which must raise nothing (or exactly what a
// sound reading gives) and never overrun a buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "tests/netsdk/discovery_fixture.h"

namespace netsdk_test {
namespace {

using devicesim::Json;

// Long enough to outlast the checks, so that a search does not end by itself in the middle of a
// test; the fixture's TearDown stops it.
constexpr int kLongSearchMs = 20000;
constexpr const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n";
constexpr const char* kMac = "00:11:22:AA:BB:C1";

// Settings for the simulated device whose address ends in C1. Clearing the record first leaves
// dns2 empty, which the expected XML shows as dns2=''. dhcp1 and dhcp2 get different values, 0 and
// 3, so that swapping them in the output would be noticed.
NetSearchDeviceInfo TargetRecord() {
    NetSearchDeviceInfo record;
    std::memset(&record, 0, sizeof record);
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xC1};
    std::memcpy(record.mac, mac, sizeof mac);
    std::strcpy(record.device_ip, "127.0.0.9");
    std::strcpy(record.submask, "255.255.0.0");
    std::strcpy(record.gateway, "127.0.0.1");
    std::strcpy(record.dns1, "127.0.0.7");
    record.dhcp1 = 0;
    record.dhcp2 = 3;
    return record;
}

// One broadcast export with what its datagram must hold: the command and mode as the peer reads
// them, and the XML between the root tags.
struct ConfigCase {
    const char* name;
    std::function<int(const NetSearchDeviceInfo*)> call;
    int command;
    int mode;
    std::string inner;
};

std::vector<ConfigCase> ConfigCases() {
    // The attributes follow TargetRecord: dhcp1 lands in the ondhcp of eth, dhcp2 in that of dns.
    // Spacing, quotes and line breaks count, because the body is compared as a whole string.
    const std::string network = std::string("<eth mac='") + kMac +
                                "' ondhcp='0' ip='127.0.0.9' submask='255.255.0.0' "
                                "gateway='127.0.0.1'>\n<dns ondhcp='3' dns1='127.0.0.7' "
                                "dns2=''/>\n</eth>\n";
    const std::string reboot = std::string("<reboot mac='") + kMac + "'/>\n";
    const std::string reset =
        std::string("<reset mac='") + kMac + "' filter='' module='' reboot='1' />\n";
    // Each plain export is paired with a V2 form that sends the same command and XML but mode 3 in
    // place of 2.
    return {
        {"ConfigDevice", [](auto* r) { return OLVNET_ConfigDevice(1, 2, r); }, 25, 2, network},
        {"ConfigDeviceV2", [](auto* r) { return OLVNET_ConfigDeviceV2(0, 0, r); }, 25, 3, network},
        {"ConfigDeviceEx", [](auto* r) { return OLVNET_ConfigDeviceEx("127.0.0.1", 0, 0, r); }, 25,
         2, network},
        {"ConfigDeviceExV2", [](auto* r) { return OLVNET_ConfigDeviceExV2(nullptr, 0, 0, r); }, 25,
         3, network},
        {"RebootBroadcast", [](auto* r) { return OLVNET_RebootBroadcast(0, 0, r); }, 26, 2, reboot},
        {"RebootBroadcastV2", [](auto* r) { return OLVNET_RebootBroadcastV2(0, 0, r); }, 26, 3,
         reboot},
        {"ToDefaultParamBroadcast", [](auto* r) { return OLVNET_ToDefaultParamBroadcast(0, 0, r); },
         27, 2, reset},
        {"ToDefaultParamBroadcastV2",
         [](auto* r) { return OLVNET_ToDefaultParamBroadcastV2(0, 0, r); }, 27, 3, reset},
    };
}

using BroadcastConfigTest = DiscoveryTest;

TEST_F(BroadcastConfigTest, DatagramsFollowTheTemplatesByteForByte) {
    StartPeer(Json::Array({Json::Object(), Json::Object()}),
              Json::Object({{"apply_config", false}}));
    const NetSearchDeviceInfo record = TargetRecord();
    std::map<int, int> sent;  // per command: each export sends to broadcast and group
    for (const ConfigCase& row : ConfigCases()) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.call(&record), 0);
        // The peer's log keeps growing, so the number to wait for is a running total per command.
        // The four ConfigDevice exports share command 25 and wait for 2, 4, 6 and 8 requests in
        // turn.
        sent[row.command] += 2;
        const std::vector<Json> requests = PeerRequests(row.command, sent[row.command]);
        ASSERT_EQ(requests.size(), static_cast<size_t>(sent[row.command]));
        // The last two requests belong to this row; the earlier ones were checked in theirs.
        for (size_t i = requests.size() - 2; i < requests.size(); ++i) {
            const Json& request = requests[i];
            EXPECT_EQ(request["violations"].size(), 0u) << request.Dump();
            EXPECT_EQ(request["mode"].AsInt(), row.mode);
            EXPECT_EQ(request["mac_tail"].AsString(), "aabbc1");
            EXPECT_EQ(request["body"].AsString(), kHead + row.inner + "</root>\n");
            EXPECT_EQ(request["source"].AsString(), "127.0.0.1:60002");
        }
    }
    // A missing record is refused as a bad argument; the last check below passes a good record and
    // expects the different code for no answer.
    EXPECT_EQ(OLVNET_RebootBroadcast(0, 0, nullptr), NETERR_INVALID_ARG);
    EXPECT_EQ(OLVNET_ConfigDeviceEx("127.0.0.1", 0, 0, nullptr), NETERR_INVALID_ARG);
    EXPECT_EQ(OLVNET_ConfigDeviceEx("192.0.2.1", 0, 0, &record), NETERR_NO_ANSWER);
}

TEST_F(BroadcastConfigTest, NewSettingsShowInTheNextSearch) {
    StartPeer();
    const NetSearchDeviceInfo record = TargetRecord();
    ASSERT_EQ(OLVNET_ConfigDevice(0, 0, &record), 0);
    // Used only for its wait: both copies of the command must have reached the peer before the
    // search starts, or the search might still report the old settings.
    PeerRequests(25, 2);
    ASSERT_EQ(OLVNET_StartSearchDevice(nullptr, kLongSearchMs, 500, 0, 0, nullptr), 0);
    ASSERT_TRUE(events().WaitFor(NETEVENT_SEARCH_RESULT, 2));
    // The target is told apart by the last byte of its address. The other device must keep its
    // defaults, which shows that the command changed only the one it named.
    for (const NetSearchDeviceInfo& found : Found()) {
        const bool target = found.mac[5] == 0xC1;
        EXPECT_EQ(FieldText(found.device_ip), target ? "127.0.0.9" : "127.0.0.1");
        EXPECT_EQ(FieldText(found.submask), target ? "255.255.0.0" : "255.0.0.0");
        EXPECT_EQ(found.dhcp2, target ? 3 : 1);
    }
}

// An answer bent in one way, and the number of search results it may raise, not counting the end
// mark the test sends after it.
struct MalformedCase {
    const char* name;
    Json fields;  // discovery_answer fields of the crafted answer (device 0)
    size_t reported;
};

// Builds the crafted answers, each a set of fields laid over a normal one. Not every oddity
// silences an answer: a bad MAC or an odd session length still yields one result, and two copies
// in one datagram yield two. The padded rows sit on either side of the size limit, with 120000
// reported and 200000 not.
std::vector<MalformedCase> MalformedCases() {
    // The session string that starts with zero is given its length, 4, since a constructor without
    // it would stop at the first zero byte and yield an empty string. Its literal is split in two
    // because "\00ab" would read both zeros as one octal escape and lose a character.
    return {
        {"mark is not 0xFF", Json::Object({{"mark", "fe10"}}), 0},
        {"datagram shorter than the head",
         Json::Object({{"xml", "<a/>"}, {"cuts", Json::Array({60})}}), 0},
        {"length field not below the length", Json::Object({{"length_field", 0xFFFFFFFFu}}), 0},
        {"XML that does not parse", Json::Object({{"xml", "<DeviceInfo DeviceId='x'"}}), 0},
        {"no root element", Json::Object({{"xml", "<?xml version=\"1.0\"?>"}}), 0},
        {"empty body", Json::Object({{"xml", ""}}), 0},
        {"MAC that does not parse",
         Json::Object({{"attributes", Json::Object({{"MacAddress", "not-a-mac"}})}}), 1},
        {"encrypted, session length 0", Json::Object({{"mode", 3}, {"session_length", 0}}), 1},
        {"encrypted, session length 200", Json::Object({{"mode", 3}, {"session_length", 200}}), 1},
        {"encrypted, session string starting with zero",
         Json::Object({{"mode", 3},
                       {"session", std::string("\0"
                                               "0ab",
                                               4)}}),
         0},
        {"huge announced body", Json::Object({{"announced", 0xFFFFFFF0u}}), 0},
        {"announced body beyond the datagram", Json::Object({{"announced", 5000}}), 0},
        {"three datagrams beyond the limit",
         Json::Object({{"pad_to", 200000}, {"cuts", Json::Array({60000, 60000, 60000})}}), 0},
        {"two answers in one datagram", Json::Object({{"copies", 2}}), 2},
        {"one answer in two datagrams", Json::Object({{"cuts", Json::Array({150})}}), 1},
        {"three datagrams within the limit",
         Json::Object({{"pad_to", 120000}, {"cuts", Json::Array({60000, 60000})}}), 1},
    };
}

using MalformedAnswerTest = DiscoveryTest;

TEST_F(MalformedAnswerTest, EachAnswerRaisesWhatASoundReadingGives) {
    // With "answer" off the peer does not reply by itself, so the results counted below come from
    // the crafted answers.
    StartPeer(Json::Array({Json::Object(), Json::Object()}), Json::Object({{"answer", false}}));
    ASSERT_EQ(OLVNET_StartSearchDevice("127.0.0.1", kLongSearchMs, 500, 0, 1, nullptr), 0);
    // Waits for the search request, so that a search is under way before the first answer is sent.
    PeerRequests(24, 1);
    int source = 20;
    // Taken by value because the loop adds the sender address to the row's fields.
    for (MalformedCase row : MalformedCases()) {
        SCOPED_TRACE(row.name);
        events().Clear();
        // From an address of its own, so that a message it leaves incomplete
        // cannot take the bytes of the next case's datagrams.
        row.fields.Set("answer_from", "127.0.0." + std::to_string(source++));
        CraftAnswer(row.fields);
        CraftAnswer(Json::Object({{"device", 1}}));  // the end mark of this case
        // The good answer from device 1 is sent last, so its arrival shows that the bent one has
        // been dealt with. That lets a case expecting 0 results finish without a fixed delay; the
        // exact count and the check that device 1 comes last then rule out extra results.
        ASSERT_TRUE(events().WaitFor(NETEVENT_SEARCH_RESULT, row.reported + 1));
        const std::vector<NetSearchDeviceInfo> found = Found();
        ASSERT_EQ(found.size(), row.reported + 1);
        EXPECT_EQ(FieldText(found.back().device_id), "SIMDEV-00000001");
        for (size_t i = 0; i < row.reported; ++i) {
            EXPECT_EQ(FieldText(found[i].device_id), "SIMDEV-00000000");
        }
    }
}

}  // namespace
}  // namespace netsdk_test
