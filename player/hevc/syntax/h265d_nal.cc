/*
 * Finds start codes in a byte stream, splits the two-byte NAL header into its fields and copies
 * payloads without their emulation-prevention bytes. In the header only a temporal id below 0 is
 * an error; the other breaches are logged and the fields are kept. Both removal functions run the
 * same loop, which reports each dropped byte to a callback, so the copied bytes do not depend on
 * whether positions are collected.
 */
#include "player/hevc/syntax/h265d_nal.h"

#include "player/bitstream/annex_b.h"

namespace h265d {

const uint8_t* h265d_find_start_code(const uint8_t* bytes, uint32_t len, int32_t* offset,
                                     int32_t* sc_len) {
    *offset = -1;
    *sc_len = 0;
    if (bytes == nullptr || len < 3) {
        return nullptr;
    }
    const size_t prefix = annexb::FindStartCode(bytes, len, 0);
    if (prefix == len) {
        return nullptr;
    }
    // A zero byte ahead of the three-byte prefix is counted as part of the start code. For 00 00
    // 00 01 at the start of the buffer the prefix is at 1, and offset 0 with length 4 is reported.
    const bool four = prefix > 0 && bytes[prefix - 1] == 0;
    *offset = static_cast<int32_t>(four ? prefix - 1 : prefix);
    *sc_len = four ? 4 : 3;
    return bytes + *offset;
}

int32_t h265d_parse_nal_header(const IOLV265D_DecObj* obj, const uint8_t* hdr,
                               H265D_NalHeader* nal) {
    // From the top: 1 forbidden bit, 6 bits of type, 6 of layer and 3 of temporal id plus 1.
    // 0x4001 gives type 32, layer 0, temporal id 0.
    const uint32_t v = (uint32_t{hdr[0]} << 8) | hdr[1];
    nal->iForbiddenZeroBit = static_cast<int32_t>(v >> 15);
    if (nal->iForbiddenZeroBit != 0) {
        h265d_log(obj, 1, "IOLV265D_Decode : The value of forbidden_zero_bit is %d, should be 0!\n",
                  nal->iForbiddenZeroBit);
    }
    nal->iNalUnitType = static_cast<int32_t>((v >> 9) & 0x3F);
    nal->iNuhLayerId = static_cast<int32_t>((v >> 3) & 0x3F);
    if (nal->iNuhLayerId > 1) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : The value of nuh_layer_id is %d, should be equal to 0 or 1!\n",
                  nal->iNuhLayerId);
    }
    nal->iNalTemporalID = static_cast<int32_t>(v & 7) - 1;
    const int tid = nal->iNalTemporalID;
    const int type = nal->iNalUnitType;
    // The id is coded plus 1, so a coded 0 arrives here as -1.
    if (tid < 0) {
        h265d_log(obj, 0,
                  "IOLV265D_Decode : The value of nuh_temporal_id is %d, should be in the range of "
                  "0~6!\n",
                  tid);
        return static_cast<int32_t>(IOLV265D_ERR_NAL);
    }
    if (tid != 0 && type >= 16 && type <= 23) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : The value of nuh_temporal_id is %d, it should be equal to 0 "
                  "when nal_unit_type is in the range of BLA_W_LP~RSV_IRAP_VCL23!\n",
                  tid);
    }
    if (tid == 0 && (type == 3 || type == 4)) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : The value of nuh_temporal_id is %d, it should not be equal to "
                  "0 when nal_unit_type is in the range of TSA_R~STSA_N!\n",
                  0);
    }
    if (tid != 0 && (type == 32 || type == 33 || type == 36 || type == 37)) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : The value of nuh_temporal_id is %d, it should be equal to 0 "
                  "for VPS, SPS, EOS and EOB NAL units!\n",
                  tid);
    }
    return 0;
}

namespace {

// Not annexb::RemoveEmulationPrevention: the decoder counts at most two zero bytes, so an 03
// after three of them (which no conforming unit holds) stays as data, and it tells where each
// removed byte was, which the wavefront entry points of a slice are corrected by.
template <typename OnRemoved>
int32_t strip(const uint8_t* bytes, int32_t len, uint8_t* dst, OnRemoved on_removed) {
    int32_t out = 0;
    int zeros = 0;
    // Starts behind the two header bytes. The write position never passes the byte just read,
    // which is what allows dst to be bytes + 2.
    for (int32_t i = 2; i < len; i++) {
        const uint8_t b = bytes[i];
        if (zeros == 2 && b == 0x03) {
            on_removed(out);
            // The count starts afresh after a removal, so in 00 00 03 00 00 03 both 03 bytes are
            // dropped, reported at 2 and 4.
            zeros = 0;
            continue;
        }
        dst[out++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

}  // namespace

int32_t h265d_remove_emulation_prevention(const uint8_t* bytes, int32_t len, uint8_t* dst) {
    return strip(bytes, len, dst, [](int32_t) {});
}

int32_t h265d_remove_emulation_prevention(const uint8_t* bytes, int32_t len, uint8_t* dst,
                                          std::vector<int32_t>* removed) {
    // The vector may be reused from one unit to the next, so old positions are dropped first.
    removed->clear();
    return strip(bytes, len, dst, [removed](int32_t at) { removed->push_back(at); });
}

}  // namespace h265d
