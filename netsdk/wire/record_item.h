// The 28-byte record item: the query of the search and play requests and
// the element of the search answers, with its 8-byte record times. Carried
// unchanged between the caller and the device. Thread-safe (no state).
#pragma once

#include <cstdint>

#include "netsdk/olvnetsdk.h"

namespace NETSDK {

constexpr uint32_t kRecordItemSize = 28;

// A query: channel, stream and source cut to 8 bits, the type to 16.
NetRecordItem MakeRecordQuery(int32_t channel, int32_t stream, const NetRecordTime& begin,
                              const NetRecordTime& end, int32_t record_type, int32_t source);
void WriteRecordItem(const NetRecordItem& item, uint8_t out[kRecordItemSize]);
NetRecordItem ReadRecordItem(const uint8_t in[kRecordItemSize]);
void WriteRecordTime(const NetRecordTime& time, uint8_t out[8]);

}  // namespace NETSDK
