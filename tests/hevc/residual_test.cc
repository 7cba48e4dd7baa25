// Coefficient levels at the edges of their 16-bit range: a 4x4 luma block whose only
// coefficient is at (0, 0), coded with the test writer's arithmetic encoder and parsed by the
// residual parser with transquant bypass, so that the level is stored as coded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "player/hevc/syntax/h265d_residual.h"
#include "tests/hevc/decoder_harness.h"
#include "tests/hevc/stream_writer.h"

namespace {

using namespace hevc_test;

constexpr int kTooLong = 1 << 30;  // a remaining-level prefix of 19 ones

// coeff_abs_level_remaining with Rice parameter 0.
void write_remaining(CabacEncoder& enc, int value) {
    if (value == kTooLong) {
        for (int i = 0; i < 19; i++)
            enc.bypass(1);
        return;
    }
    if (value < 4) {
        for (int i = 0; i < value; i++)
            enc.bypass(1);
        enc.bypass(0);
        return;
    }
    int extra = 1;
    while ((1 << (extra + 1)) + 2 <= value)
        extra++;
    for (int i = 0; i < extra + 3; i++)
        enc.bypass(1);
    enc.bypass(0);
    const int suffix = value - ((1 << extra) + 2);
    for (int b = extra - 1; b >= 0; b--)
        enc.bypass((suffix >> b) & 1);
}

std::vector<uint8_t> dc_block(int level, bool negative) {
    CabacEncoder enc;
    enc.init_contexts(0, 26);
    enc.decision(h265d::CTX_LAST_X, 0);  // last position (0, 0)
    enc.decision(h265d::CTX_LAST_Y, 0);
    enc.decision(h265d::CTX_GT1 + 1, 1);
    enc.decision(h265d::CTX_GT2, 1);
    enc.bypass(negative);
    write_remaining(enc, level == kTooLong ? kTooLong : level - 3);
    enc.terminate(1);
    enc.bits().align_zero();
    std::vector<uint8_t> bytes = enc.bits().bytes();
    bytes.resize(bytes.size() + 8, 0);
    return bytes;
}

// The parser clears only the leading positions that the block before may have set
// (coeffs_dirty); whatever lies there is gone, and the new block records its own extent.
TEST(HevcResidual, ClearsWhatTheBlockBeforeLeft) {
    Harness h;
    IOLV265D_InitParam p = h.params(64, 64);
    void* dec = nullptr;
    ASSERT_EQ(IOLV265D_Create(&dec, &p), 0);
    auto sps = std::make_unique<h265d::H265D_SPS>();
    auto pps = std::make_unique<h265d::H265D_PPS>();
    auto sh = std::make_unique<h265d::H265D_SliceHeader>();
    sps->BitDepthY = sps->BitDepthC = 8;
    for (int dirty : {0, 1, 17, 1024}) {
        SCOPED_TRACE(dirty);
        const std::vector<uint8_t> data = dc_block(5, true);
        auto s = std::make_unique<h265d::H265D_SliceCtx>();
        s->obj = object(dec);
        s->sps = sps.get();
        s->pps = pps.get();
        s->sh = sh.get();
        s->cu.transquant_bypass = 1;
        s->cu.qp_y = 26;
        std::fill_n(s->coeffs, dirty, int16_t{-7});
        s->coeffs_dirty = dirty;
        h265d::h265d_cabac_init_contexts(&s->cabac, 0, 26);
        h265d::h265d_cabac_start(&s->cabac, data.data(), static_cast<int32_t>(data.size()), 0);
        int tskip = 0;
        ASSERT_EQ(h265d::h265d_parse_residual(s.get(), 0, 0, 2, 0, &tskip), 0);
        EXPECT_EQ(s->coeffs[0], -5);
        EXPECT_EQ(std::count(s->coeffs + 1, s->coeffs + 32 * 32, 0), 32 * 32 - 1);
        EXPECT_EQ(s->coeffs_dirty, 1);
    }
    IOLV265D_Delete(dec);
}

TEST(HevcResidual, LevelsBeyondSixteenBitsAreRefused) {
    const struct {
        int level;
        bool negative;
        bool accepted;
    } cases[] = {
        {1000, false, true},     {32767, false, true}, {32768, true, true},
        {32768, false, false},   {32769, true, false}, {kTooLong, false, false},
        {kTooLong, true, false},
    };
    Harness h;
    IOLV265D_InitParam p = h.params(64, 64);
    void* dec = nullptr;
    ASSERT_EQ(IOLV265D_Create(&dec, &p), 0);
    auto sps = std::make_unique<h265d::H265D_SPS>();
    auto pps = std::make_unique<h265d::H265D_PPS>();
    auto sh = std::make_unique<h265d::H265D_SliceHeader>();
    sps->BitDepthY = sps->BitDepthC = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.negative ? -c.level : c.level));
        h.log.clear();
        const std::vector<uint8_t> data = dc_block(c.level, c.negative);
        auto s = std::make_unique<h265d::H265D_SliceCtx>();
        s->obj = object(dec);
        s->sps = sps.get();
        s->pps = pps.get();
        s->sh = sh.get();
        s->cu.transquant_bypass = 1;
        s->cu.qp_y = 26;
        h265d::h265d_cabac_init_contexts(&s->cabac, 0, 26);
        h265d::h265d_cabac_start(&s->cabac, data.data(), static_cast<int32_t>(data.size()), 0);
        int tskip = 0;
        const int32_t rc = h265d::h265d_parse_residual(s.get(), 0, 0, 2, 0, &tskip);
        if (c.accepted) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(s->coeffs[0], c.negative ? -c.level : c.level);
        } else {
            EXPECT_EQ(static_cast<uint32_t>(rc), IOLV265D_ERR_SLICE_DATA);
            EXPECT_TRUE(h.logged("the value of trans_coeff_level is"));
        }
    }
    IOLV265D_Delete(dec);
}

}  // namespace
