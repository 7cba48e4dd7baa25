/*
 * Turns a raising object's identity and a device payload into the fixed records that listeners
 * receive. EventSource gathers the handle, device id, host, port and user value once, and each
 * builder copies them into a zeroed record before or after its own fields. Fixed heads of payloads
 * are copied, but longer data is only pointed to. The builders that take a payload do not check
 * its size, so callers must do so first.
 */
#include "netsdk/wire/event_records.h"

#include <cstddef>
#include <cstring>

namespace NETSDK {
namespace {

// Device payloads are copied into some of these structures byte for byte, so a change of packing
// or field order must stop the build instead of shifting fields.
static_assert(sizeof(NetDeviceInfo) == 292);
static_assert(offsetof(NetDeviceInfo, device_id) == 60);
static_assert(offsetof(NetDeviceInfo, version) == 76);
static_assert(offsetof(NetDeviceInfo, session_id) == 288);
static_assert(sizeof(NetAlarmInfo) == 40);
static_assert(offsetof(NetAlarmInfo, alarm_type) == 8);
static_assert(offsetof(NetAlarmInfo, channel) == 12);
static_assert(offsetof(NetAlarmInfo, state) == 16);
static_assert(sizeof(NetModuleHeader) == 40);

// Copies at most size - 1 characters, stopping at a NUL, and terminates.
void CopyText(char* out, size_t size, const char* text, size_t available) {
    // The available limit matters because neither a device's text field nor a string_view has to
    // end in a NUL. The size must be at least 1: with size 8, a longer text keeps 7 characters and
    // the terminator.
    const size_t length = strnlen(text, available < size - 1 ? available : size - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

template <class Record>
Record Zeroed() {
    Record record;
    // Clears padding as well as fields, so no leftover stack bytes are handed to listeners.
    std::memset(&record, 0, sizeof record);
    return record;
}

}  // namespace

EventSource::EventSource(void* handle, const NetDeviceInfo& device, std::string_view host,
                         uint16_t port, void* user)
    : handle(handle), port(port), user(user) {
    CopyText(device_id, sizeof device_id, device.device_id, sizeof device.device_id);
    // The parameter hides the member of the same name, so the member needs this->.
    CopyText(this->host, sizeof this->host, host.data(), host.size());
}

NetObjectEvent MakeObjectEvent(const EventSource& source) {
    auto record = Zeroed<NetObjectEvent>();
    record.handle = source.handle;
    std::memcpy(record.device_id, source.device_id, sizeof record.device_id);
    std::memcpy(record.host, source.host, sizeof record.host);
    record.port = source.port;
    record.user = source.user;
    return record;
}

NetAlarmEvent MakeAlarmEvent(const EventSource& source, const uint8_t* payload) {
    auto record = Zeroed<NetAlarmEvent>();
    record.session = source.handle;
    std::memcpy(record.device_id, source.device_id, sizeof record.device_id);
    // Reads exactly kAlarmInfoSize bytes, so the payload must hold at least that many.
    std::memcpy(&record.alarm, payload, kAlarmInfoSize);
    std::memcpy(record.host, source.host, sizeof record.host);
    record.port = source.port;
    record.user = source.user;
    return record;
}

NetPushDataEvent MakePushDataEvent(const EventSource& source, const uint8_t* data,
                                   uint32_t length) {
    auto record = Zeroed<NetPushDataEvent>();
    record.session = source.handle;
    std::memcpy(record.device_id, source.device_id, sizeof record.device_id);
    std::memcpy(record.host, source.host, sizeof record.host);
    record.user = source.user;
    // The record borrows the caller's buffer: the pointer is good only as long as that buffer, and
    // a listener that needs the data later must copy it.
    record.data = data;
    record.length = length;
    record.port = source.port;
    return record;
}

NetPushReportEvent MakePushReportEvent(const EventSource& source, const uint8_t* payload,
                                       uint32_t length) {
    auto record = Zeroed<NetPushReportEvent>();
    record.session = source.handle;
    std::memcpy(record.device_id, source.device_id, sizeof record.device_id);
    std::memcpy(record.report, payload, kReportHeadSize);
    record.tail = payload + kReportHeadSize;
    // The length must be at least kReportHeadSize, since the unsigned subtraction would wrap to a
    // huge tail. A payload of just the head gives a tail length of 0. The tail points into the
    // payload and lives no longer than it.
    record.tail_length = length - kReportHeadSize;
    std::memcpy(record.host, source.host, sizeof record.host);
    record.port = source.port;
    record.user = source.user;
    return record;
}

NetPushPairEvent MakePushPairEvent(const EventSource& source, uint32_t pair) {
    auto record = Zeroed<NetPushPairEvent>();
    record.session = source.handle;
    std::memcpy(record.device_id, source.device_id, sizeof record.device_id);
    std::memcpy(record.host, source.host, sizeof record.host);
    record.port = source.port;
    // The low half is first and the high half second: a pair of 0x00050002 gives 2 and 5.
    record.first = pair & 0xFFFF;
    record.second = pair >> 16;
    record.user = source.user;
    return record;
}

NetModuleEvent MakeModuleEvent(const EventSource& source, const uint8_t* payload, uint32_t length) {
    auto record = Zeroed<NetModuleEvent>();
    record.session = source.handle;
    std::memcpy(record.device_id, source.device_id, sizeof record.device_id);
    std::memcpy(record.host, source.host, sizeof record.host);
    record.port = source.port;
    // The header is copied into the record, but the data after it stays in the payload, which must
    // outlive the record's use. As with reports, a length below the header size would wrap.
    std::memcpy(&record.header, payload, kModuleHeaderSize);
    record.data = payload + kModuleHeaderSize;
    record.data_length = length - kModuleHeaderSize;
    record.user = source.user;
    return record;
}

}  // namespace NETSDK
