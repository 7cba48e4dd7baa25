// The discovery datagram message: a 108-byte head (big-endian lengths and
// command, an RC4-encrypted random value and session string) and a body that
// is plain (mode 2) or RC4-encrypted with the session string (mode 3).
// Thread-safe (no state; random values come from the process's generator).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace NETSDK {

constexpr uint32_t kDiscoveryHeadSize = 108;
// The longest message a datagram sequence may assemble.
constexpr uint32_t kDiscoveryMessageLimit = 131126;

enum DiscoveryCommand : uint32_t {
    kDiscoveryAnswer = 23,
    kDiscoverySearch = 24,
    kDiscoveryNetwork = 25,
    kDiscoveryReboot = 26,
    kDiscoveryReset = 27,
};

// The fixed 99-character body of a search request.
extern const std::string_view kSearchBody;

// A request with a fresh session string and random value; mac_tail (bytes
// 3-5 of the target's MAC address) may be null.
std::vector<uint8_t> BuildDiscoveryRequest(uint32_t command, std::string_view body, bool encrypted,
                                           const uint8_t* mac_tail);

// The whole length (head + body) a head announces, computed without wrapping.
uint64_t DiscoveryMessageLength(const uint8_t* head);

struct DiscoveryMessage {
    uint32_t command = 0;
    std::string body;  // decrypted
};

// One complete message (length bytes, at least the head): false when it is
// not an acceptable answer-side message, including an encrypted one whose
// session string gives an empty key.
bool ParseDiscoveryMessage(const uint8_t* data, size_t length, DiscoveryMessage* message);

}  // namespace NETSDK
