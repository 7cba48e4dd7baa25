// A small test-stream writer: a CABAC encoder and intra pictures made of PCM coding units,
// with tiles, for the paths the x265 fixtures cannot reach. Every stream it writes is
// checked against ffmpeg and libde265 before it is trusted.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "player/hevc/base/h265d_cabac.h"
#include "tests/hevc/ps_writer.h"

namespace hevc_test {

// The arithmetic encoder of ITU-T H.265 9.3.4 (the mirror of the decoding engine).
class CabacEncoder {
public:
    CabacEncoder() { reset(); }
    void reset() {
        low_ = 0;
        range_ = 510;
        first_bit_ = true;
        outstanding_ = 0;
    }
    void init_contexts(int init_type, int qp) {
        h265d::H265D_Cabac c;
        h265d::h265d_cabac_init_contexts(&c, init_type, qp);
        std::copy(std::begin(c.aucState), std::end(c.aucState), state_);
    }
    void decision(int ctx, int bin) {
        uint8_t& s = state_[ctx];
        int st = s >> 1, mps = s & 1;
        const uint32_t lps = h265d::kRangeTabLps[st][(range_ >> 6) & 3];
        range_ -= lps;
        if (bin != mps) {
            low_ += range_;
            range_ = lps;
            if (st == 0)
                mps = 1 - mps;
            st = h265d::kTransIdxLps[st];
        } else if (st < 62) {
            st++;
        }
        s = static_cast<uint8_t>((st << 1) | mps);
        renorm();
    }
    void bypass(int bin) {
        low_ <<= 1;
        if (bin)
            low_ += range_;
        if (low_ >= 1024) {
            put(1);
            low_ -= 1024;
        } else if (low_ < 512) {
            put(0);
        } else {
            low_ -= 512;
            outstanding_++;
        }
    }
    void terminate(int bin) {
        range_ -= 2;
        if (bin) {
            low_ += range_;
            range_ = 2;
            renorm();
            put((low_ >> 9) & 1);
            w_.u(((low_ >> 7) & 3) | 1, 2);
        } else {
            renorm();
        }
    }
    // Ends the arithmetic code after a last bin that was not a terminating 1 (EncodeFlush).
    void flush() {
        range_ = 2;
        renorm();
        put((low_ >> 9) & 1);
        w_.u(((low_ >> 7) & 3) | 1, 2);
    }
    BitWriter& bits() { return w_; }
    uint8_t* states() { return state_; }

private:
    void put(int b) {
        if (first_bit_) {
            first_bit_ = false;
        } else {
            w_.bit(b);
        }
        for (; outstanding_ > 0; outstanding_--)
            w_.bit(1 - b);
    }
    void renorm() {
        while (range_ < 256) {
            if (low_ < 256) {
                put(0);
            } else if (low_ >= 512) {
                low_ -= 512;
                put(1);
            } else {
                low_ -= 256;
                outstanding_++;
            }
            range_ <<= 1;
            low_ <<= 1;
        }
    }

