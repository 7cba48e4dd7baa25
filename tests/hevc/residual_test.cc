// Coefficient levels at the edges of their 16-bit range and the clearing between blocks: 4x4
// luma blocks (mostly one whose only coefficient is at (0, 0)) coded with the test writer's
// arithmetic encoder and parsed by the residual parser with transquant bypass, so that the
// levels are stored as coded.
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

std::vector<uint8_t> finish(CabacEncoder& enc) {
    enc.terminate(1);
    enc.bits().align_zero();
    std::vector<uint8_t> bytes = enc.bits().bytes();
    bytes.resize(bytes.size() + 8, 0);
    return bytes;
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
    return finish(enc);
}

// A 4x4 block (diagonal scan) whose coefficient at (1, 0) is 1 and whose DC level, decoded
// after it, is beyond 16 bits.
std::vector<uint8_t> refused_after_one() {
    CabacEncoder enc;
    enc.init_contexts(0, 26);
    enc.decision(h265d::CTX_LAST_X, 1);  // last position (1, 0)
    enc.decision(h265d::CTX_LAST_X + 1, 0);
    enc.decision(h265d::CTX_LAST_Y, 0);
    enc.decision(h265d::CTX_SIG_COEFF + 2, 0);  // (0, 1)
    enc.decision(h265d::CTX_SIG_COEFF, 1);      // (0, 0)
    enc.decision(h265d::CTX_GT1 + 1, 0);        // (1, 0) is 1
    enc.decision(h265d::CTX_GT1 + 2, 1);        // (0, 0) is above 2
    enc.decision(h265d::CTX_GT2, 1);
    enc.bypass(0);
    enc.bypass(0);
    write_remaining(enc, kTooLong);
    return finish(enc);
}

// A decoder object and the parameter sets that 8-bit 4x4 luma blocks with transquant bypass
// are parsed with.
class HevcResidual : public testing::Test {
protected:
    void SetUp() override {
        IOLV265D_InitParam p = h_.params(64, 64);
        ASSERT_EQ(IOLV265D_Create(&dec_, &p), 0);
        sps_->BitDepthY = sps_->BitDepthC = 8;
    }
    void TearDown() override { IOLV265D_Delete(dec_); }

    std::unique_ptr<h265d::H265D_SliceCtx> slice() {
        auto s = std::make_unique<h265d::H265D_SliceCtx>();
        s->obj = object(dec_);
        s->sps = sps_.get();
        s->pps = pps_.get();
        s->sh = sh_.get();
        s->cu.transquant_bypass = 1;
        s->cu.qp_y = 26;
        return s;
    }

    static int32_t parse(h265d::H265D_SliceCtx* s, const std::vector<uint8_t>& data) {
        h265d::h265d_cabac_init_contexts(&s->cabac, 0, 26);
        h265d::h265d_cabac_start(&s->cabac, data.data(), static_cast<int32_t>(data.size()), 0);
        int tskip = 0;
        return h265d::h265d_parse_residual(s, 0, 0, 2, 0, &tskip);
    }

    Harness h_;
    void* dec_ = nullptr;
    std::unique_ptr<h265d::H265D_SPS> sps_ = std::make_unique<h265d::H265D_SPS>();
    std::unique_ptr<h265d::H265D_PPS> pps_ = std::make_unique<h265d::H265D_PPS>();
    std::unique_ptr<h265d::H265D_SliceHeader> sh_ = std::make_unique<h265d::H265D_SliceHeader>();
};

// The parser clears only the leading positions that the block before may have set
// (coeffs_dirty); whatever lies there is gone, and the new block records its own extent.
TEST_F(HevcResidual, ClearsWhatTheBlockBeforeLeft) {
    for (int dirty : {0, 1, 17, 1024}) {
        SCOPED_TRACE(dirty);
        auto s = slice();
        std::fill_n(s->coeffs, dirty, int16_t{-7});
        s->coeffs_dirty = dirty;
        ASSERT_EQ(parse(s.get(), dc_block(5, true)), 0);
        EXPECT_EQ(s->coeffs[0], -5);
        EXPECT_EQ(std::count(s->coeffs + 1, s->coeffs + 32 * 32, 0), 32 * 32 - 1);
        EXPECT_EQ(s->coeffs_dirty, 1);
    }
}

TEST_F(HevcResidual, LevelsBeyondSixteenBitsAreRefused) {
    const struct {
        int level;
        bool negative;
        bool accepted;
    } cases[] = {
        {1000, false, true},     {32767, false, true}, {32768, true, true},
        {32768, false, false},   {32769, true, false}, {kTooLong, false, false},
        {kTooLong, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.negative ? -c.level : c.level));
        h_.log.clear();
        auto s = slice();
        const int32_t rc = parse(s.get(), dc_block(c.level, c.negative));
        if (c.accepted) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(s->coeffs[0], c.negative ? -c.level : c.level);
        } else {
            EXPECT_EQ(static_cast<uint32_t>(rc), IOLV265D_ERR_SLICE_DATA);
            EXPECT_TRUE(h_.logged("the value of trans_coeff_level is"));
        }
    }
}

// A block refused part-way keeps what it stored before the refusal within the extent the
// next block clears: that block then reads only its own coefficients.
TEST_F(HevcResidual, ARefusedBlockLeavesNothingForTheNext) {
    auto s = slice();
    ASSERT_EQ(static_cast<uint32_t>(parse(s.get(), refused_after_one())), IOLV265D_ERR_SLICE_DATA);
    ASSERT_EQ(parse(s.get(), dc_block(5, true)), 0);
    EXPECT_EQ(s->coeffs[0], -5);
    EXPECT_EQ(std::count(s->coeffs + 1, s->coeffs + 32 * 32, 0), 32 * 32 - 1);
}

}  // namespace
