// The test-stream writer: its CABAC encoder against the decoder's engine; PCM pictures with
// tiles (also deblocked only inside each tile, and taking turns over tile layouts) and as
// trailing pictures, and skipped P pictures over long-term references, modified lists,
// cabac_init_flag and dependent slice segments, decoded identically by ffmpeg, libde265 and
// this decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/hevc/decode_run.h"
#include "tests/hevc/peer_decoders.h"
#include "tests/hevc/ref_stream_writer.h"

namespace {

using namespace hevc_test;

TEST(HevcCabac, RoundTripsTheWritersEncoder) {
    std::mt19937 rng(7);
    struct Op {
        int kind;  // 0 context, 1 bypass, 2 terminate, 3 restart, 4 a run of bypass bins
        int ctx;   // the run's length for kind 4
        uint32_t bin;
    };
    std::vector<Op> ops;
    for (int i = 0; i < 20000; i++) {
        const int r = rng() % 100;
        Op op{r < 70   ? 0
              : r < 92 ? 1
              : r < 97 ? 4
              : r < 99 ? 2
                       : 3,
              static_cast<int>(rng() % h265d::CTX_COUNT), 0};
        // Skewed bins so that the models adapt.
        op.bin = op.kind == 2 ? 0 : static_cast<uint32_t>(rng() % 100 < (op.ctx % 2 ? 85 : 30));
        if (op.kind == 4) {
            op.ctx = 1 + static_cast<int>(rng() % 32);
            op.bin = static_cast<uint32_t>(rng()) >> (32 - op.ctx);
        }
        ops.push_back(op);
    }
    CabacEncoder enc;
    enc.init_contexts(1, 30);
    for (const Op& op : ops) {
        if (op.kind == 0)
            enc.decision(op.ctx, static_cast<int>(op.bin));
        if (op.kind == 1)
            enc.bypass(static_cast<int>(op.bin));
        for (int b = op.kind == 4 ? op.ctx - 1 : -1; b >= 0; b--)
            enc.bypass((op.bin >> b) & 1);
        if (op.kind == 2)
            enc.terminate(0);
        if (op.kind == 3) {
            enc.terminate(1);
            enc.bits().align_zero();
            enc.reset();
        }
    }
    enc.terminate(1);
    enc.bits().align_zero();
    const auto bytes = enc.bits().bytes();
    h265d::H265D_Cabac dec;
    h265d::h265d_cabac_init_contexts(&dec, 1, 30);
    h265d::h265d_cabac_start(&dec, bytes.data(), static_cast<int32_t>(bytes.size()), 0);
    for (size_t i = 0; i < ops.size(); i++) {
        const Op& op = ops[i];
        if (op.kind == 0) {
            ASSERT_EQ(h265d::h265d_cabac_decode(&dec, op.ctx), static_cast<int>(op.bin)) << i;
        } else if (op.kind == 1) {
            ASSERT_EQ(h265d::h265d_cabac_bypass(&dec), static_cast<int>(op.bin)) << i;
        } else if (op.kind == 4) {
            ASSERT_EQ(h265d::h265d_cabac_bypass_bits(&dec, op.ctx), op.bin) << i;
        } else if (op.kind == 2) {
            ASSERT_EQ(h265d::h265d_cabac_terminate(&dec), 0) << i;
        } else {
            ASSERT_EQ(h265d::h265d_cabac_terminate(&dec), 1) << i;
            h265d::h265d_cabac_start(&dec, bytes.data(), static_cast<int32_t>(bytes.size()),
                                     h265d::h265d_cabac_byte_pos(&dec));
        }
    }
    EXPECT_EQ(h265d::h265d_cabac_terminate(&dec), 1);
    EXPECT_EQ(h265d::h265d_cabac_byte_pos(&dec), static_cast<int32_t>(bytes.size()));
}

std::vector<std::string> our_md5(const std::vector<uint8_t>& stream, int* errors) {
    Harness h;
    IOLV265D_InitParam p = h.params(128, 128);
    void* dec = nullptr;
    EXPECT_EQ(IOLV265D_Create(&dec, &p), 0);
    std::vector<std::string> out;
    *errors = feed(dec, stream, 0, [&](const IOLV265D_OutArgs& o) {
        std::vector<uint8_t> pic;
        auto plane = [&](const void* base, int stride, int w, int hh) {
            for (int y = 0; y < hh; y++) {
                const auto* row = static_cast<const uint8_t*>(base) + size_t(y) * stride;
                pic.insert(pic.end(), row, row + w);
            }
        };
        plane(o.pY, o.iYStride, o.iWidth, o.iHeight);
        plane(o.pU, o.iUVStride, o.iWidth / 2, o.iHeight / 2);
        plane(o.pV, o.iUVStride, o.iWidth / 2, o.iHeight / 2);
        out.push_back(md5_hex(pic.data(), pic.size()));
    });
    IOLV265D_Delete(dec);
    return out;
}

// A run of bypass bins decoded at once equals the same bins decoded one by one, on any
// bytes: also on damaged data whose offset starts at or above the range (first bits all 1).
TEST(HevcCabac, BypassRunsEqualSingleBins) {
    std::mt19937 rng(11);
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "offset above the range" : "random bytes");
        std::vector<uint8_t> bytes(4096);
        for (uint8_t& b : bytes)
            b = damaged ? 0xff : static_cast<uint8_t>(rng());
        h265d::H265D_Cabac one, run;
        h265d::h265d_cabac_init_contexts(&one, 0, 30);
        h265d::h265d_cabac_init_contexts(&run, 0, 30);
        h265d::h265d_cabac_start(&one, bytes.data(), static_cast<int32_t>(bytes.size()), 0);
        h265d::h265d_cabac_start(&run, bytes.data(), static_cast<int32_t>(bytes.size()), 0);
        for (int i = 0; i < 200; i++) {
            const int n = 1 + static_cast<int>(rng() % 32);
            uint32_t want = 0;
            for (int k = 0; k < n; k++)
                want = (want << 1) | static_cast<uint32_t>(h265d::h265d_cabac_bypass(&one));
            ASSERT_EQ(h265d::h265d_cabac_bypass_bits(&run, n), want) << i << ", " << n << " bins";
            const int ctx = static_cast<int>(rng() % h265d::CTX_COUNT);
            ASSERT_EQ(h265d::h265d_cabac_decode(&run, ctx), h265d::h265d_cabac_decode(&one, ctx));
            ASSERT_EQ(h265d::h265d_cabac_byte_pos(&run), h265d::h265d_cabac_byte_pos(&one));
        }
    }
}

