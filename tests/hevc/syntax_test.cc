// Hand-built parameter sets and SEI messages: malformed sets rejected with their codes, the
// second-layer VPS extension, tile scan tables, SEI values, and NAL unit types that carry
// nothing to decode.
#include <gtest/gtest.h>

#include <functional>

#include "player/hevc/syntax/h265d_pps.h"
#include "tests/hevc/decoder_harness.h"
#include "tests/hevc/ps_writer.h"

namespace {

using namespace hevc_test;
using Nals = std::vector<std::vector<uint8_t>>;

// Owns one decoder instance for the length of a test. The destructor body deletes the decoder
// before the harness member is torn down, so the log stays readable for the whole life of the
// decoder. The raw handle has a single owner: a copy of this struct would delete it twice.
struct Decoder {
    Harness h;
    void* dec = nullptr;
    // Room for every picture below (the tile test's 640 x 128 is the largest); a small
    // maximum keeps creation, which clears every buffer, cheap under the sanitizers.
    explicit Decoder(std::function<void(IOLV265D_InitParam&)> change = nullptr) {
        IOLV265D_InitParam p = h.params(640, 128);
        // Runs after the harness has filled its defaults and before creation, so a test overrides
        // only the fields it cares about. An empty function leaves the defaults alone.
        if (change)
            change(p);
        // A non-fatal check, because gtest's fatal assertions cannot be used in a constructor.
        EXPECT_EQ(IOLV265D_Create(&dec, &p), 0);
    }
    ~Decoder() { IOLV265D_Delete(dec); }
    h265d::IOLV265D_DecObj* obj() const { return object(dec); }

