/*
 * Drives the discovery parsers along two separate paths. Datagrams go in order into one search
 * object under a choice of sender addresses, while a whole message is checked, parsed and its body
 * read twice, once as a device record and once for the MAC. The results are read through byte by
 * byte.
 */
#include "tests/fuzz/discovery_answers.h"

#include <cstring>
#include <string>

#include "netsdk/discovery/discovery_message.h"
#include "netsdk/discovery/discovery_xml.h"
#include "netsdk/discovery/search_obj.h"
#include "tests/fuzz/fuzz_input.h"
#include "util/vipaddress.h"

namespace fuzz {

void ReceiveDatagrams(const std::vector<Datagram>& datagrams) {
    // Pairs differ in port alone (first and third) or in address alone (first and second), and one
    // is IPv6.
    static const VELDRA::CVIPAddress kSources[4] = {
        VELDRA::CVIPAddress("127.0.0.2", 60005), VELDRA::CVIPAddress("127.0.0.3", 60005),
        VELDRA::CVIPAddress("127.0.0.2", 60006), VELDRA::CVIPAddress("::1", 60005)};
    auto* search = new NETSDK::CSearchObj();
    for (const Datagram& datagram : datagrams) {
        // The mask keeps the index inside the table: source 6 picks entry 2, port 60006.
        search->OnRawData(datagram.bytes.data(), static_cast<uint32_t>(datagram.bytes.size()),
                          kSources[datagram.source & 3]);
    }
    search->Release();
}

void ReadAnswer(const uint8_t* data, size_t length) {
    NETSDK::DiscoveryMessage message;
    // The order matters: DiscoveryMessageLength gets no size, so the head must be known to be
    // there first. Bytes beyond the stated length are accepted.
    if (length < NETSDK::kDiscoveryHeadSize || NETSDK::DiscoveryMessageLength(data) > length ||
        !NETSDK::ParseDiscoveryMessage(data, length, &message)) {
        return;
    }
    NetSearchDeviceInfo record;
    if (NETSDK::ParseSearchDeviceInfo(message.body, &record)) {
        // Every text field of the record is terminated within it.
        const char* texts[] = {
            record.device_id,    record.device_name, record.serial_number, record.software_version,
            record.machine_type, record.device_ip,   record.gateway,       record.submask,
            record.dns1,         record.dns2,        record.machine_info,  record.af_version,
            record.ptz_type_name};
        for (const char* text : texts) {
            touch(text, std::strlen(text));
        }
        // Steps through the command values by number, both ends included.
        for (uint32_t command = NETSDK::kDiscoveryNetwork; command <= NETSDK::kDiscoveryReset;
             ++command) {
            const std::string body = NETSDK::BroadcastConfigBody(record, command);
            touch(body.data(), body.size());
        }
    }
    uint8_t mac[6];
    // Tried even when the record was refused; mac is uninitialized until this succeeds.
    if (NETSDK::ReadAnswerMac(message.body, mac)) {
        const std::string key = NETSDK::AnswerKey(mac);
        touch(key.data(), key.size());
    }
}

}  // namespace fuzz
