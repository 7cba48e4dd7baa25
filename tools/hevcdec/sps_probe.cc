/*
 * Walks the units of an Annex B buffer until one has type 33, strips that unit's
 * emulation-prevention bytes and reads its leading fields into the caller's struct. The first such
 * unit decides the answer: if its fields cannot be read or are out of range the probe fails,
 * without trying a later one.
 */
#include "tools/hevcdec/sps_probe.h"

#include <algorithm>
#include <vector>

#include "player/bitstream/annex_b.h"
#include "player/bitstream/emulation_prevention.h"
#include "player/bitstream/h264_bit_reader.h"
#include "player/bitstream/h265_sps_prefix.h"

namespace {

constexpr int kSpsType = 33;
constexpr size_t kReadBytes = 4096;  // of the unit: the prefix comes long before

bool parse(const std::vector<uint8_t>& rbsp, SpsProbe* out) {
    H264BitReader reader(rbsp.data(), rbsp.size());
    H265SpsPrefix sps;
    if (!ReadH265SpsPrefix(reader, &sps)) {
        return false;
    }
    const uint32_t w = sps.pic_width_in_luma_samples, h = sps.pic_height_in_luma_samples;
    const uint32_t luma = sps.bit_depth_luma_minus8, chroma = sps.bit_depth_chroma_minus8;
    const uint32_t pictures = sps.sps_max_dec_pic_buffering_minus1 + 1;
    // Accepts sides up to 16384, depths of 8 to 16 bits and 1 to 16 pictures. A minus1 field of
    // 0xFFFFFFFF wraps to 0 above, which the zero test catches. *out is written only after these
    // checks.
    if (w == 0 || h == 0 || w > 16384 || h > 16384 || luma > 8 || chroma > 8 || pictures == 0 ||
        pictures > 16) {
        return false;
    }
    *out = {static_cast<int>(w), static_cast<int>(h), 8 + static_cast<int>(std::max(luma, chroma)),
            static_cast<int>(pictures)};
    return true;
}

// The payload of a NAL unit (two header bytes first) without its emulation-prevention bytes.
std::vector<uint8_t> rbsp_of(const annexb::Unit& unit) {
    const size_t size = std::min(annexb::TrimTrailingZeros(unit.data, unit.size), kReadBytes);
    if (size <= 2) {
        return {};
    }
    std::vector<uint8_t> rbsp(size - 2);
    rbsp.resize(
        annexb::RemoveEmulationPrevention(unit.data + 2, size - 2, rbsp.data(), rbsp.size()).size);
    return rbsp;
}

}  // namespace

bool probe_sps(const uint8_t* data, size_t len, SpsProbe* out) {
    annexb::UnitScanner units(data, len);
    annexb::Unit unit;
    while (units.Next(&unit)) {
        // The type is in bits 1 to 6 of the first header byte: 0x42 >> 1 is 0x21, which is 33.
        if (unit.size > 0 && ((unit.data[0] >> 1) & 0x3F) == kSpsType) {
            return parse(rbsp_of(unit), out);
        }
    }
    return false;
}
