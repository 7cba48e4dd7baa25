#include "tools/hevcdec/sps_probe.h"

#include <algorithm>
#include <vector>

#include "player/hevc/base/h265d_bitstream.h"
#include "player/hevc/syntax/h265d_nal.h"

namespace {

using namespace h265d;

// profile_tier_level() with its profile present, for max_sub_layers_minus1 sub-layers.
void skip_profile_tier_level(H265D_Bitstream* bs, int max_sub_layers_minus1) {
    h265d_bs_skip_bits(bs, 96);  // general profile (88 bits) and level
    bool profile[8] = {}, level[8] = {};
    for (int i = 0; i < max_sub_layers_minus1; i++) {
        profile[i] = h265d_bs_read_bits(bs, 1);
        level[i] = h265d_bs_read_bits(bs, 1);
    }
    if (max_sub_layers_minus1 > 0)
        h265d_bs_skip_bits(bs, 2 * (8 - max_sub_layers_minus1));
    for (int i = 0; i < max_sub_layers_minus1; i++)
        h265d_bs_skip_bits(bs, (profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
}

bool parse(const uint8_t* rbsp, int32_t len, SpsProbe* out) {
    H265D_Bitstream bs;
    h265d_bs_init(&bs, rbsp, len);
    h265d_bs_skip_bits(&bs, 4);  // sps_video_parameter_set_id
    const int sub_layers = static_cast<int>(h265d_bs_read_bits(&bs, 3));
    h265d_bs_skip_bits(&bs, 1);
    if (sub_layers > 6)
        return false;
    skip_profile_tier_level(&bs, sub_layers);
    h265d_bs_read_ue(&bs);  // sps_seq_parameter_set_id
    if (h265d_bs_read_ue(&bs) == 3)
        h265d_bs_skip_bits(&bs, 1);
    const uint32_t w = h265d_bs_read_ue(&bs), h = h265d_bs_read_ue(&bs);
    if (h265d_bs_read_bits(&bs, 1)) {
        for (int i = 0; i < 4; i++)
            h265d_bs_read_ue(&bs);
    }
    const uint32_t luma = h265d_bs_read_ue(&bs), chroma = h265d_bs_read_ue(&bs);
    h265d_bs_read_ue(&bs);  // log2_max_pic_order_cnt_lsb_minus4
    const bool every_sub_layer = h265d_bs_read_bits(&bs, 1);
    uint32_t pictures = 0;
    for (int i = every_sub_layer ? 0 : sub_layers; i <= sub_layers; i++) {
        pictures = h265d_bs_read_ue(&bs) + 1;
        h265d_bs_read_ue(&bs);  // sps_max_num_reorder_pics
        h265d_bs_read_ue(&bs);  // sps_max_latency_increase_plus1
    }
    if (bs.iCacheBits < 0 || w == 0 || h == 0 || w > 16384 || h > 16384 || luma > 8 || chroma > 8 ||
        pictures == 0 || pictures > 16) {
        return false;
    }
    *out = {static_cast<int>(w), static_cast<int>(h), 8 + static_cast<int>(std::max(luma, chroma)),
            static_cast<int>(pictures)};
    return true;
}

}  // namespace

bool probe_sps(const uint8_t* data, size_t len, SpsProbe* out) {
    for (size_t i = 0; i + 3 < len; i++) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 ||
            ((data[i + 3] >> 1) & 0x3F) != 33)
            continue;
        size_t end = i + 3;
        while (end + 2 < len && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] <= 1))
            end++;
        if (end + 2 >= len)
            end = len;
        const size_t n = std::min<size_t>(end - (i + 3), 4096);
        std::vector<uint8_t> rbsp(n);
        const int32_t size =
            h265d_remove_emulation_prevention(data + i + 3, static_cast<int32_t>(n), rbsp.data());
        return parse(rbsp.data(), size, out);
    }
    return false;
}
