// Stream input: gathers the caller's bytes in the stream buffer, cuts NAL units at start
// codes, checks their headers and dispatches them to the parsers.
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
// Decodes one NAL unit (without its start code): 0, kNalNewPicture or an error code.
int32_t h265d_decode_nal(IOLV265D_DecObj* obj, uint8_t* nal, uint32_t len, int32_t sc_len);
// The NAL unit of header obj->stNal at nal (len bytes): emulation-prevention bytes removed
// in place, then parsed or decoded by its type; sets both error flags on a failure.
int32_t h265d_decode_payload(IOLV265D_DecObj* obj, uint8_t* nal, uint32_t len);
// Parses or decodes a NAL unit payload by its type: 0 or an error code.
int32_t h265d_dispatch_nal(IOLV265D_DecObj* obj, int type, H265D_Bitstream* bs);

inline bool h265d_is_vcl(int type) {
    return type <= 9 || (type >= 16 && type <= 21);
}

// Decode mode: takes the input chunk by chunk and decodes every complete NAL unit.
// Returns 0 with a picture in out, 1 when all input is taken, or an error code.
int32_t h265d_take_input(IOLV265D_DecObj* obj, const IOLV265D_InArgs* in, IOLV265D_OutArgs* out);
// Flush mode: decodes what is held (the last NAL unit included) and hands out one picture.
int32_t h265d_flush(IOLV265D_DecObj* obj, IOLV265D_OutArgs* out);

}  // namespace h265d
