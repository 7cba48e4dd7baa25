/*
 * Builds record queries and converts record items and their times to and from the 28-byte wire
 * form. Writer and reader go field by field over the same offsets, so a change to one needs the
 * same change in the other.
 */
#include "netsdk/wire/record_item.h"

#include <cstddef>
#include <cstring>

#include "netsdk/wire/byte_order.h"

namespace NETSDK {
namespace {

// The public structs match the wire layout too: 12 bytes of leading fields, then two 8-byte times
// at 12 and 20, 28 in all.
static_assert(sizeof(NetRecordTime) == 8);
static_assert(sizeof(NetRecordItem) == kRecordItemSize);
static_assert(offsetof(NetRecordItem, last) == 8);
static_assert(offsetof(NetRecordItem, begin) == 12);
static_assert(offsetof(NetRecordItem, end) == 20);

NetRecordTime ReadRecordTime(const uint8_t* in) {
    NetRecordTime time;
    time.year = in[0];
    time.month = in[1];
    time.day = in[2];
    time.zero = in[3];
    time.clock = LoadU32(in + 4);
    return time;
}

}  // namespace

NetRecordItem MakeRecordQuery(int32_t channel, int32_t stream, const NetRecordTime& begin,
                              const NetRecordTime& end, int32_t record_type, int32_t source) {
    NetRecordItem query;
    // Fields that are not set below, such as value, last and zero, go out as 0.
    std::memset(&query, 0, sizeof query);
    // The casts keep the low bits only: channel 257 becomes 1, and -1 becomes 255.
    query.channel = static_cast<uint8_t>(channel);
    query.stream = static_cast<uint8_t>(stream);
    query.record_type = static_cast<uint16_t>(record_type);
    query.source = static_cast<uint8_t>(source);
    query.begin = begin;
    query.end = end;
    return query;
}

void WriteRecordTime(const NetRecordTime& time, uint8_t out[8]) {
    out[0] = time.year;
    out[1] = time.month;
    out[2] = time.day;
    out[3] = time.zero;
    StoreU32(out + 4, time.clock);
}

void WriteRecordItem(const NetRecordItem& item, uint8_t out[kRecordItemSize]) {
    out[0] = item.channel;
    out[1] = item.stream;
    StoreU16(out + 2, item.record_type);
    StoreU32(out + 4, item.value);
    out[8] = item.last;
    out[9] = item.source;
    StoreU16(out + 10, item.zero);
    WriteRecordTime(item.begin, out + 12);
    WriteRecordTime(item.end, out + 20);
}

NetRecordItem ReadRecordItem(const uint8_t in[kRecordItemSize]) {
    NetRecordItem item;
    item.channel = in[0];
    item.stream = in[1];
    item.record_type = LoadU16(in + 2);
    item.value = LoadU32(in + 4);
    item.last = in[8];
    item.source = in[9];
    item.zero = LoadU16(in + 10);
    // The two times fill bytes 12 to 19 and 20 to 27, the end of the item.
    item.begin = ReadRecordTime(in + 12);
    item.end = ReadRecordTime(in + 20);
    return item;
}

}  // namespace NETSDK