// Damaged data whose offset reaches the range stays there at any precision: every decision
// is then the least probable symbol and every bypass bin 1, however long the data goes on
// (the offset must not outgrow the engine's word and wrap).
TEST(HevcCabac, AnOffsetAtTheRangeDecodesOnlyLeastProbableSymbols) {
    std::mt19937 rng(12);
    std::vector<uint8_t> bytes(4096);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(rng());
    bytes[0] = bytes[1] = 0xff;  // the offset starts at 511, the range at 510
    h265d::H265D_Cabac dec;
    h265d::h265d_cabac_init_contexts(&dec, 0, 30);
    h265d::h265d_cabac_start(&dec, bytes.data(), static_cast<int32_t>(bytes.size()), 0);
    for (int i = 0; i < 2000; i++) {
        const int ctx = static_cast<int>(rng() % h265d::CTX_COUNT);
        const int mps = dec.aucState[ctx] & 1;
        ASSERT_EQ(h265d::h265d_cabac_decode(&dec, ctx), 1 - mps) << i;
        if (i % 8 == 0) {
            const int n = 1 + static_cast<int>(rng() % 32);
            ASSERT_EQ(h265d::h265d_cabac_bypass_bits(&dec, n), 0xffffffffu >> (32 - n)) << i;
            ASSERT_EQ(h265d::h265d_cabac_bypass(&dec), 1) << i;
        }
    }
}

