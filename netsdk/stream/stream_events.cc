/*
 * Builds the preview, serial and record events in layers: Identified clears a record and fills in
 * who raised it, ItemRecord adds what both record searches share, and the public functions add the
 * rest. Everything is returned by value, so no state is kept between calls.
 */
#include "netsdk/stream/stream_events.h"

#include <cstring>

namespace NETSDK {
namespace {

// Handle, device id, host, port and user value, common to every record here.
template <class Record>
Record Identified(const EventSource& source) {
    Record record;
    // Clearing the whole object, padding included, means that a field a builder does not set reads
    // as zero and no stack bytes reach the listener.
    std::memset(&record, 0, sizeof record);
    record.handle = source.handle;
    // The copy is sized by the record's field, so the source's array must be at least as large.
    std::memcpy(record.device_id, source.device_id, sizeof record.device_id);
    std::memcpy(record.host, source.host, sizeof record.host);
    record.port = source.port;
    record.user = source.user;
    return record;
}

template <class Record>
Record ItemRecord(const EventSource& source, const NetRecordItem& item) {
    auto record = Identified<Record>(source);
    record.record_type = item.record_type;
    record.channel = item.channel;
    record.stream = item.stream;
    record.begin = item.begin;
    record.end = item.end;
    record.last = item.last;
    return record;
}

}  // namespace

NetPreviewEvent MakePreviewEvent(const EventSource& source, uint16_t channel, uint16_t stream) {
    auto record = Identified<NetPreviewEvent>(source);
    record.channel = channel;
    record.stream = stream;
    return record;
}

NetSerialEvent MakeSerialEvent(const EventSource& source, uint16_t serial_port) {
    auto record = Identified<NetSerialEvent>(source);
    record.serial_port = serial_port;
    return record;
}

NetRecordFileEvent MakeRecordFileEvent(const EventSource& source, const NetRecordItem& item) {
    auto record = ItemRecord<NetRecordFileEvent>(source, item);
    // The item's value goes into file events only; segment events are complete after ItemRecord.
    record.value = item.value;
    return record;
}

NetRecordSegmentEvent MakeRecordSegmentEvent(const EventSource& source, const NetRecordItem& item) {
    return ItemRecord<NetRecordSegmentEvent>(source, item);
}

}  // namespace NETSDK
