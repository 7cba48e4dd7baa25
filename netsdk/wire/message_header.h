// The 24-byte header in front of every device TCP message, the command codes
// of the session side and the fixed values the library writes. Value type:
// not shared between threads.
#pragma once

#include <cstdint>

namespace NETSDK {

constexpr uint32_t kMessageMagic = 0x8877;
constexpr uint32_t kHeaderSize = 24;
// The result field of every request the library builds.
constexpr uint32_t kRequestResult = 0x80008f6a;
// The marker that device structures carry ("zr").
constexpr uint16_t kStructMarker = 0x727a;

// Flag values of byte 10.
constexpr uint8_t kFlagXml = 1;
constexpr uint8_t kFlagEncrypted = 0x10;

enum Command : uint16_t {
    OLVCMD_LOGIN = 101,
    OLVCMD_CLOSE = 199,
    OLVCMD_CONTROL = 304,
    OLVCMD_HEARTBEAT = 400,
    OLVCMD_GENERIC_REPLY = 500,
    OLVCMD_ALARM = 401,
    OLVCMD_UPGRADE_PERCENT = 402,
    OLVCMD_UPGRADE_DONE = 403,
    OLVCMD_PUSH_REPORT = 415,
    OLVCMD_PUSH_DATA = 417,
    OLVCMD_MODULE_MESSAGE = 501,
    OLVCMD_MODULE_QUERY = 503,
    OLVCMD_UPGRADE = 704,
    OLVCMD_UPGRADE_CHECK = 712,
    OLVCMD_NO_UPGRADE_REBOOT = 716,
    OLVCMD_PUSH_PAIR = 714,
};

struct DeviceMessageHeader {
    uint32_t magic = kMessageMagic;
    uint32_t length = 0;
    uint16_t command = 0;
    uint8_t flags = 0;
    uint8_t reserved11 = 0;
    uint32_t result = 0;
    uint32_t reserved16 = 0;
    uint32_t value = 0;

    // A request header: magic, length, command, flags and the request result.
    static DeviceMessageHeader Request(uint16_t command, uint32_t length, uint8_t flags = 0);

    void Encode(uint8_t out[kHeaderSize]) const;
    static DeviceMessageHeader Decode(const uint8_t in[kHeaderSize]);
};

}  // namespace NETSDK
