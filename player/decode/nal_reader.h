// Reads one H.264 NAL unit from an Annex B byte stream that begins with a
// four-byte start code: the unit runs to the next four-byte start code or
// the end of the data, and is copied into the reader's own 1024-byte buffer
// with the emulation-prevention bytes removed.
//
// A reader and its units are used by one thread; a unit's data lives in the
// reader's buffer until the next read or the reader's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct NalUnit {
    const char* name = "other";
    int32_t startCodeLength = 0;
    int32_t nal_unit_type = 0;
    int32_t nal_ref_idc = 0;
    int32_t forbidden_zero_bit = 0;
    const uint8_t* data = nullptr;  // header byte first
    int32_t length = 0;             // bytes including the header byte

    // Writes the unit's type, reference idc and length to standard output.
    void print() const;
};

// Name of a NAL unit type ("NALU_TYPE_SPS", ...; "other" for the rest).
const char* nalUnitTypeName(int type);

class NalReader {
public:
    static constexpr int kUnitCapacity = 1024;

    NalReader();
    virtual ~NalReader();
    NalReader(const NalReader&) = delete;
    NalReader& operator=(const NalReader&) = delete;

    void open(const uint8_t* data, size_t length);
    // The unit's length (> 0); 0 when the data does not begin with a
    // four-byte start code or the unit is empty; -1 when the unit does not
    // fit the buffer. Only a positive result fills `unit`.
    int readNalUnit(NalUnit& unit);

private:
    const uint8_t* data_ = nullptr;
    size_t length_ = 0;
    size_t position_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    bool firstStartCode_ = true;
    int32_t startCodeLength_ = 0;
    int32_t unitLength_ = 0;
};