    // Feeds one NAL unit and the start code that ends it; returns the decode result.
    uint32_t submit(const std::vector<uint8_t>& nal) {
        // Works on a copy, so the caller's unit stays unchanged and the added start code never
        // ends up in it. The copy outlives the decode call that reads it.
        std::vector<uint8_t> bytes = nal;
        append(bytes, {0, 0, 1});
        IOLV265D_InArgs in = {bytes.data(), static_cast<uint32_t>(bytes.size()), 0, IH265D_DECODE};
        IOLV265D_OutArgs out = {};
        // The cast lets results be compared directly with kOk and the unsigned code field of
        // BadSet.
        return static_cast<uint32_t>(IOLV265D_Decode(dec, &in, &out));
    }
};

// One row of the table below. Every unit before the last is setup and must return kOk; only the
// last is held against code and message. Rows that expect kOk mark the accepted side of a limit,
// next to a row that crosses it or on their own.
struct BadSet {
    const char* name;
    // A function rather than a ready vector, so the bytes are built when the row runs.
    std::function<std::vector<std::vector<uint8_t>>()> nals;  // the last one is checked
    uint32_t code;
    // Null when only the return code matters; otherwise text that must be found in the harness
    // log.
    const char* message;
    // Adjusts the creation parameters. It comes last and has a default, so rows that need no
    // change leave it out.
    std::function<void(IOLV265D_InitParam&)> init = nullptr;
};

// Lets a row state just its deviation from the default options, which form a set the decoder
// accepts.
std::vector<uint8_t> sps_with(std::function<void(SpsOpts&)> f) {
    SpsOpts o;
    f(o);
    return make_sps(o);
}
std::vector<uint8_t> pps_with(std::function<void(PpsOpts&)> f) {
    PpsOpts o;
    f(o);
    return make_pps(o);
}

const uint32_t kOk = 1;  // all input taken, no picture

// Passed as the init function of rows and tests that need the VPS extension parsed; without this
// flag the extension is skipped.
void layered(IOLV265D_InitParam& p) {
    p.iLayerExtFlag = 1;
}
// The options are taken by value and handed on by address, so the pointer is good only while
// make_vps runs.
std::vector<uint8_t> vps_ext(VpsExtOpts e) {
    return make_vps({.ext = &e});
}

const BadSet kBadSets[] = {
    {"vps id above slots", [] { return Nals{make_vps({.id = 3})}; }, IOLV265D_ERR_VPS,
     "Please enlarge the parameter of iMaxVPSNum", [](IOLV265D_InitParam& p) { p.iMaxVPSNum = 2; }},
    {"vps with two hrd entries",
     [] {
         // The SPS follows to show that the VPS was stored and can be referred to, not merely let
         // through.
         return Nals{make_vps({.timing = true, .num_hrd = 2}), make_sps()};
     },
     kOk, nullptr},
    {"sps without vps", [] { return Nals{make_sps({.vps_id = 4})}; }, IOLV265D_ERR_SPS,
     "The ID of VPS that current SPS refered is 4, which is not exist!"},
    {"10-bit sps in 8-bit decoder",
     [] {
         return Nals{make_vps(), sps_with([](SpsOpts& o) { o.bit_depth = 10; })};
     },
     IOLV265D_ERR_SPS, "The value of bit_depth is 10, but the use input bitdepth is 8!",
     [](IOLV265D_InitParam& p) { p.iBitDepth = 8; }},
    {"chroma 4:2:2",
     [] {
         return Nals{make_vps(), sps_with([](SpsOpts& o) { o.chroma_format_idc = 2; })};
     },
     IOLV265D_ERR_SPS, "chroma_format_idc is 2"},
    {"poc lsb 17 bits",
     [] {
         return Nals{make_vps(), sps_with([](SpsOpts& o) { o.log2_max_poc_lsb = 17; })};
     },
     IOLV265D_ERR_SPS, "log2_max_pic_order_cnt_lsb"},
    {"ctb 8",
     [] {
         // With no difference between smallest and largest coding block, the CTB is as small as
         // the smallest coding block, 8 x 8. HEVC requires at least 16 x 16.
         return Nals{make_vps(), sps_with([](SpsOpts& o) {
                         o.log2_diff_cb = 0;
                         o.log2_diff_tb = 0;
                     })};
     },
     IOLV265D_ERR_SPS, "log2_ctb_size"},
    {"pcm 64x64",
     [] {
         // The largest PCM block is the sum of both logs: 5 + 1 = 6, so 64 x 64, above the HEVC
         // limit of 32 x 32. The minimum of 5 is legal by itself, so the difference is what gets
         // reported.
         return Nals{make_vps(), sps_with([](SpsOpts& o) {
                         o.pcm = true;
                         o.log2_min_pcm = 5;
                         o.log2_diff_pcm = 1;
                     })};
     },
     IOLV265D_ERR_SPS, "log2_diff_max_min_pcm_luma_coding_block_size"},
    {"pcm 32x32",
     [] {
         // 4 + 1 = 5 gives 32 x 32, exactly at the limit.
         return Nals{make_vps(), sps_with([](SpsOpts& o) {
                         o.pcm = true;
                         o.log2_min_pcm = 4;
                         o.log2_diff_pcm = 1;
                     })};
     },
     kOk, nullptr},
    {"rps of five negative pictures in a buffer of five",
     [] {
         // The pair holds the negative and positive picture counts. A buffer of five keeps one
         // place for the current picture, which leaves four references.
         return Nals{make_vps(), sps_with([](SpsOpts& o) { o.st_rps = {{5, 0}}; })};
     },
     IOLV265D_ERR_SPS, "num_negative_pics is 5"},
    {"rps of four pictures",
     [] {
         // 2 + 2 = 4 uses up all four references and is still accepted.
         return Nals{make_vps(), sps_with([](SpsOpts& o) { o.st_rps = {{2, 2}}; })};
     },
     kOk, nullptr},
    {"rps of three and two pictures",
     [] {
         // Three negative pictures pass, leaving room for one positive; the second positive one
         // makes 3 + 2 = 5, so the positive count is the one reported.
         return Nals{make_vps(), sps_with([](SpsOpts& o) { o.st_rps = {{3, 2}}; })};
     },
     IOLV265D_ERR_SPS, "num_positive_pics is out of the range"},
    {"dpb of 17 pictures",
     [] {
         // Both fields are coded minus one: the VPS announces 16 pictures, the most HEVC allows,
         // and the SPS 17.
         return Nals{make_vps({.max_dec_pic_buffering_minus1 = 15}),
                     sps_with([](SpsOpts& o) { o.max_dec_pic_buffering_minus1 = 16; })};
     },
     IOLV265D_ERR_SPS, "sps_max_dec_pic_buffering is 17"},
    {"range extension tool",
     [] {
         return Nals{make_vps(), sps_with([](SpsOpts& o) { o.range_extension = true; })};
     },
     IOLV265D_ERR_SPS, "range extension"},
    {"vui tick 0",
     [] {
         return Nals{make_vps(), sps_with([](SpsOpts& o) {
                         o.vui = true;
                         o.vui_num_units_in_tick = 0;
                     })};
     },
     IOLV265D_ERR_SPS, "vui_num_units_in_tick is error"},
    {"truncated sps",
     [] {
         // Keeps the first 12 bytes only, so the data ends in the middle of the set. No message is
         // expected, as just the code is checked.
         auto s = make_sps();
         s.resize(12);
         return Nals{make_vps(), s};
     },
     IOLV265D_ERR_SPS, nullptr},
    {"pps without sps",
     [] {
         return Nals{make_vps(), make_pps()};
     },
     IOLV265D_ERR_PPS, "The ID of SPS that current PPS refered is 0, which is not exist!"},
    {"tiles and wavefronts",
     [] {
         // 256 samples are four CTBs of 64, enough for two tile columns, so the combination of
         // both tools is the only thing to reject.
         return Nals{make_vps(), make_sps({.width = 256}), pps_with([](PpsOpts& o) {
                         o.tiles = o.wpp = true;
                         o.tile_cols = 2;
                     })};
     },
     IOLV265D_ERR_PPS, "tile and wpp can not be both open"},
    {"pps id 63 of 8",
     [] {
         return Nals{make_vps(), make_sps(), make_pps({.id = 63})};
     },
     IOLV265D_ERR_PPS, "Please enlarge the parameter of iMaxPPSNum",
     [](IOLV265D_InitParam& p) { p.iMaxPPSNum = 8; }},
    {"pps id 63 of 64",
     [] {
         return Nals{make_vps(), make_sps(), make_pps({.id = 63})};
     },
     kOk, nullptr},
    {"10-bit init qp -38",
     [] {
         // The lower bound is -(26 + 6 * (bit depth - 8)). For 10 bits that is -(26 + 12) = -38,
         // so this value is the last one allowed.
         return Nals{make_vps(), make_sps({.bit_depth = 10}), make_pps({.init_qp_minus26 = -38})};
     },
     kOk, nullptr},
    {"10-bit init qp -39",
     [] {
         return Nals{make_vps(), make_sps({.bit_depth = 10}), make_pps({.init_qp_minus26 = -39})};
     },
     IOLV265D_ERR_PPS, "init_qp_minus26 is -39"},
    {"8-bit init qp -27",
     [] {
         // At 8 bits there is no extra offset and the bound is -26, so -27 is one too low.
         return Nals{make_vps(), make_sps(), make_pps({.init_qp_minus26 = -27})};
     },
     IOLV265D_ERR_PPS, "init_qp_minus26"},
    {"pps range extension",
     [] {
         return Nals{make_vps(), make_sps(), make_pps({.range_extension = true})};
     },
     IOLV265D_ERR_PPS, "range extension"},
    {"tile columns beyond the picture",
     [] {
         // A picture 128 wide has two 64-sample CTB columns, fewer than the three tile columns
         // asked for.
         return Nals{make_vps(), make_sps({.width = 128}),
                     make_pps({.tiles = true, .tile_cols = 3})};
     },
     IOLV265D_ERR_PPS, "num_tile_columns is 3"},
    {"second layer independent with an added layer set",
     [] { return Nals{vps_ext({.dependent = false, .num_add_layer_sets = 1})}; }, IOLV265D_ERR_VPS,
     "The value of vps_num_add_layer_sets is 1, it should be equal to 0!", layered},
    {"five output layer sets", [] { return Nals{vps_ext({.num_add_olss = 3})}; }, IOLV265D_ERR_VPS,
     "The value of NumOutputLayerSets is 5", layered},
    {"three representation formats", [] { return Nals{vps_ext({.num_rep_formats_minus1 = 2})}; },
     IOLV265D_ERR_VPS, "The value of vps_num_rep_formats_minus1 is 2", layered},
    {"dependency types of 33 bits",
     [] { return Nals{vps_ext({.direct_dep_type_len_minus2 = 31})}; }, IOLV265D_ERR_VPS,
     "The value of vps_direct_dep_type_len_minus2 is 31", layered},
    {"more sub-layers than the vps", [] { return Nals{vps_ext({.sub_layers_max_minus1 = 1})}; },
     IOLV265D_ERR_VPS, "The value of sub_layers_vps_max_minus1 is 1", layered},
    {"extension cut short in dpb_size", [] { return Nals{vps_ext({.truncated = true})}; },
     IOLV265D_ERR_VPS, nullptr, layered},
    {"second-layer extension",
     [] {
         return Nals{vps_ext({}), make_sps()};
     },
     kOk, nullptr, layered},
    {"second-layer extension skipped by a single-layer decoder",
     [] {
         // The same three added output layer sets are rejected as five in total when the layered
         // flag is on. Accepted here, they show that the extension is not examined without it.
         return Nals{vps_ext({.num_add_olss = 3}), make_sps()};
     },
     kOk, nullptr},
    {"header with temporal id plus1 of 0",
     [] {
         // The header bytes 40 00 give type 0x40 >> 1 = 32, a VPS, and a temporal id plus1 of 0,
         // hence the -1 in the message.
         return Nals{std::vector<uint8_t>{0, 0, 0, 1, 0x40, 0x00, 0x0C}};
     },
     IOLV265D_ERR_NAL, "nuh_temporal_id is -1"},
};

TEST(HevcSyntax, MalformedSetsRejectedWithTheirCodes) {
    for (const BadSet& c : kBadSets) {
        SCOPED_TRACE(c.name);
        // A new decoder for each row, so stored sets, log lines and error flags cannot carry over.
        Decoder d(c.init);
        const auto nals = c.nals();
        for (size_t i = 0; i + 1 < nals.size(); i++) {
            // Fatal, since the last unit means nothing if its setup failed. It ends the whole
            // test, so later rows do not run either.
            ASSERT_EQ(d.submit(nals[i]), kOk) << "set " << i;
        }
        EXPECT_EQ(d.submit(nals.back()), c.code);
        if (c.message != nullptr) {
            // On failure the newest log line is printed, which usually shows what was reported
            // instead.
            EXPECT_TRUE(d.h.logged(c.message)) << (d.h.log.empty() ? "" : d.h.log.back());
        }
        if (c.code != kOk) {
            EXPECT_EQ(d.obj()->iErrorFlagOut, 1);
        }
    }
}

// A base layer and a spatial enhancement layer that depends on it, with an additional output
// layer set of the enhancement layer alone: what a layered decoder keeps of the extension.
TEST(HevcSyntax, SecondLayerVpsExtension) {
    Decoder d(layered);
    ASSERT_EQ(d.submit(vps_ext({.num_add_olss = 1})), kOk);
    const h265d::H265D_VPS* vps = d.obj()->apstVPS[0];
    ASSERT_EQ(vps->iValid, 1);
    const h265d::H265D_VpsExt& e = vps->ext;
    EXPECT_EQ(e.NumLayersInIdList[1], 2);
    EXPECT_EQ(e.NumScalabilityTypes, 1);
    EXPECT_EQ(e.dimension_id[1][0], 1);
    EXPECT_EQ(e.NumViews, 1);
    EXPECT_EQ(e.NumDirectRefLayers[1], 1);
    EXPECT_EQ(e.IdDirectRefLayer[1][0], 0);
    EXPECT_EQ(e.NumPredictedLayers[0], 1);
    EXPECT_EQ(e.NumIndependentLayers, 1);
    EXPECT_EQ(e.default_ref_layers_active_flag, 1);
    // Two layer sets, the base layer alone and both layers, each give one output layer set; the
    // added one makes three.
    EXPECT_EQ(e.NumOutputLayerSets, 3);
    EXPECT_EQ(e.OlsIdxToLsIdx[2], 1);
    // Packs the two layer flags into one number, base layer as 1 and enhancement layer as 2: 3
    // means both are output, 2 the enhancement layer alone.
    EXPECT_EQ(e.output_layer_flag[1][0] + 2 * e.output_layer_flag[1][1], 3);
    EXPECT_EQ(e.output_layer_flag[2][0] + 2 * e.output_layer_flag[2][1], 2);
    // Only the enhancement layer is output in this set, yet both layers are necessary because it
    // is predicted from the base layer.
    EXPECT_EQ(e.NecessaryLayerFlag[2][0] + 2 * e.NecessaryLayerFlag[2][1], 3);
    EXPECT_EQ(e.profile_tier_level_idx[1][1], 1);
    EXPECT_EQ(e.vps_num_rep_formats_minus1, 1);
    EXPECT_EQ(e.rep_format[0].pic_width_vps_in_luma_samples, 64);
    EXPECT_EQ(e.rep_format[1].pic_width_vps_in_luma_samples, 128);
    EXPECT_EQ(e.rep_format[1].pic_height_vps_in_luma_samples, 96);
    EXPECT_EQ(e.rep_format[1].chroma_format_vps_idc, 1) << "taken from the format before";
    EXPECT_EQ(e.rep_format[1].bit_depth_vps_chroma, 10);
    EXPECT_EQ(e.rep_format[1].conf_win_vps_offset[1], 4u);
    EXPECT_EQ(e.vps_rep_format_idx[0], 0);
    EXPECT_EQ(e.vps_rep_format_idx[1], 1);
    EXPECT_EQ(e.max_one_active_ref_layer_flag, 1);
    // Indexed by output layer set, layer and sub-layer.
    EXPECT_EQ(e.max_vps_dec_pic_buffering_minus1[2][1][0], 4u);
    EXPECT_EQ(e.max_vps_num_reorder_pics[2][0], 1u);
    EXPECT_EQ(e.direct_dependency_type[1][0], 2u);
    EXPECT_EQ(e.vps_vui_present_flag, 0);
    // The base layer's sets still parse against it.
    EXPECT_EQ(d.submit(make_sps()), kOk);
    EXPECT_EQ(d.submit(make_pps()), kOk);
}

TEST(HevcSyntax, FailedSetLeavesItsSlotInvalid) {
    Decoder d;
    ASSERT_EQ(d.submit(make_vps()), kOk);
    ASSERT_EQ(d.submit(make_sps({.width = 128})), kOk);
    EXPECT_EQ(d.obj()->apstSPS[0]->pic_width_in_luma_samples, 128);
    ASSERT_EQ(d.submit(make_sps({.width = 256})), kOk);
    EXPECT_EQ(d.obj()->apstSPS[0]->pic_width_in_luma_samples, 256);
    // Goes to the same slot as the two good sets before it. The failure must not leave the
    // 256-wide set looking usable, so iValid has to drop to 0.
    ASSERT_EQ(d.submit(sps_with([](SpsOpts& o) { o.chroma_format_idc = 3; })), IOLV265D_ERR_SPS);
    EXPECT_EQ(d.obj()->apstSPS[0]->iValid, 0);
}

// Does by hand what the first picture would trigger. It reads SPS slot 0, so a valid SPS with id 0
// must have been submitted first.
int32_t build_tables(const Decoder& d, h265d::H265D_PPS* pps) {
    return h265d::h265d_build_tile_tables(d.obj(), d.obj()->apstSPS[0], pps);
}

TEST(HevcSyntax, TileScanTables) {
    Decoder d;
    ASSERT_EQ(d.submit(make_vps()), kOk);
    ASSERT_EQ(d.submit(make_sps({.width = 640, .height = 128})), kOk);  // 10 x 2 CTBs
    ASSERT_EQ(d.submit(make_pps({.tiles = true, .tile_cols = 3})), kOk);
    auto* pps = d.obj()->apstPPS[0];
    // Uniform spacing puts boundary i at i * 10 / 3 rounded down: 0, 3, 6, 10. The last column
    // takes the remainder and is four CTBs wide. Three columns need four entries, the last being
    // the picture width.
    EXPECT_EQ(std::vector<int>(pps->aiColBd, pps->aiColBd + 4), (std::vector<int>{0, 3, 6, 10}));
    // The tables come with the first picture that uses the set, not with the set.
    EXPECT_EQ(pps->piCtbAddrRsToTs, nullptr);
    ASSERT_EQ(build_tables(d, pps), 0);
    // Tile scan: tile 0 is columns 0-2 of both rows, then tile 1, then tile 2.
    const int expect_ts_to_rs[20] = {0,  1,  2, 10, 11, 12, 3,  4,  5,  13,
                                     14, 15, 6, 7,  8,  9,  16, 17, 18, 19};
    for (int ts = 0; ts < 20; ts++) {
        EXPECT_EQ(pps->piCtbAddrTsToRs[ts], expect_ts_to_rs[ts]) << ts;
        // The two address tables must be inverses of each other.
        EXPECT_EQ(pps->piCtbAddrRsToTs[expect_ts_to_rs[ts]], ts);
        // The tile id table is indexed by tile-scan address, not raster address. The tiles hold 6,
        // 6 and 8 CTBs, so they start at 0, 6 and 12.
        EXPECT_EQ(pps->piTileId[ts], ts < 6 ? 0 : ts < 12 ? 1 : 2);
    }
    // Explicit spacing: columns 2 + 8, rows 1 + 1.
    ASSERT_EQ(d.submit(make_pps({.id = 1,
                                 .tiles = true,
                                 .tile_cols = 2,
                                 .tile_rows = 2,
                                 .uniform = false,
                                 .col_widths = {1},
                                 .row_heights = {0}})),
              kOk);
    auto* p1 = d.obj()->apstPPS[1];
    ASSERT_EQ(build_tables(d, p1), 0);
    // Sizes are coded minus one, so 1 means two columns and 0 means one row; the last column and
    // row are not coded and take what is left.
    EXPECT_EQ(p1->aiColBd[1], 2);
    EXPECT_EQ(p1->aiRowBd[1], 1);
    EXPECT_EQ(p1->piCtbAddrRsToTs[10], 10);  // row 1, column 0: tile 2 starts after 2 + 8 CTBs
    // Raster address 19 is the bottom right CTB. It is converted to tile scan first, because that
    // is how the tile ids are indexed.
    EXPECT_EQ(p1->piTileId[p1->piCtbAddrRsToTs[19]], 3);
    // Two CTBs of 64 make 128 samples. The narrow column is only logged: the set and its tables
    // were both accepted above.
    EXPECT_TRUE(d.h.logged("column_width[0] of tile is 128, it should be bigger than 256"));
    // Without tiles the tables are the identity.
    ASSERT_EQ(d.submit(make_pps({.id = 2})), kOk);
    auto* p2 = d.obj()->apstPPS[2];
    ASSERT_EQ(build_tables(d, p2), 0);
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(p2->piCtbAddrRsToTs[i], i);
        EXPECT_EQ(p2->piTileId[i], 0);
    }
}

