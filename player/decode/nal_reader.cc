/*
 * Splits an Annex B stream at its four-byte start codes and hands out one unescaped unit a call.
 * open notes the data without copying it, so it must outlive the reads; readNalUnit then moves
 * position_ from unit to unit.
 */
#include "player/decode/nal_reader.h"

#include <cstdio>
#include <cstring>

#include "player/bitstream/annex_b.h"
#include "player/bitstream/emulation_prevention.h"

const char* nalUnitTypeName(int type) {
    static const char* const kNames[] = {"NALU_TYPE_SLICE", "NALU_TYPE_DPA",      "NALU_TYPE_DPB",
                                         "NALU_TYPE_DPC",   "NALU_TYPE_IDR",      "NALU_TYPE_SEI",
                                         "NALU_TYPE_SPS",   "NALU_TYPE_PPS",      "NALU_TYPE_AUD",
                                         "NALU_TYPE_EOSEQ", "NALU_TYPE_EOSTREAM", "NALU_TYPE_FILL"};
    // The table starts at type 1, so type 7 is kNames[6], "NALU_TYPE_SPS".
    if (type < 1 || type > 12) {
        return "other";
    }
    return kNames[type - 1];
}

void NalUnit::print() const {
    std::printf("NAL TYPE NAME = %s; NAL TYPE ID = %d,  NalReferenceIdc = %d;  datalen = %d \n",
                name, nal_unit_type, nal_ref_idc, length);
}

NalReader::NalReader() : buffer_(new uint8_t[kUnitCapacity]) {}

NalReader::~NalReader() = default;

void NalReader::open(const uint8_t* data, size_t length) {
    data_ = data;
    length_ = data ? length : 0;
    position_ = 0;
    firstStartCode_ = true;
    startCodeLength_ = 0;
    unitLength_ = 0;
}

int NalReader::readNalUnit(NalUnit& unit) {
    std::memset(buffer_.get(), 0, kUnitCapacity);
    unitLength_ = 0;
    // Only the first read checks for a start code; later ones begin behind the code that ended the
    // unit before.
    if (firstStartCode_) {
        if (position_ >= length_ ||
            annexb::FindFourByteStartCode(data_, length_, position_) != position_) {
            return 0;
        }
        firstStartCode_ = false;
        startCodeLength_ = 4;
        position_ += 4;
    }
    // The unit ends at the next four-byte start code of the escaped stream.
    const size_t end = annexb::FindFourByteStartCode(data_, length_, position_);
    const annexb::Unescaped unitBytes = annexb::RemoveEmulationPrevention(
        data_ + position_, end - position_, buffer_.get(), kUnitCapacity);
    // Moved on before the size check, so that a unit too big for the buffer is skipped and the
    // next read goes on behind it.
    position_ = end < length_ ? end + 4 : length_;  // behind the next unit's start code
    if (!unitBytes.whole) {
        return -1;
    }
    unitLength_ = static_cast<int32_t>(unitBytes.size);
    if (unitLength_ == 0) {
        return 0;
    }
    // For example, 0x67 gives forbidden bit 0, reference idc 3 and type 7.
    const uint8_t header = buffer_[0];
    unit.startCodeLength = startCodeLength_;
    unit.length = unitLength_;
    unit.data = buffer_.get();
    unit.forbidden_zero_bit = (header >> 7) & 1;
    unit.nal_ref_idc = (header >> 5) & 3;
    unit.nal_unit_type = header & 0x1F;
    unit.name = nalUnitTypeName(unit.nal_unit_type);
    return unitLength_;
}
