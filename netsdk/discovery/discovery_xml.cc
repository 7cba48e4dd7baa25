/*
 * Translates between discovery XML and the fixed NetSearchDeviceInfo record. On the way in, the
 * kFields table gives each attribute a kind, an offset and a size, and ParseSearchDeviceInfo runs
 * through it. ReadAnswerMac takes just the MAC, for answers passed on as raw XML, and AnswerKey
 * turns a MAC into the key that repeated answers are recognised by. On the way out,
 * BroadcastConfigBody wraps the command's element from InnerElement in a root. Nothing is shared
 * between calls but the constant table.
 */
#include "netsdk/discovery/discovery_xml.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netsdk/discovery/discovery_message.h"
#include "util/vtext.h"
#include "util/vxml.h"

namespace NETSDK {
namespace {

// Selects how StoreField converts an attribute: a bounded string copy, a decimal number or six MAC
// bytes.
enum class Kind { kText, kNumber, kMac };

// One attribute and its place in the record. The offset and size come from the member itself
// through FIELD, so they follow when a member's type or position changes.
struct Field {
    const char* attribute;
    Kind kind;
    size_t offset;
    size_t size;
};

#define FIELD(name, kind, member) \
    { name, kind, offsetof(NetSearchDeviceInfo, member), sizeof(NetSearchDeviceInfo::member) }

// A further attribute needs only a row here. The kind must suit the member: kMac writes six bytes
// without looking at the size.
constexpr Field kFields[] = {
    FIELD("DeviceId", Kind::kText, device_id),
    FIELD("DeviceName", Kind::kText, device_name),
    FIELD("SN", Kind::kText, serial_number),
    FIELD("SoftwareVer", Kind::kText, software_version),
    FIELD("MachineType", Kind::kText, machine_type),
    FIELD("HttpPort", Kind::kNumber, http_port),
    FIELD("DeviceType", Kind::kNumber, device_type),
    FIELD("Port", Kind::kNumber, port),
    FIELD("UpdatePort", Kind::kNumber, update_port),
    FIELD("DeviceIp", Kind::kText, device_ip),
    FIELD("Gateway", Kind::kText, gateway),
    FIELD("Submask", Kind::kText, submask),
    FIELD("DNS1", Kind::kText, dns1),
    FIELD("DNS2", Kind::kText, dns2),
    FIELD("DHCP1", Kind::kNumber, dhcp1),
    FIELD("DHCP2", Kind::kNumber, dhcp2),
    FIELD("MacAddress", Kind::kMac, mac),
    FIELD("OriginMacAddress", Kind::kMac, origin_mac),
    FIELD("FactoryFlag", Kind::kNumber, factory_flag),
    FIELD("AllSubNetOnvif", Kind::kNumber, all_subnet_onvif),
    FIELD("MachineInfo", Kind::kText, machine_info),
    FIELD("RunningTime", Kind::kNumber, running_time),
    FIELD("AFVer", Kind::kText, af_version),
    FIELD("ExternalType", Kind::kNumber, external_type),
    FIELD("PtzTypeName", Kind::kText, ptz_type_name),
    FIELD("FaceType", Kind::kNumber, face_type),
    FIELD("ChannelNum", Kind::kNumber, channel_count),
    FIELD("InnerVideoIn", Kind::kNumber, inner_video_in),
    FIELD("IsStitchMode", Kind::kNumber, stitch_mode),
    FIELD("Nic", Kind::kNumber, nic),
    FIELD("WifiMac", Kind::kMac, wifi_mac),
};

#undef FIELD

// Decimal, stored cut to the field's width (little-endian, as the record is).
void StoreNumber(uint8_t* field, size_t size, const std::string& text) {
    // Text without leading digits gives 0. In a two-byte field 8080 (0x1F90) is stored as 90 1F,
    // while 70000 (0x11170) loses its top bits and reads back as 4464.
    const auto value = static_cast<uint64_t>(std::strtoll(text.c_str(), nullptr, 10));
    for (size_t i = 0; i < size; ++i) {
        field[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void StoreField(const Field& field, const std::string& text, NetSearchDeviceInfo* info) {
    auto* target = reinterpret_cast<uint8_t*>(info) + field.offset;
    switch (field.kind) {
        case Kind::kText:
            VELDRA::v_strncpy(reinterpret_cast<char*>(target), text.c_str(), field.size);
            break;
        case Kind::kNumber:
            StoreNumber(target, field.size, text);
            break;
        case Kind::kMac:
            // The result can be ignored: on a failed parse the field keeps the zeros the record
            // was filled with.
            ParseMacAddress(text, target);
            break;
    }
}

// Null unless the text parses with one root element.
const TiXmlElement* ParseRoot(VELDRA::CVXml* xml, const std::string& text) {
    // The root belongs to the document in xml, so the callers keep that object alive while they
    // read attributes.
    return xml->Parse(text.c_str(), 0) ? xml->GetRoot() : nullptr;
}

// Two uppercase digits a byte, unlike AnswerKey: 0x0A becomes 0A here and a there, so the two
// texts are not interchangeable.
std::string MacText(const uint8_t* mac) {
    std::string text;
    return VELDRA::v_format(text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                            mac[4], mac[5]);
}

std::string InnerElement(const NetSearchDeviceInfo& info, uint32_t command) {
    const std::string mac = MacText(info.mac);
    std::string text;
    switch (command) {
        case kDiscoveryNetwork:
            // The precision in %.16s stops the read after 16 characters, even where a text field
            // is filled to its end without a terminating zero.
            return VELDRA::v_format(
                text,
                "<eth mac='%s' ondhcp='%u' ip='%.16s' submask='%.16s' gateway='%.16s'>\n"
                "<dns ondhcp='%u' dns1='%.16s' dns2='%.16s'/>\n</eth>\n",
                mac.c_str(), info.dhcp1, info.device_ip, info.submask, info.gateway, info.dhcp2,
                info.dns1, info.dns2);
        case kDiscoveryReboot:
            return VELDRA::v_format(text, "<reboot mac='%s'/>\n", mac.c_str());
        case kDiscoveryReset:
            return VELDRA::v_format(text, "<reset mac='%s' filter='' module='' reboot='1' />\n",
                                    mac.c_str());
        default:
            // The empty text marks an unknown command; BroadcastConfigBody passes it on and
            // SendBroadcastConfig answers it with NETERR_BAD_INPUT.
            return text;
    }
}

}  // namespace

bool ParseSearchDeviceInfo(const std::string& xml, NetSearchDeviceInfo* info) {
    std::memset(info, 0, sizeof *info);
    VELDRA::CVXml document;
    const TiXmlElement* root = ParseRoot(&document, xml);
    if (!root) {
        return false;
    }
    for (const Field& field : kFields) {
        const std::string value = VELDRA::CVXml::GetAttribute(root, field.attribute);
        // A missing or empty attribute leaves its field zero, so the caller cannot tell it from a
        // device that sent 0.
        if (!value.empty()) {
            StoreField(field, value, info);
        }
    }
    return true;
}

bool ReadAnswerMac(const std::string& xml, uint8_t mac[6]) {
    VELDRA::CVXml document;
    const std::string text = VELDRA::CVXml::GetAttribute(ParseRoot(&document, xml), "MacAddress");
    if (text.empty()) {
        return false;
    }
    // A MacAddress that is present but malformed yields six zeros and still true, the same MAC
    // ParseSearchDeviceInfo would store, so both ways of reporting use the same key for it.
    std::memset(mac, 0, 6);
    ParseMacAddress(text, mac);
    return true;
}

bool ParseMacAddress(const std::string& text, uint8_t mac[6]) {
    // Parsed into a separate array first, so that a text with fewer than six numbers leaves mac as
    // it was.
    unsigned int parts[6];
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &parts[0], &parts[1], &parts[2], &parts[3],
                    &parts[4], &parts[5]) != 6) {
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        // Only the low byte of each number is kept: 1FF is stored as FF.
        mac[i] = static_cast<uint8_t>(parts[i]);
    }
    return true;
}

std::string AnswerKey(const uint8_t mac[6]) {
    std::string key;
    // For example 00:1A:0B:2C:00:FF gives IPC:0,1a,b,2c,0,ff.
    return VELDRA::v_format(key, "IPC:%x,%x,%x,%x,%x,%x", mac[0], mac[1], mac[2], mac[3], mac[4],
                            mac[5]);
}

std::string BroadcastConfigBody(const NetSearchDeviceInfo& info, uint32_t command) {
    const std::string inner = InnerElement(info, command);
    // Checked before wrapping, because a root element around nothing would no longer look empty to
    // the caller.
    if (inner.empty()) {
        return inner;
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n" + inner + "</root>\n";
}

}  // namespace NETSDK
