// NAL unit helpers: start codes, the two-byte header and emulation-prevention bytes.
#pragma once

#include <vector>

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

constexpr int32_t kNalNewPicture = 2;  // the NAL unit begins a new picture; not yet decoded

// Address of the first start code in [bytes, bytes + len) or null; offset and length out.
const uint8_t* h265d_find_start_code(const uint8_t* bytes, uint32_t len, int32_t* offset,
                                     int32_t* sc_len);
int32_t h265d_parse_nal_header(const IOLV265D_DecObj* obj, const uint8_t* hdr,
                               H265D_NalHeader* nal);
// Copies the payload after the two header bytes to dst without emulation-prevention bytes;
// returns the bytes written. dst may be bytes + 2 (in place).
int32_t h265d_remove_emulation_prevention(const uint8_t* bytes, int32_t len, uint8_t* dst);
// The same, listing for each removed byte how many payload bytes were written before it.
int32_t h265d_remove_emulation_prevention(const uint8_t* bytes, int32_t len, uint8_t* dst,
                                          std::vector<int32_t>* removed);

inline bool h265d_is_vcl(int type) {
    return type <= 9 || (type >= 16 && type <= 21);
}

}  // namespace h265d
