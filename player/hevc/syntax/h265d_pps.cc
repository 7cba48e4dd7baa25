/*
 * Parses a picture parameter set into the decoder's record for its id, checks it against the SPS
 * it names and builds its scaling factors. The helpers read in bitstream order, each leaving the
 * reader at the first field of the next, so their calls cannot be reordered. A failed check is
 * logged and ends the parse with the record not valid. The tables between raster and tile scan are
 * built by a separate call; they live in a few cached sets in the decoder object, and a PPS only
 * points at them.
 */
#include "player/hevc/syntax/h265d_pps.h"

#include <cstring>

#include "player/hevc/syntax/h265d_scan.h"
#include "player/hevc/syntax/h265d_sps.h"

namespace h265d {

namespace {
constexpr int32_t kErr = static_cast<int32_t>(IOLV265D_ERR_PPS);
// One scale for each value of QP modulo 6.
constexpr int kLevelScale[6] = {40, 45, 51, 57, 64, 72};

// The block holds three tables of one entry per CTB, then room for w + 1 column boundaries and h +
// 1 row boundaries. For 4 x 3 CTBs the columns start at entry 36, the rows at 41, and the block
// has 45 entries, the number fit_block asks for.
int32_t* col_bounds(const H265D_TileTables& t) {
    return t.piBlock + 3 * t.iWidthCtbs * t.iHeightCtbs;
}

int32_t* row_bounds(const H265D_TileTables& t) {
    return col_bounds(t) + t.iWidthCtbs + 1;
}

// The counts are compared before the boundaries because they set the length of both memcmp calls.
// A set whose iCols is 0 matches no parsed PPS, which has at least one tile column.
bool same_layout(const H265D_TileTables& t, const H265D_PPS* pps, int w, int h) {
    return t.piBlock != nullptr && t.iWidthCtbs == w && t.iHeightCtbs == h &&
           t.iCols == pps->num_tile_columns && t.iRows == pps->num_tile_rows &&
           std::memcmp(col_bounds(t), pps->aiColBd, sizeof(int32_t) * (t.iCols + 1)) == 0 &&
           std::memcmp(row_bounds(t), pps->aiRowBd, sizeof(int32_t) * (t.iRows + 1)) == 0;
}

// A block for the tables of a w x h CTB picture: 0, or 0xF0402000 (logged), the set then
// empty.
int32_t fit_block(IOLV265D_DecObj* obj, H265D_TileTables* t, int w, int h) {
    // Only an exact match is reused, since the offsets of the tables inside the block depend on
    // both dimensions.
    if (t->piBlock != nullptr && t->iWidthCtbs == w && t->iHeightCtbs == h) {
        return 0;
    }
    h265d_pool_release(&obj->stPool, t->piBlock);
    const size_t entries = 3 * static_cast<size_t>(w) * h + w + h + 2;
    t->piBlock = static_cast<int32_t*>(
        h265d_pool_take(&obj->stPool, sizeof(int32_t) * entries, H265D_Fill::kUnset));
    // The old dimensions remain in the set on this path, so a test for reuse has to look at
    // piBlock first, as the one above and same_layout do.
    if (t->piBlock == nullptr) {
        return h265d_out_of_memory(obj);
    }
    t->iWidthCtbs = w;
    t->iHeightCtbs = h;
    return 0;
}

// ITU-T H.265 6.5.1, walking the CTBs in tile scan: every CTB once, whatever the tile count.
void fill_tables(H265D_TileTables* t, const H265D_PPS* pps) {
    const int w = t->iWidthCtbs;
    const int ctbs = w * t->iHeightCtbs;
    int32_t* rs_to_ts = t->piBlock;
    int32_t* ts_to_rs = rs_to_ts + ctbs;
    int32_t* tile_id = ts_to_rs + ctbs;
    const int32_t* col_bd = pps->aiColBd;
    const int32_t* row_bd = pps->aiRowBd;
    int ts = 0;
    int tile = 0;
    // With 4 x 2 CTBs and column boundaries 0, 2, 4, tile 0 takes the raster addresses 0, 1, 4, 5
    // as tile scan 0 to 3, and tile 1 takes 2, 3, 6, 7 as 4 to 7. So rs_to_ts[4] is 2 and
    // ts_to_rs[4] is 2.
    for (int j = 0; j < pps->num_tile_rows; j++) {
        for (int i = 0; i < pps->num_tile_columns; i++, tile++) {
            for (int y = row_bd[j]; y < row_bd[j + 1]; y++) {
                for (int x = col_bd[i]; x < col_bd[i + 1]; x++, ts++) {
                    rs_to_ts[y * w + x] = ts;
                    ts_to_rs[ts] = y * w + x;
                    // Indexed by tile scan address, unlike rs_to_ts: a raster address has to be
                    // converted before it is looked up here.
                    tile_id[ts] = tile;
                }
            }
        }
    }
    // The set keeps its own copy of the layout, so same_layout can compare it with any PPS later,
    // even when the PPS it was built from has been parsed anew.
    t->iCols = pps->num_tile_columns;
    t->iRows = pps->num_tile_rows;
    std::memcpy(col_bounds(*t), col_bd, sizeof(int32_t) * (t->iCols + 1));
    std::memcpy(row_bounds(*t), row_bd, sizeof(int32_t) * (t->iRows + 1));
}

// The PPS's tables in `block`, laid out for `ctbs` CTBs (null: none). Pointers that stay as
// they are are not written: a picture in flight may read them.
void point_at(H265D_PPS* pps, int32_t* block, int ctbs) {
    int32_t* ts_to_rs = block != nullptr ? block + ctbs : nullptr;
    int32_t* tile_id = block != nullptr ? block + 2 * ctbs : nullptr;
    if (pps->piCtbAddrRsToTs != block || pps->piCtbAddrTsToRs != ts_to_rs ||
        pps->piTileId != tile_id) {
        pps->piCtbAddrRsToTs = block;
        pps->piCtbAddrTsToRs = ts_to_rs;
        pps->piTileId = tile_id;
    }
}

}  // namespace

#define PPS_FAIL(...)                   \
    do {                                \
        h265d_log(obj, 0, __VA_ARGS__); \
        return kErr;                    \
    } while (0)

// Gives the PPS its scan tables for the picture size of the given SPS. Records with the same tile
// layout and picture size share one set, so a match costs only a comparison. The boundaries in the
// PPS must already be those of this SPS, because fill_tables walks them to fill a block sized from
// the SPS.
int32_t h265d_build_tile_tables(IOLV265D_DecObj* obj, const H265D_SPS* sps, H265D_PPS* pps) {
    const int w = sps->PicWidthInCtbsY;
    const int h = sps->PicHeightInCtbsY;
    int set = 0;
    while (set < kTileTableSets && !same_layout(obj->astTileTables[set], pps, w, h)) {
        set++;
    }
    if (set == kTileTableSets) {
        // The set used longest ago is built anew, once no picture in flight reads it.
        set = (obj->iTileTablesLast + 1) % kTileTableSets;
        // Comes before any change to the set, since both releasing its block and refilling it
        // would pull the tables from under a picture still using them.
        h265d_retire_in_flight(obj);
        H265D_TileTables* t = &obj->astTileTables[set];
        t->iCols = 0;  // matches no layout until filled
        if (int32_t rc = fit_block(obj, t, w, h); rc != 0) {
            // The PPS may have pointed into the block that fit_block released, so its pointers are
            // cleared.
            point_at(pps, nullptr, 0);
            return rc;
        }
        fill_tables(t, pps);
    }
    obj->iTileTablesLast = set;
    // Needed after a match too: the PPS may still point at another set, or at none.
    point_at(pps, obj->astTileTables[set].piBlock, w * h);
    return 0;
}

// factor[k][y][x] = levelScale[k] x ScalingFactor, with the list upsampled from 4x4 or 8x8.
static void build_factor_block(int16_t* out, int log2_size, const uint8_t* list, int dc,
                               bool has_dc) {
    const int n = 1 << log2_size;
    // A 4x4 block has a list of 16 entries of its own. The larger sizes start from an 8x8 list
    // whose entries are repeated: at 32x32 ratio_log2 is 2 and each entry covers 4x4 positions.
    const int list_log2 = log2_size == 2 ? 2 : 3;
    const int ratio_log2 = log2_size - list_log2;
    const H265D_ScanPos* scan = h265d_scan_order(0, list_log2);
    uint8_t raster[64];
    for (int i = 0; i < (1 << (2 * list_log2)); i++) {
        // The list comes in scan order and is put in raster order once, so that the loops below
        // can index it by position.
        raster[(scan[i].y << list_log2) + scan[i].x] = list[i];
    }
    for (int k = 0; k < 6; k++) {
        int16_t* f = out + k * n * n;
        for (int y = 0; y < n; y++) {
            for (int x = 0; x < n; x++) {
                // In a 16x16 block, x = 5 and y = 2 fall on column 2 of row 1 in the 8x8 list,
                // which is raster entry 10.
                const int v = raster[((y >> ratio_log2) << list_log2) + (x >> ratio_log2)];
                // Fits 16 bits: the largest product is 72 x 255 = 18360.
                f[y * n + x] = static_cast<int16_t>(kLevelScale[k] * v);
            }
        }
        // Has to follow the fill, which puts the upsampled first entry at this position. Only the
        // top left factor changes; its neighbours keep the list entry.
        if (has_dc) {
            f[0] = static_cast<int16_t>(kLevelScale[k] * dc);
        }
    }
}

// Lists carried by the PPS take the place of those of the SPS as a whole, not matrix by matrix.
// The factors are stored ready for each QP modulo 6, so they must be rebuilt whenever the chosen
// lists change.
void h265d_build_scaling_factors(H265D_PPS* pps, const H265D_SPS* sps) {
    const H265D_ScalingList* sl =
        pps->pps_scaling_list_data_present_flag ? &pps->scaling : &sps->scaling;
    for (int m = 0; m < 6; m++) {
        // The 16 given as DC has no effect here, because has_dc is false for the 4x4 and 8x8
        // sizes.
        build_factor_block(&pps->asFactor4[m][0][0], 2, sl->aucList[0][m], 16, false);
        build_factor_block(&pps->asFactor8[m][0][0], 3, sl->aucList[1][m], 16, false);
        build_factor_block(&pps->asFactor16[m][0][0], 4, sl->aucList[2][m], sl->aucDc[2][m], true);
    }
    // At 32x32 there are two matrices rather than six, hence a loop of its own.
    for (int m = 0; m < 2; m++) {
        build_factor_block(&pps->asFactor32[m][0][0], 5, sl->aucList[3][m], sl->aucDc[3][m], true);
    }
}

// Tile boundaries of `count` tiles spread evenly over `size` CTBs.
static void uniform_bounds(int32_t* bd, int count, int size) {
    // Rounding each boundary down, rather than a tile size, spreads the remainder: 10 CTBs in 4
    // tiles give 0, 2, 5, 7, 10. The last boundary is exactly size, and no tile is empty as long
    // as count is not above size.
    for (int i = 0; i <= count; i++) {
        bd[i] = static_cast<int32_t>(static_cast<int64_t>(i) * size / count);
    }
}

// Tile boundaries from the coded sizes of all but the last of `count` tiles over `size` CTBs;
// the CTBs left for the last tile (0 or less when the coded ones take them all).
static int64_t explicit_bounds(H265D_Bitstream* bs, int32_t* bd, int count, int size) {
    // Kept in 64 bits, because a single coded size can be close to the 32-bit limit and the sum
    // must not wrap back into range. For size 10 and 3 tiles, coded values 2 and 3 mean 3 and 4
    // CTBs: the boundaries are 0, 3, 7, 10 and 3 is returned.
    int64_t sum = 0;
    bd[0] = 0;
    for (int i = 0; i + 1 < count; i++) {
        sum += int64_t{h265d_bs_read_ue(bs)} + 1;
        // Clamped so that the stored boundaries stay within the picture even when the sizes add up
        // to too much; the caller learns of that from the returned remainder.
        bd[i + 1] = static_cast<int32_t>(sum < size ? sum : size);
    }
    bd[count] = size;
    return size - sum;
}

static int32_t parse_tiles(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_PPS* pps,
                           const H265D_SPS* sps) {
    const int w = sps->PicWidthInCtbsY;
    const int h = sps->PicHeightInCtbsY;
    uint32_t cols = h265d_bs_read_ue(bs) + 1;
    // The lower test catches a coded value so large that adding 1 wraps to 0. The upper one leaves
    // at least one CTB for each tile and limits how many boundaries are written.
    if (cols < 1 || cols > static_cast<uint32_t>(w)) {
        PPS_FAIL(
            "IOLV265D_Decode : the value of num_tile_columns is %d,it should not be bigger than "
            "iPicWidthInCtbsY!\n",
            static_cast<int>(cols));
    }
    uint32_t rows = h265d_bs_read_ue(bs) + 1;
    if (rows < 1 || rows > static_cast<uint32_t>(h)) {
        PPS_FAIL(
            "IOLV265D_Decode : the value of num_tile_rows is %d,it should not be bigger than "
            "iPicHeightInCtbsY!\n",
            static_cast<int>(rows));
    }
    if (cols == 1 && rows == 1) {
        PPS_FAIL(
            "IOLV265D_Decode : num_tile_columns and num_tile_rows should not be both equal to "
            "1!\n");
    }
    pps->num_tile_columns = static_cast<int32_t>(cols);
    pps->num_tile_rows = static_cast<int32_t>(rows);
    pps->uniform_spacing_flag = h265d_bs_read_bit(bs);
    if (pps->uniform_spacing_flag) {
        uniform_bounds(pps->aiColBd, static_cast<int>(cols), w);
        uniform_bounds(pps->aiRowBd, static_cast<int>(rows), h);
    } else {
        const int64_t col_left = explicit_bounds(bs, pps->aiColBd, static_cast<int>(cols), w);
        // The last tile needs at least one CTB. Reading past the end of the data is tested as
        // well, since sizes obtained that way could still add up to something plausible.
        if (col_left <= 0 || h265d_bs_overread(bs)) {
            PPS_FAIL(
                "IOLV265D_Decode : column_width[%d] of tile is %d, it should be bigger than 0!\n",
                static_cast<int>(cols - 1), static_cast<int>(col_left));
        }
        const int64_t row_left = explicit_bounds(bs, pps->aiRowBd, static_cast<int>(rows), h);
        if (row_left <= 0 || h265d_bs_overread(bs)) {
            PPS_FAIL(
                "IOLV265D_Decode : row_height[%d] of tile is %d, it should be bigger than 0!\n",
                static_cast<int>(rows - 1), static_cast<int>(row_left));
        }
    }
    // Small tiles are logged but accepted: a column of 3 CTBs of 64 samples is 192 wide and gets a
    // message, not an error.
    for (uint32_t i = 0; i < cols; i++) {
        const int width = (pps->aiColBd[i + 1] - pps->aiColBd[i]) << sps->CtbLog2SizeY;
        if (width < 256) {
            h265d_log(obj, 1,
                      "IOLV265D_Decode : column_width[%d] of tile is %d, it should be bigger than "
                      "256!\n",
                      static_cast<int>(i), width);
        }
    }
    for (uint32_t j = 0; j < rows; j++) {
        const int height = (pps->aiRowBd[j + 1] - pps->aiRowBd[j]) << sps->CtbLog2SizeY;
        if (height < 64) {
            h265d_log(obj, 1,
                      "IOLV265D_Decode : row_height[%d] of tile is %d, it should be bigger than "
                      "64!\n",
                      static_cast<int>(j), height);
        }
    }
    pps->loop_filter_across_tiles_enabled_flag = h265d_bs_read_bit(bs);
    return 0;
}

static int32_t parse_qp_and_flags(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_PPS* pps,
                                  const H265D_SPS* sps) {
    pps->dependent_slice_segments_enabled_flag = h265d_bs_read_bit(bs);
    pps->output_flag_present_flag = h265d_bs_read_bit(bs);
    pps->num_extra_slice_header_bits = h265d_bs_read_bits(bs, 3);
    pps->sign_data_hiding_enabled_flag = h265d_bs_read_bit(bs);
    pps->cabac_init_present_flag = h265d_bs_read_bit(bs);
    uint32_t l0 = h265d_bs_read_ue(bs);
    // Coded minus 1, so the largest accepted value stands for 15 entries.
    if (l0 > 14) {
        PPS_FAIL(
            "IOLV265D_Decode : the value of num_ref_idx_l0_default_active_minus1 is %d, it should "
            "be less than 15!\n",
            static_cast<int>(l0));
    }
    uint32_t l1 = h265d_bs_read_ue(bs);
    if (l1 > 14) {
        PPS_FAIL(
            "IOLV265D_Decode : the value of num_ref_idx_l1_default_active_minus1 is %d, it should "
            "be less than 15!\n",
            static_cast<int>(l1));
    }
    pps->num_ref_idx_l0_default_active_minus1 = static_cast<int32_t>(l0);
    pps->num_ref_idx_l1_default_active_minus1 = static_cast<int32_t>(l1);
    // The lower bound follows the luma bit depth, as for SliceQpY; the message names 8 bits'.
    int32_t init_qp = h265d_bs_read_se(bs);
    // With 10-bit luma QpBdOffsetY is 12, so -38 to 25 is accepted.
    if (init_qp < -(26 + sps->QpBdOffsetY) || init_qp > 25) {
        PPS_FAIL(
            "IOLV265D_Decode : the value of init_qp_minus26 is %d, it should be in the range of "
            "-26 to 25!\n",
            init_qp);
    }
    pps->init_qp_minus26 = init_qp;
    pps->constrained_intra_pred_flag = h265d_bs_read_bit(bs);
    pps->transform_skip_enabled_flag = h265d_bs_read_bit(bs);
    pps->cu_qp_delta_enabled_flag = h265d_bs_read_bit(bs);
    if (pps->cu_qp_delta_enabled_flag) {
        uint32_t depth = h265d_bs_read_ue(bs);
        // A quantization group cannot be smaller than the smallest coding block. With 64x64 CTBs
        // and 8x8 minimum blocks the limit is 3. When the enabling flag is off, the depth keeps
        // the 0 of the cleared record.
        if (depth > static_cast<uint32_t>(sps->log2_diff_max_min_luma_coding_block_size)) {
            PPS_FAIL(
                "IOLV265D_Decode : the value of diff_cu_qp_delta_depth is %d, it should be in the "
                "range of 0 to %d!\n",
                static_cast<int>(depth), sps->log2_diff_max_min_luma_coding_block_size);
        }
        pps->diff_cu_qp_delta_depth = static_cast<int32_t>(depth);
    }
    pps->pps_cb_qp_offset = h265d_bs_read_se(bs);
    if (pps->pps_cb_qp_offset < -12 || pps->pps_cb_qp_offset > 12) {
        PPS_FAIL(
            "IOLV265D_Decode : the value of pps_cb_qp_offset is %d, it should be in the range of "
            "-12 to 12!\n",
            pps->pps_cb_qp_offset);
    }
    pps->pps_cr_qp_offset = h265d_bs_read_se(bs);
    if (pps->pps_cr_qp_offset < -12 || pps->pps_cr_qp_offset > 12) {
        PPS_FAIL(
            "IOLV265D_Decode : the value of pps_cr_qp_offset is %d, it should be in the range of "
            "-12 to 12!\n",
            pps->pps_cr_qp_offset);
    }
    pps->pps_slice_chroma_qp_offsets_present_flag = h265d_bs_read_bit(bs);
    pps->weighted_pred_flag = h265d_bs_read_bit(bs);
    pps->weighted_bipred_flag = h265d_bs_read_bit(bs);
    pps->transquant_bypass_enabled_flag = h265d_bs_read_bit(bs);
    pps->tiles_enabled_flag = h265d_bs_read_bit(bs);
    pps->entropy_coding_sync_enabled_flag = h265d_bs_read_bit(bs);
    // Refused before any tile field is read, so code that works from a valid PPS meets either
    // tiles or wavefronts, not both.
    if (pps->tiles_enabled_flag && pps->entropy_coding_sync_enabled_flag) {
        PPS_FAIL("IOLV265D_Decode : tile and wpp can not be both open!\n");
    }
    return 0;
}

static int32_t parse_deblocking(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_PPS* pps) {
    pps->pps_loop_filter_across_slices_enabled_flag = h265d_bs_read_bit(bs);
    pps->deblocking_filter_control_present_flag = h265d_bs_read_bit(bs);
    // Both early returns rely on the record having been cleared: fields that are not coded stay 0,
    // which leaves the filter on without control fields and the offsets at 0.
    if (!pps->deblocking_filter_control_present_flag) {
        return 0;
    }
    pps->deblocking_filter_override_enabled_flag = h265d_bs_read_bit(bs);
    pps->pps_deblocking_filter_disabled_flag = h265d_bs_read_bit(bs);
    if (pps->pps_deblocking_filter_disabled_flag) {
        return 0;
    }
    // The offsets are coded halved: checked before they are doubled, reported doubled.
    const int32_t beta_div2 = h265d_bs_read_se(bs);
    if (beta_div2 < -6 || beta_div2 > 6) {
        PPS_FAIL(
            "IOLV265D_Decode : the value of pps_beta_offset is %d,it should be in the range of "
            "-12~12!\n",
            h265d_doubled(beta_div2));
    }
    pps->pps_beta_offset = beta_div2 * 2;
    const int32_t tc_div2 = h265d_bs_read_se(bs);
    if (tc_div2 < -6 || tc_div2 > 6) {
        PPS_FAIL(
            "IOLV265D_Decode : the value of pps_tc_offset is %d,it should be in the range of "
            "-12~12!\n",
            h265d_doubled(tc_div2));
    }
    pps->pps_tc_offset = tc_div2 * 2;
    return 0;
}

// Four ue(v) or se(v) values; true when any is not zero.
static bool read_four(H265D_Bitstream* bs, bool is_signed, int32_t values[4]) {
    bool any = false;
    for (int i = 0; i < 4; i++) {
        // All four are read even once one is not zero, because the reader has to end up behind
        // them.
        values[i] = is_signed ? h265d_bs_read_se(bs) : static_cast<int32_t>(h265d_bs_read_ue(bs));
        any |= values[i] != 0;
    }
    return any;
}

// Scaling lists taken from another layer, resampled or shifted inter-layer references and
// colour mapping are not implemented: such a layer is refused rather than misdecoded.
static int32_t parse_multilayer(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_PPS* pps) {
    H265D_PpsMultilayer& ml = pps->multilayer;
    ml.poc_reset_info_present_flag = h265d_bs_read_bit(bs);
    ml.pps_infer_scaling_list_flag = h265d_bs_read_bit(bs);
    if (ml.pps_infer_scaling_list_flag) {
        ml.pps_scaling_list_ref_layer_id = h265d_bs_read_bits(bs, 6);
        PPS_FAIL(
            "IOLV265D_Decode : scaling lists inferred from another layer are not supported!\n");
    }
    const uint32_t offsets = h265d_bs_read_ue(bs);
    if (offsets > 63) {
        PPS_FAIL(
            "IOLV265D_Decode : the value of num_ref_loc_offsets is %u, it should be in the range "
            "of 0~63!\n",
            offsets);
    }
    ml.num_ref_loc_offsets = static_cast<int32_t>(offsets);
    bool resampled = false;
    // Every pass writes the same fields of ml, so after the loop they hold the last entry. Only
    // the fact that some value was not zero is carried across entries.
    for (uint32_t i = 0; i < offsets; i++) {
        ml.ref_loc_offset_layer_id = h265d_bs_read_bits(bs, 6);
        ml.scaled_ref_layer_offset_present_flag = h265d_bs_read_bit(bs);
        if (ml.scaled_ref_layer_offset_present_flag)
            resampled |= read_four(bs, true, ml.scaled_ref_layer_offsets);
        ml.ref_region_offset_present_flag = h265d_bs_read_bit(bs);
        if (ml.ref_region_offset_present_flag)
            resampled |= read_four(bs, true, ml.ref_region_offsets);
        ml.resample_phase_set_present_flag = h265d_bs_read_bit(bs);
        if (ml.resample_phase_set_present_flag)
            resampled |= read_four(bs, false, ml.resample_phases);
    }
    // Offsets that are present but all 0 are accepted; a single other value among the entries
    // refuses the PPS.
    if (resampled) {
        PPS_FAIL("IOLV265D_Decode : resampled inter-layer references are not supported!\n");
    }
    ml.colour_mapping_enabled_flag = h265d_bs_read_bit(bs);
    if (ml.colour_mapping_enabled_flag) {
        PPS_FAIL("IOLV265D_Decode : inter-layer colour mapping is not supported!\n");
    }
    return 0;
}

static int32_t parse_extensions(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_PPS* pps) {
    pps->pps_extension_present_flag = h265d_bs_read_bit(bs);
    if (!pps->pps_extension_present_flag) {
        return 0;
    }
    pps->pps_range_extension_flag = h265d_bs_read_bit(bs);
    pps->pps_multilayer_extension_flag = h265d_bs_read_bit(bs);
    pps->pps_3d_extension_flag = h265d_bs_read_bit(bs);
    pps->pps_extension_5bits = h265d_bs_read_bits(bs, 5);
    if (pps->pps_range_extension_flag) {
        // Coded only when transform skip is enabled; otherwise no bits are consumed and 0 is
        // assumed.
        uint32_t ts_size = pps->transform_skip_enabled_flag ? h265d_bs_read_ue(bs) : 0;
        uint32_t ccp = h265d_bs_read_bit(bs);
        // When this flag is 0 no list fields follow, so the two values read inside the test below
        // come next in the stream. The test stops reading at the first value that is not 0, which
        // does no harm as the PPS is then refused.
        uint32_t qp_list = h265d_bs_read_bit(bs);
        // Only range-extension values that change nothing are accepted; the tools themselves
        // are not implemented and would be silently misdecoded.
        if (ts_size != 0 || ccp != 0 || qp_list != 0 || h265d_bs_read_ue(bs) != 0 ||
            h265d_bs_read_ue(bs) != 0) {
            PPS_FAIL("IOLV265D_Decode : range extension tools are not supported!\n");
        }
    }
    // Nothing is read after the multilayer extension: the 3D and later extensions are skipped.
    return pps->pps_multilayer_extension_flag ? parse_multilayer(obj, bs, pps) : 0;
}

// Clears a record for a new parse. The tables it points at stay: slices of the picture that
// uses it may follow a copy of it.
static void clear_keeping_tables(H265D_PPS* pps) {
    int32_t* rs_to_ts = pps->piCtbAddrRsToTs;
    int32_t* ts_to_rs = pps->piCtbAddrTsToRs;
    int32_t* tile_id = pps->piTileId;
    // Clears iValid along with the rest, and gives the fields that may not be coded their default
    // of 0.
    std::memset(pps, 0, sizeof(*pps));
    pps->piCtbAddrRsToTs = rs_to_ts;
    pps->piCtbAddrTsToRs = ts_to_rs;
    pps->piTileId = tile_id;
}

int32_t h265d_parse_pps(IOLV265D_DecObj* obj, H265D_Bitstream* bs) {
    uint32_t id = h265d_bs_read_ue(bs);
    if (id > 63) {
        PPS_FAIL(
            "IOLV265D_Decode : the value of pps_pic_parameter_set_id is %d, it should be less than "
            "64 !\n",
            static_cast<int>(id));
    }
    // 63 is the limit of the format; this one is the number of records the decoder was created
    // with, and it has to hold before apstPPS is indexed.
    if (id >= static_cast<uint32_t>(obj->iMaxPPSNum)) {
        PPS_FAIL(
            "IOLV265D_Decode : The value of pps_pic_parameter_set_id is %d, which is more than the "
            "value of iMaxPPSNumMinus1,Please enlarge the parameter of iMaxPPSNum !\n",
            static_cast<int>(id));
    }
    H265D_PPS* pps = h265d_pool_record(&obj->stPool, &obj->apstPPS[id]);
    if (pps == nullptr) {
        return h265d_out_of_memory(obj);
    }
    // From here on an earlier PPS of the same id is gone, so a failure further down leaves the id
    // without a valid set until another one arrives.
    clear_keeping_tables(pps);
    pps->pps_pic_parameter_set_id = static_cast<int32_t>(id);
    uint32_t sps_id = h265d_bs_read_ue(bs);
    if (sps_id >= static_cast<uint32_t>(obj->iMaxSPSNum)) {
        PPS_FAIL(
            "IOLV265D_Decode : the value of pps_seq_parameter_set_id is %d, it should be less than "
            "iMaxSPSNum - 1!\n",
            static_cast<int>(sps_id));
    }
    // The SPS has to be parsed before the PPS: its bit depth, block sizes and picture size set the
    // limits for the checks below.
    const H265D_SPS* sps = obj->apstSPS[sps_id];
    if (sps == nullptr || !sps->iValid) {
        PPS_FAIL(
            "IOLV265D_Decode : The ID of SPS that current PPS refered is %d, which is not exist!\n",
            static_cast<int>(sps_id));
    }
    pps->pps_seq_parameter_set_id = static_cast<int32_t>(sps_id);
    if (parse_qp_and_flags(obj, bs, pps, sps) != 0) {
        return kErr;
    }
    // Defaults for a picture of one tile, which parse_tiles overwrites. The first boundaries are 0
    // from the clear, so a picture 30 CTBs wide gets the column boundaries 0 and 30.
    pps->loop_filter_across_tiles_enabled_flag = 1;
    pps->num_tile_columns = 1;
    pps->num_tile_rows = 1;
    pps->uniform_spacing_flag = 1;
    pps->aiColBd[1] = sps->PicWidthInCtbsY;
    pps->aiRowBd[1] = sps->PicHeightInCtbsY;
    // An SPS sent later under the same id may have another size, so the record notes the one its
    // boundaries were computed for.
    pps->iTablePicWidthInCtbs = sps->PicWidthInCtbsY;
    pps->iTablePicHeightInCtbs = sps->PicHeightInCtbsY;
    if (pps->tiles_enabled_flag) {
        // The boundaries hold a tile a CTB of the largest picture at most; a larger picture
        // is refused by its slices.
        if (sps->pic_width_in_luma_samples > obj->iMaxWidth ||
            sps->pic_height_in_luma_samples > obj->iMaxHeight) {
            PPS_FAIL(
                "IOLV265D_Decode : the picture of the PPS is larger than iMaxWidth/iMaxHeight!\n");
        }
        if (parse_tiles(obj, bs, pps, sps) != 0) {
            return kErr;
        }
    }
    if (parse_deblocking(obj, bs, pps) != 0) {
        return kErr;
    }
    pps->pps_scaling_list_data_present_flag = h265d_bs_read_bit(bs);
    if (pps->pps_scaling_list_data_present_flag) {
        if (!sps->scaling_list_enabled_flag) {
            PPS_FAIL(
                "IOLV265D_Decode : the value of pps_scaling_list_data_present_flag is %d,it should "
                "be equal to 0 when scaling_list_enabled_flag is equal to 0!\n",
                pps->pps_scaling_list_data_present_flag);
        }
        if (h265d_parse_scaling_list(obj, bs, &pps->scaling) != 0) {
            return kErr;
        }
    }
    // Called after the lists of the PPS are read, since it chooses between them and those of the
    // SPS, and also for a PPS without lists of its own.
    h265d_build_scaling_factors(pps, sps);
    pps->lists_modification_present_flag = h265d_bs_read_bit(bs);
    uint32_t merge = h265d_bs_read_ue(bs) + 2;
    // Coded minus 2. A value near the 32-bit limit wraps to 0 or 1 and fails the lower test; with
    // 16x16 CTBs the coded values 0 to 2 pass.
    if (merge < 2 || merge > static_cast<uint32_t>(sps->CtbLog2SizeY)) {
        PPS_FAIL(
            "IOLV265D_Decode : the value of log2_parallel_merge_level is %d,it should not be "
            "bigger "
            "than CtbLog2SizeY!\n",
            static_cast<int>(merge));
    }
    pps->Log2ParMrgLevel = static_cast<int32_t>(merge);
    pps->slice_segment_header_extension_present_flag = h265d_bs_read_bit(bs);
    if (pps->slice_segment_header_extension_present_flag) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : The value of slice_segment_header_extension_present_flag is "
                  "%d, it should be equal to 0!\n",
                  pps->slice_segment_header_extension_present_flag);
    }
    if (parse_extensions(obj, bs, pps) != 0) {
        return kErr;
    }
    // Set last, so a PPS refused at any step above stays invalid. The scan tables are not built
    // here; h265d_build_tile_tables does that from the boundaries stored above.
    pps->iValid = 1;
    return 0;
}

}  // namespace h265d
