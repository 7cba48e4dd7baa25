// The XML side of discovery: a device's answer read into its record, the
// filter key of an answer, and the bodies of the broadcast configuration
// commands. Thread-safe (no state).
#pragma once

#include <cstdint>
#include <string>

#include "netsdk/olvnetsdk.h"

namespace NETSDK {

// The record (zero-filled first) from the root element's attributes; false
// when the text does not parse or has no root element.
bool ParseSearchDeviceInfo(const std::string& xml, NetSearchDeviceInfo* info);
// The MacAddress attribute of the answer's root element; false when the text
// does not parse or the attribute is missing or empty.
bool ReadAnswerMac(const std::string& xml, uint8_t mac[6]);
// Six hexadecimal numbers separated by colons; mac is left untouched unless
// all six parse.
bool ParseMacAddress(const std::string& text, uint8_t mac[6]);
// "IPC" and the MAC's bytes in lowercase hexadecimal without leading zeros.
std::string AnswerKey(const uint8_t mac[6]);
// The body of broadcast command 25, 26 or 27 for the record; empty for any
// other command.
std::string BroadcastConfigBody(const NetSearchDeviceInfo& info, uint32_t command);

}  // namespace NETSDK
