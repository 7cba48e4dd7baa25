/*
 * Walks a payload with the Annex B scanner, passes over units that hold nothing but zero bytes,
 * and reads the type from the first byte of the others.
 */
#include "control/record/nal_units.h"

#include "netsdk/wire/frame_header.h"

namespace record {

NalUnitReader::NalUnitReader(const uint8_t* data, size_t size, uint8_t codec)
    : units_(data, size), h265_(codec == device_frame::kH265) {}

bool NalUnitReader::Next(NalUnit* unit) {
    annexb::Unit next;
    while (units_.Next(&next)) {
        const size_t size = annexb::TrimTrailingZeros(next.data, next.size);
        if (size > 0) {
            unit->data = next.data;
            unit->size = size;
            // H.265 has the type in bits 1 to 6 (0x42 gives 33), H.264 in the low five (0x67 gives
            // 7).
            unit->type = h265_ ? (next.data[0] >> 1) & 0x3F : next.data[0] & 0x1F;
            return true;
        }
    }
    return false;
}

}  // namespace record
