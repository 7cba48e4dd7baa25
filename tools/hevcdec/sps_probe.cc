#include "tools/hevcdec/sps_probe.h"

#include <algorithm>
#include <vector>

#include "player/decode/h264_bit_reader.h"

namespace {

// Reads past the end yield 0 and leave the reader overrun, as every other read after them.
void skip_bits(H264BitReader* bs, int n) {
    for (; n > 0; n -= 32)
        bs->readBits(std::min(n, 32));
}

// profile_tier_level() with its profile present, for max_sub_layers_minus1 sub-layers.
void skip_profile_tier_level(H264BitReader* bs, int max_sub_layers_minus1) {
    skip_bits(bs, 96);  // general profile (88 bits) and level
    bool profile[8] = {}, level[8] = {};
    for (int i = 0; i < max_sub_layers_minus1; i++) {
        profile[i] = bs->readFlag();
        level[i] = bs->readFlag();
    }
    if (max_sub_layers_minus1 > 0)
        skip_bits(bs, 2 * (8 - max_sub_layers_minus1));
    for (int i = 0; i < max_sub_layers_minus1; i++)
        skip_bits(bs, (profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
}

bool parse(const std::vector<uint8_t>& rbsp, SpsProbe* out) {
    H264BitReader reader(rbsp.data(), rbsp.size());
    H264BitReader* bs = &reader;
    skip_bits(bs, 4);  // sps_video_parameter_set_id
    const int sub_layers = static_cast<int>(bs->readBits(3));
    skip_bits(bs, 1);
    if (sub_layers > 6)
        return false;
    skip_profile_tier_level(bs, sub_layers);
    bs->readUe();  // sps_seq_parameter_set_id
    if (bs->readUe() == 3)
        skip_bits(bs, 1);
    const uint32_t w = bs->readUe(), h = bs->readUe();
    if (bs->readFlag()) {
        for (int i = 0; i < 4; i++)
            bs->readUe();
    }
    const uint32_t luma = bs->readUe(), chroma = bs->readUe();
    bs->readUe();  // log2_max_pic_order_cnt_lsb_minus4
    const bool every_sub_layer = bs->readFlag();
    uint32_t pictures = 0;
    for (int i = every_sub_layer ? 0 : sub_layers; i <= sub_layers; i++) {
        pictures = bs->readUe() + 1;
        bs->readUe();  // sps_max_num_reorder_pics
        bs->readUe();  // sps_max_latency_increase_plus1
    }
    if (bs->overrun() || w == 0 || h == 0 || w > 16384 || h > 16384 || luma > 8 || chroma > 8 ||
        pictures == 0 || pictures > 16) {
        return false;
    }
    *out = {static_cast<int>(w), static_cast<int>(h), 8 + static_cast<int>(std::max(luma, chroma)),
            static_cast<int>(pictures)};
    return true;
}

// The payload of a NAL unit (two header bytes first) without its emulation-prevention bytes.
std::vector<uint8_t> rbsp_of(const uint8_t* nal, size_t len) {
    std::vector<uint8_t> rbsp;
    int zeros = 0;
    for (size_t i = 2; i < len; i++) {
        if (zeros == 2 && nal[i] == 0x03) {
            zeros = 0;
        } else {
            rbsp.push_back(nal[i]);
            zeros = nal[i] == 0 ? zeros + 1 : 0;
        }
    }
    return rbsp;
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
        return parse(rbsp_of(data + i + 3, std::min<size_t>(end - (i + 3), 4096)), out);
    }
    return false;
}
