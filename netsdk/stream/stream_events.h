// The event records of the stream objects, built zero-filled from the raising
// object's identity. Thread-safe (no state).
#pragma once

#include <cstdint>

#include "netsdk/olvnetsdk.h"
#include "netsdk/wire/event_records.h"

namespace NETSDK {

NetPreviewEvent MakePreviewEvent(const EventSource& source, uint16_t channel, uint16_t stream);
NetSerialEvent MakeSerialEvent(const EventSource& source, uint16_t serial_port);
NetRecordFileEvent MakeRecordFileEvent(const EventSource& source, const NetRecordItem& item);
NetRecordSegmentEvent MakeRecordSegmentEvent(const EventSource& source, const NetRecordItem& item);

}  // namespace NETSDK