// Joins the messages into one prefix SEI unit, type 39. Messages are whole bytes, so the closing
// 0x80 is the stop bit followed by seven zero alignment bits.
std::vector<uint8_t> sei(const std::vector<std::vector<uint8_t>>& messages) {
    std::vector<uint8_t> rbsp;
    for (const auto& m : messages)
        append(rbsp, m);
    rbsp.push_back(0x80);
    return nal_unit(39, rbsp);
}

// The size byte in type_and_size is not derived from payload; the caller must keep the two in
// step.
std::vector<uint8_t> message(std::vector<uint8_t> type_and_size, size_t payload, uint8_t fill) {
    type_and_size.insert(type_and_size.end(), payload, fill);
    return type_and_size;
}

TEST(HevcSyntax, SeiValues) {
    Decoder d;
    // Fetched once and read after each unit, so the checks follow one object as the decoder
    // updates it.
    const auto* ud = d.obj()->pstUserData;
    ASSERT_EQ(d.submit(sei({message({240, 10}, 10, 0x5A)})), kOk);
    EXPECT_EQ(ud->iLength, 10);
    EXPECT_EQ(ud->aucData[9], 0x5A);
    // A buffering period message does not touch the user data.
    ASSERT_EQ(d.submit(sei({message({0, 12}, 12, 0x11)})), kOk);
    EXPECT_EQ(ud->iLength, 10);
    // Type 255 coded as FF 00, then a mastering display message and content light level.
    std::vector<uint8_t> mastering = {137, 24};
    // Eight 16-bit values, 0x100 + i: x and y of three primaries, then of the white point. So i =
    // 5 is the third primary's y and i = 7 the white point's y.
    for (int i = 0; i < 8; i++)
        append(mastering, {0x01, static_cast<uint8_t>(i)});
    // Two 32-bit luminances, 0x2710 = 10000 and 0x32 = 50. With the 16 bytes above they fill the
    // declared 24.
    append(mastering, {0, 0, 0x27, 0x10, 0, 0, 0, 0x32});
    // The content light message is split in two: a header announcing four bytes with no payload,
    // then those bytes, 0x03E8 = 1000 and 0x0190 = 400. Joining the pieces makes them one message.
    ASSERT_EQ(d.submit(sei({message({0xFF, 0x00, 3}, 3, 0),
                            mastering,
                            message({144, 4}, 0, 0),
                            {0x03, 0xE8, 0x01, 0x90}})),
              kOk);
    EXPECT_EQ(ud->display_primaries_x[0], 0x100u);
    EXPECT_EQ(ud->display_primaries_y[2], 0x105u);
    EXPECT_EQ(ud->white_point_y, 0x107u);
    EXPECT_EQ(ud->max_display_mastering_luminance, 10000u);
    EXPECT_EQ(ud->min_display_mastering_luminance, 50u);
    EXPECT_EQ(ud->max_content_light_level, 1000u);
    EXPECT_EQ(ud->max_pic_average_light_level, 400u);
    // A user-data payload larger than the buffer keeps its first 2048 bytes only.
    std::vector<uint8_t> big = {240,  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x2D};  // 255 x 11 + 45 = 2850 bytes
    big.insert(big.end(), 2850, 0x77);
    // An oversized payload is cut and logged, but the unit itself still succeeds.
    ASSERT_EQ(d.submit(sei({big})), kOk);
    EXPECT_EQ(ud->iLength, 2048);
    EXPECT_EQ(ud->aucData[2047], 0x77);
    EXPECT_TRUE(d.h.logged("Lens of user data is bigger than MAX user data lens"));
}

TEST(HevcSyntax, DelimitersFillerAndReservedTypesAreSkipped) {
    Decoder d;
    // Type 35 is an access unit delimiter, 38 is filler data, and 45 lies in a range HEVC
    // reserves.
    const std::vector<uint8_t> aud = nal_unit(35, {0x50});
    const std::vector<uint8_t> filler = nal_unit(38, {0xFF, 0xFF, 0x80});
    const std::vector<uint8_t> reserved = nal_unit(45, {0x80});
    for (const auto& n : {aud, filler, reserved}) {
        EXPECT_EQ(d.submit(n), kOk);
    }
    // A real set after the skipped units shows that they left the decoder able to parse.
    EXPECT_EQ(d.submit(make_vps()), kOk);
    EXPECT_EQ(d.obj()->apstVPS[0]->iValid, 1);
    EXPECT_EQ(d.obj()->iErrorFlagOut, 0);
    // A VPS with TemporalId 1 only warns.
    EXPECT_EQ(d.submit(make_vps({.max_sub_layers_minus1 = 1, .temporal_id = 1})), kOk);
    EXPECT_TRUE(d.h.logged("1:IOLV265D_Decode : The value of nuh_temporal_id is 1"));
}

}  // namespace