TEST(HevcWriter, PcmPicturesWithTilesMatchIndependentDecoders) {
    struct Case {
        const char* name;
        PcmStreamOpts opts;
    };
    const Case cases[] = {
        {"pcm_single_tile", {64, 48, 1, 1, 2, false, 8, 1}},
        {"pcm_tiles_2x2", {64, 64, 2, 2, 2, false, 8, 2}},
        {"pcm_tiles_3x1_unfiltered_7bit", {96, 32, 3, 1, 2, true, 7, 3}},
        {"pcm_tiles_2x3_filtered_apart", {64, 96, 2, 3, 1, false, 8, 4, 26, false}},
        {"pcm_trailing_slice_a_tile",
         {.width = 64, .tile_cols = 2, .pictures = 3, .slice_per_tile = true, .trailing = true}},
        {"pcm_trailing_wavefronts", {.pictures = 3, .wpp = true, .trailing = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stream = make_pcm_stream(c.opts);
        const auto ffmpeg = trusted_md5(c.name, stream, c.opts.width, c.opts.height);
        ASSERT_EQ(ffmpeg.size(), static_cast<size_t>(c.opts.pictures))
            << "ffmpeg refused the stream";
        int errors = 0;
        EXPECT_EQ(our_md5(stream, &errors), ffmpeg);
        EXPECT_EQ(errors, 0);
    }
}

// Pictures taking turns over three PPS ids, each of a tile layout of its own: more layouts
// than the decoder keeps the scan tables of, so that each picture builds its layout's anew,
// on the calling thread and with workers (which may still reconstruct the picture before).
TEST(HevcWriter, PicturesTakingTurnsOverTileLayoutsMatchIndependentDecoders) {
    const PcmStreamOpts layouts[] = {{.width = 96, .height = 96},
                                     {.width = 96, .height = 96, .tile_cols = 3, .tile_rows = 2},
                                     {.width = 96, .height = 96, .tile_cols = 2, .tile_rows = 3}};
    std::vector<uint8_t> stream;
    append(stream, make_vps());
    append(stream, make_sps(pcm_sps(layouts[0])));
    for (int id = 0; id < 3; id++) {
        const PcmStreamOpts& o = layouts[id];
        append(stream, make_pps({.id = id,
                                 .tiles = o.tile_cols * o.tile_rows > 1,
                                 .tile_cols = o.tile_cols,
                                 .tile_rows = o.tile_rows}));
    }
    std::mt19937 rng(5);
    constexpr int kPictures = 7;
    for (int picture = 0; picture < kPictures; picture++) {
        const int id = picture % 3;
        const PcmStreamOpts& o = layouts[id];
        append(stream, pcm_idr_nal(pcm_substreams(o, rng),
                                   {.tiles = o.tile_cols * o.tile_rows > 1, .pps_id = id}));
    }
    const auto peers = trusted_md5("pcm_tile_layouts", stream, 96, 96);
    ASSERT_EQ(peers.size(), size_t(kPictures));
    int errors = 0;
    EXPECT_EQ(our_md5(stream, &errors), peers);
    EXPECT_EQ(errors, 0);
    DecodeRun many(IH265D_DISPLAY_ORDER, 128, 4, 128);
    many.decode(stream);
    EXPECT_EQ(many.md5s(), peers);
    EXPECT_EQ(many.errors, 0);
}

// Pictures: POC 0 and 1 of PCM, then POC 2 and 3 as copies of their list's first picture.
TEST(HevcWriter, SkippedPicturesCopyTheReferenceTheirListsChoose) {
    struct Case {
        const char* name;
        RefStreamOpts opts;
        size_t copy_of;  // the picture POC 2 copies
    } cases[] = {
        {"ref_short_term", {}, 1},
        {"ref_long_term", {.long_term = true}, 0},
        {"ref_modified_list", {.modify_list = true}, 0},
        {"ref_cabac_init", {.cabac_init = true}, 1},
        {"ref_dependent_segments", {.cabac_init = true, .dependent = true}, 1},
        // Contexts carry from CTB to CTB of a picture one CTB wide when WPP is off.
        {"ref_one_ctb_wide", {.dependent = true, .width = 16}, 1},
        {"ref_slice_qp_zero", {.width = 32, .trail_qp_delta = -26}, 1},
        {"ref_sps_set", {.sps_sets = 3, .poc2_sps_set = 2}, 1},
        {"ref_temporal_candidates", {.temporal_mvp = true, .poc2_collocated = 1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stream = make_ref_stream(c.opts);
        const auto ffmpeg = trusted_md5(c.name, stream, c.opts.width, 48);
        ASSERT_EQ(ffmpeg.size(), 4u) << "ffmpeg refused the stream";
        EXPECT_NE(ffmpeg[0], ffmpeg[1]);
        EXPECT_EQ(ffmpeg[2], ffmpeg[c.copy_of]) << "the stream does not say what it means to";
        EXPECT_EQ(ffmpeg[3], ffmpeg[2]);
        int errors = 0;
        EXPECT_EQ(our_md5(stream, &errors), ffmpeg);
        EXPECT_EQ(errors, 0);
    }
}

// Slice headers refused, each with the message naming the field: a slice QP below the 8-bit
// range (negative quantisation parameters), an SPS set index beyond the SPS's sets, a
// collocated picture beyond the active references, and a long-term picture whose POC cycles
// lie beyond 32 bits. The pictures before the refused one decode;
// those after it miss their reference.
TEST(HevcWriter, SliceHeadersOutOfRangeAreRefused) {
    const struct {
        RefStreamOpts opts;
        const char* message;
        int pictures;
    } cases[] = {
        {{.trail_qp_delta = -27}, "the value of slice_qp is -1", 1},
        {{.sps_sets = 3, .poc2_sps_set = 3}, "short_term_ref_pic_set_idx is 3", 2},
        {{.temporal_mvp = true, .poc2_collocated = 2}, "collocated_ref_idx is 2", 2},
        {{.long_term = true, .lt_msb_cycle = 1 << 24},
         "delta_poc_msb_cycle_lt is 16777216, the long-term picture order count is out of range",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Harness h;
        IOLV265D_InitParam p = h.params(128, 128);
        void* dec = nullptr;
        ASSERT_EQ(IOLV265D_Create(&dec, &p), 0);
        int pictures = 0;
        const int errors =
            feed(dec, make_ref_stream(c.opts), 0, [&](const IOLV265D_OutArgs&) { pictures++; });
        IOLV265D_Delete(dec);
        EXPECT_GE(errors, 1);
        EXPECT_TRUE(h.logged(c.message));
        EXPECT_EQ(pictures, c.pictures);
    }
}

// Samples are stored by the luma depth, so a chroma of another depth is refused rather than
// decoded wrongly (libde265 decodes this stream; ffmpeg refuses it too).
TEST(HevcWriter, ChromaOfAnotherDepthIsRefused) {
    PcmStreamOpts o;
    o.pictures = 1;
    SpsOpts sps = pcm_sps(o);
    sps.bit_depth_chroma = 10;
    std::vector<uint8_t> stream = make_vps();
    append(stream, make_sps(sps));
    append(stream, make_pps());
    std::mt19937 rng(o.seed);
    append(stream, pcm_idr_nal(pcm_substreams(o, rng)));
    Harness h;
    IOLV265D_InitParam p = h.params(128, 128);
    void* dec = nullptr;
    ASSERT_EQ(IOLV265D_Create(&dec, &p), 0);
    int pictures = 0;
    const int errors = feed(dec, stream, 0, [&](const IOLV265D_OutArgs&) { pictures++; });
    IOLV265D_Delete(dec);
    EXPECT_GE(errors, 1);
    EXPECT_TRUE(h.logged("luma and chroma of different bit depths are not supported"));
    EXPECT_EQ(pictures, 0);
}

}  // namespace