    BitWriter w_;
    uint32_t low_ = 0, range_ = 510;
    bool first_bit_ = true;
    int outstanding_ = 0;
    uint8_t state_[h265d::CTX_COUNT] = {};
};

struct PcmStreamOpts {
    int width = 64;
    int height = 48;
    int tile_cols = 1;
    int tile_rows = 1;
    int pictures = 2;
    bool pcm_loop_filter_disabled = false;
    int pcm_bits = 8;
    uint32_t seed = 1;
    int slice_qp = 26;  // contexts are initialised by it
    bool loop_filter_across_tiles = true;
    bool slice_per_tile = false;  // each tile its own slice (else one slice, one substream a tile)
    bool open_end = false;        // the picture's last CTU without end_of_slice_segment_flag
    bool wpp = false;             // wavefronts (no tiles): a substream a CTU row
    int unlisted_rows = 0;        // with wpp, the last rows' substreams without entry points
    bool trailing = false;        // an IDR picture, then trailing ones referring to the one before
    int num_reorder = 0;          // sps_ and vps_max_num_reorder_pics
};

// Size of a byte string once emulation-prevention bytes are inserted.
inline size_t escaped_size(const std::vector<uint8_t>& b) {
    size_t n = 0;
    int zeros = 0;
    for (uint8_t v : b) {
        if (zeros == 2 && v <= 3) {
            n++;
            zeros = 0;
        }
        n++;
        zeros = v == 0 ? zeros + 1 : 0;
    }
    return n;
}

// One CTU: a 16x16 PCM coding unit of random samples, up to its end_of_slice_segment_flag.
inline void pcm_ctu(CabacEncoder& enc, std::mt19937& rng, int pcm_bits) {
    enc.decision(h265d::CTX_SPLIT_CU, 0);
    enc.terminate(1);  // pcm_flag
    enc.bits().align_zero();
    for (int i = 0; i < 256 + 2 * 64; i++)
        enc.bits().u(rng() >> 7, pcm_bits);
    enc.reset();
}

// The wavefront substreams of CTUs `first` (which starts a CTU row) to `end` - 1 in raster
// scan of a picture `wc` CTBs wide, one a row, the last CTU with end_of_slice_segment_flag.
// A row takes the contexts of the row above after its second CTU, which `synced` holds: the
// first row's, or none for fresh ones (a new slice, or the row above one CTU wide).
inline std::vector<std::vector<uint8_t>> pcm_wpp_rows(int wc, int first, int end,
                                                      const PcmStreamOpts& o, std::mt19937& rng,
                                                      std::vector<uint8_t>& synced) {
    std::vector<std::vector<uint8_t>> rows;
    for (int at = first; at < end;) {
        CabacEncoder enc;
        enc.init_contexts(0, o.slice_qp);
        if (!synced.empty())
            std::copy(synced.begin(), synced.end(), enc.states());
        for (const int row_end = std::min(end, (at / wc + 1) * wc); at < row_end; at++) {
            pcm_ctu(enc, rng, o.pcm_bits);
            if (at % wc == 1)
                synced.assign(enc.states(), enc.states() + h265d::CTX_COUNT);
            enc.terminate(at == end - 1 ? 1 : 0);  // end_of_slice_segment_flag
            if (at == row_end - 1 && at != end - 1)
                enc.terminate(1);  // end_of_subset_one_bit
        }
        enc.bits().align_zero();
        rows.push_back(enc.bits().bytes());
    }
    return rows;
}

// The slice data of one picture of 16x16 PCM coding units in CTBs of 16, one substream per
// CTU row with wavefronts (each row's contexts from the row above after its second CTU), else
// per tile (uniform spacing) in tile scan.
inline std::vector<std::vector<uint8_t>> pcm_substreams(const PcmStreamOpts& o, std::mt19937& rng) {
    if (o.wpp) {
        const int wc = o.width / 16, hc = o.height / 16;
        std::vector<uint8_t> synced;
        std::vector<std::vector<uint8_t>> rows = pcm_wpp_rows(wc, 0, wc * hc, o, rng, synced);
        // The last rows continue the row before them without an entry point.
        for (int k = 0; k < o.unlisted_rows && rows.size() > 1; k++) {
            append(rows[rows.size() - 2], rows.back());
            rows.pop_back();
        }
        return rows;
    }
    const int wc = o.width / 16, hc = o.height / 16;
    std::vector<int> col_bd(o.tile_cols + 1), row_bd(o.tile_rows + 1);
    for (int i = 0; i <= o.tile_cols; i++)
        col_bd[i] = i * wc / o.tile_cols;
    for (int j = 0; j <= o.tile_rows; j++)
        row_bd[j] = j * hc / o.tile_rows;
    std::vector<std::vector<uint8_t>> substreams;
    for (int tr = 0; tr < o.tile_rows; tr++) {
        for (int tc = 0; tc < o.tile_cols; tc++) {
            CabacEncoder enc;
            enc.init_contexts(0, o.slice_qp);
            const int last_y = row_bd[tr + 1] - 1, last_x = col_bd[tc + 1] - 1;
            for (int y = row_bd[tr]; y <= last_y; y++) {
                for (int x = col_bd[tc]; x <= last_x; x++) {
                    pcm_ctu(enc, rng, o.pcm_bits);
                    const bool tile_end = y == last_y && x == last_x;
                    const bool pic_end = tile_end && tr == o.tile_rows - 1 && tc == o.tile_cols - 1;
                    const bool slice_end = pic_end || (tile_end && o.slice_per_tile);
                    if (pic_end && o.open_end) {
                        enc.terminate(0);  // end_of_slice_segment_flag
                        enc.flush();
                        continue;
                    }
                    enc.terminate(slice_end ? 1 : 0);  // end_of_slice_segment_flag
                    if (tile_end && !slice_end)
                        enc.terminate(1);  // end_of_subset_one_bit
                }
            }
            enc.bits().align_zero();
            substreams.push_back(enc.bits().bytes());
        }
    }
    return substreams;
}

// The parameter sets of PCM pictures: CTBs of 16, PCM coding units of 8 and 16.
inline SpsOpts pcm_sps(const PcmStreamOpts& o) {
    SpsOpts sps;
    sps.width = o.width;
    sps.height = o.height;
    sps.log2_min_cb = 3;
    sps.log2_diff_cb = 1;  // CTB 16
    sps.log2_diff_tb = 2;
    sps.pcm = true;
    sps.pcm_bits = o.pcm_bits;
    sps.log2_min_pcm = 3;
    sps.log2_diff_pcm = 1;
    sps.pcm_loop_filter_disabled = o.pcm_loop_filter_disabled;
    sps.num_reorder = o.num_reorder;
    return sps;
}

inline PpsOpts pcm_pps(const PcmStreamOpts& o) {
    return {.tiles = o.tile_cols * o.tile_rows > 1,
            .wpp = o.wpp,
            .tile_cols = o.tile_cols,
            .tile_rows = o.tile_rows,
            .loop_filter_across_tiles = o.loop_filter_across_tiles};
}

// Where a slice NAL unit starts: its first CTB (raster scan) and the bits that code it.
struct SliceStart {
    uint32_t address = 0;
    int address_bits = 0;
    bool tiles = false;  // the PPS enables tiles or wavefronts: the entry points are coded
    int pps_id = 0;
    bool dependent_slices = false;  // the PPS enables dependent slice segments
    bool dependent = false;         // a dependent slice segment
    int poc = 0;                    // > 0: TRAIL_R of this POC, referring to the one before
};

// An IDR NAL unit (IDR_N_LP) of one I slice over the substreams, one per tile; a TRAIL_R one
// with at.poc.
inline std::vector<uint8_t> pcm_idr_nal(const std::vector<std::vector<uint8_t>>& substreams,
                                        const SliceStart& at = {}) {
    BitWriter w;
    w.u(at.address == 0, 1);  // first_slice_segment_in_pic_flag
    if (at.poc == 0)
        w.u(0, 1);    // no_output_of_prior_pics_flag
    w.ue(at.pps_id);  // slice_pic_parameter_set_id
    if (at.address != 0) {
        if (at.dependent_slices)
            w.u(at.dependent, 1);          // dependent_slice_segment_flag
        w.u(at.address, at.address_bits);  // slice_segment_address
    }
    if (!at.dependent) {
        w.ue(2);  // slice_type I
        if (at.poc > 0) {
            w.u(at.poc, 8);  // slice_pic_order_cnt_lsb
            w.u(0, 1);       // short_term_ref_pic_set_sps_flag
            w.ue(1);         // num_negative_pics
            w.ue(0);         // num_positive_pics
            w.ue(0);         // delta_poc_s0_minus1
            w.u(1, 1);       // used_by_curr_pic_s0_flag
        }
        w.se(0);    // slice_qp_delta
        w.u(1, 1);  // slice_loop_filter_across_slices_enabled_flag
    }
    if (substreams.size() > 1 || at.tiles) {
        w.ue(static_cast<uint32_t>(substreams.size() - 1));
        if (substreams.size() > 1)
            w.ue(31);
        for (size_t i = 0; i + 1 < substreams.size(); i++) {
            w.u(static_cast<uint32_t>(escaped_size(substreams[i]) - 1), 32);
        }
    }
    w.trailing();  // byte_alignment()
    std::vector<uint8_t> rbsp = w.bytes();
    for (const auto& s : substreams)
        append(rbsp, s);
    return nal_unit(at.poc > 0 ? 1 : 20, rbsp);
}

// IDR pictures of 16x16 PCM coding units in CTBs of 16, tiles in uniform spacing; with
// o.trailing, an IDR picture and trailing ones.
inline std::vector<uint8_t> make_pcm_stream(const PcmStreamOpts& o) {
    std::vector<uint8_t> out;
    append(out, make_vps({.num_reorder = o.num_reorder}));
    append(out, make_sps(pcm_sps(o)));
    const PpsOpts pps = pcm_pps(o);
    append(out, make_pps(pps));
    std::mt19937 rng(o.seed);
    const int wc = o.width / 16, ctbs = wc * (o.height / 16);
    int address_bits = 0;
    while ((1 << address_bits) < ctbs)
        address_bits++;
    for (int pic = 0; pic < o.pictures; pic++) {
        const std::vector<std::vector<uint8_t>> substreams = pcm_substreams(o, rng);
        const int poc = o.trailing ? pic : 0;
        if (!o.slice_per_tile) {
            append(out, pcm_idr_nal(substreams, {.tiles = pps.tiles || pps.wpp, .poc = poc}));
            continue;
        }
        for (size_t t = 0; t < substreams.size(); t++) {
            const int tc = static_cast<int>(t) % o.tile_cols,
                      tr = static_cast<int>(t) / o.tile_cols;
            const uint32_t x = tc * wc / o.tile_cols, y = tr * (o.height / 16) / o.tile_rows;
            append(out, pcm_idr_nal({substreams[t]}, {.address = y * wc + x,
                                                      .address_bits = address_bits,
                                                      .tiles = pps.tiles,
                                                      .poc = poc}));
        }
    }
    return out;
}

// Parameter sets of a side x side picture of CTBs of 16 with `sets` PPS ids, then a picture
// for each id in turn of which only the first CTB comes: none completes. With `tiles`, PPS i
// has `tiles` - i tile columns and `tiles` rows, each a layout of its own.
inline std::vector<uint8_t> make_unfinished_pictures(int side, int sets, int tiles = 0) {
    PcmStreamOpts ctb;
    ctb.width = 16;
    ctb.height = 16;
    std::mt19937 rng(ctb.seed);
    const std::vector<std::vector<uint8_t>> first_ctb = pcm_substreams(ctb, rng);
    ctb.width = side;
    ctb.height = side;
    std::vector<uint8_t> out;
    append(out, make_vps());
    append(out, make_sps(pcm_sps(ctb)));
    for (int id = 0; id < sets; id++) {
        append(out, make_pps({.id = id,
                              .tiles = tiles > 0,
                              .tile_cols = tiles > 0 ? tiles - id : 1,
                              .tile_rows = tiles > 0 ? tiles : 1}));
    }
    for (int id = 0; id < sets; id++)
        append(out, pcm_idr_nal(first_ctb, {.tiles = tiles > 0, .pps_id = id}));
    append(out, {0, 0, 1});
    return out;
}

// Wavefront pictures of PCM coding units in CTBs of 16 that never complete: each a slice
// segment of `split` whole CTU rows (none for 0), then one from there whose data end after
// `rows` whole rows and `ctus` CTUs of the next, though it lists an entry point for every CTU
// row of the picture below its first (those past its data a byte each).
struct UnfinishedWavefronts {
    int width = 512;
    int height = 512;
    int pictures = 1;
    int split = 0;
    int rows = 0;
    int ctus = 1;
    bool dependent = false;  // the second segment is a dependent one
};

inline std::vector<uint8_t> make_unfinished_wavefronts(const UnfinishedWavefronts& u) {
    const PcmStreamOpts o = {.width = u.width, .height = u.height, .wpp = true};
    const int wc = u.width / 16, hc = u.height / 16;
    std::vector<uint8_t> out;
    append(out, make_vps());
    append(out, make_sps(pcm_sps(o)));
    append(out, make_pps({.dependent_slices = u.dependent, .wpp = true}));
    int address_bits = 0;
    while ((1 << address_bits) < wc * hc)
        address_bits++;
    std::mt19937 rng(o.seed);
    const int first = u.split * wc;
    for (int pic = 0; pic < u.pictures; pic++) {
        std::vector<uint8_t> synced;
        if (u.split > 0)
            append(out, pcm_idr_nal(pcm_wpp_rows(wc, 0, first, o, rng, synced), {.tiles = true}));
        if (!u.dependent)
            synced.clear();  // a new slice starts afresh
        auto rows = pcm_wpp_rows(wc, first, first + u.rows * wc + u.ctus, o, rng, synced);
        rows.resize(hc - u.split, {0xFF});
        append(out, pcm_idr_nal(rows, {.address = static_cast<uint32_t>(first),
                                       .address_bits = address_bits,
                                       .tiles = true,
                                       .dependent_slices = u.dependent,
                                       .dependent = u.dependent}));
    }
    append(out, {0, 0, 1});
    return out;
}

}  // namespace hevc_test
