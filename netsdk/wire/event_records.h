// The event records a session (and the stream objects opened on it) raise,
// built from the raising object's identity and the pushed payload. Records
// are zero-filled; pointers in them point into the caller's payload.
// Thread-safe (no state).
#pragma once

#include <cstdint>
#include <string_view>

#include "netsdk/olvnetsdk.h"

namespace NETSDK {

// Fixed parts of the pushed payloads that become records.
constexpr uint32_t kAlarmInfoSize = 40;
constexpr uint32_t kReportHeadSize = 40;
constexpr uint32_t kModuleHeaderSize = 40;

// The fields every record of a session repeats.
struct EventSource {
    void* handle = nullptr;
    char device_id[16] = {};  // first 15 characters, terminated
    char host[64] = {};       // first 63 characters, terminated
    uint16_t port = 0;
    void* user = nullptr;

    EventSource(void* handle, const NetDeviceInfo& device, std::string_view host, uint16_t port,
                void* user);
};

NetObjectEvent MakeObjectEvent(const EventSource& source);
// payload holds at least kAlarmInfoSize bytes.
NetAlarmEvent MakeAlarmEvent(const EventSource& source, const uint8_t* payload);
NetPushDataEvent MakePushDataEvent(const EventSource& source, const uint8_t* data, uint32_t length);
// length is at least kReportHeadSize.
NetPushReportEvent MakePushReportEvent(const EventSource& source, const uint8_t* payload,
                                       uint32_t length);
NetPushPairEvent MakePushPairEvent(const EventSource& source, uint32_t pair);
// length is at least kModuleHeaderSize.
NetModuleEvent MakeModuleEvent(const EventSource& source, const uint8_t* payload, uint32_t length);

}  // namespace NETSDK
