/*
 * Keeps the reconstruction work of CTUs as a byte log that can be run later. The log functions
 * append tagged records: a CTU record opens a CTU, and the records of its blocks follow in the
 * order logged. Replay copies the CTU's slice state into another context, then feeds its blocks to
 * the predictors, residual and PCM code until the next CTU record or the log's end. That order
 * must hold, because intra prediction reads samples that earlier blocks wrote. Records hold raw
 * pointers, so what they point to must stay valid until replay.
 */
#include "player/hevc/recon/h265d_recon_log.h"

#include <algorithm>
#include <cstring>

#include "player/hevc/recon/h265d_inter.h"
#include "player/hevc/recon/h265d_recon.h"

namespace h265d {

namespace {

// The tag is the first member of each record struct, so replay can read one byte at a record's
// offset and know which type to load.
enum Kind : uint8_t { kCtu = 1, kIntra, kResidual, kPcm, kInter };

// sh and data are borrowed: the slice header and slice bytes must outlive the replay of this CTU.
struct CtuRecord {
    uint8_t kind;
    int32_t ctb_addr_rs;
    int32_t slice_addr_rs;
    int32_t size;
    const H265D_SliceHeader* sh;
    const uint8_t* data;
};

struct IntraRecord {
    uint8_t kind, c, log2_size, mode;
    int16_t x, y;
};

struct ResidualRecord {
    uint8_t kind, c, log2_size, tskip, intra_luma4, bypass;
    int16_t x, y;
    // Copied shallowly, so a non-null rp.factors must still point to its scaling factors at
    // replay.
    H265D_ResidualParam rp;  // followed by rp.coeff_num levels
};

struct PcmRecord {
    uint8_t kind, log2_size;
    int16_t x, y;
    int32_t pos;
};

struct InterRecord {
    uint8_t kind;
    int16_t x, y, w, h;
    H265D_MotionRecord m;
};

// Rounds up to a multiple of 8: 13 gives 20 & ~7 = 16, and 0 stays 0. Writer and reader must round
// alike or their offsets drift apart.
constexpr size_t round8(size_t n) {
    return (n + 7) & ~size_t{7};
}

// Room for n more bytes at the end of the log.
uint8_t* append(H265D_ReconLog* log, size_t n) {
    n = round8(n);
    // log->size counts the bytes in use, bytes.size() those allocated. Doubling an empty buffer
    // gives 0, so the second operand is what makes the first append fit. A resize may move the
    // buffer, so a returned pointer holds only until the next append.
    if (log->size + n > log->bytes.size())
        log->bytes.resize(std::max(2 * log->bytes.size(), log->size + n));
    uint8_t* at = log->bytes.data() + log->size;
    log->size += n;
    return at;
}

template <typename R>
void put(H265D_ReconLog* log, const R& record) {
    std::memcpy(append(log, sizeof(R)), &record, sizeof(R));
}

// Loads the record by memcpy, which needs no aligned source, and moves *offset past its padding to
// the next record or to the levels behind a residual.
template <typename R>
R get(const H265D_ReconLog* log, size_t* offset) {
    R record;
    std::memcpy(&record, log->bytes.data() + *offset, sizeof(R));
    *offset += round8(sizeof(R));
    return record;
}

template <typename P>
void replay_blocks(const H265D_ReconLog* log, size_t* offset, H265D_SliceCtx* r) {
    using Recon = H265D_Recon<P>;
    while (*offset < log->size && log->bytes[*offset] != kCtu) {
        switch (log->bytes[*offset]) {
            case kIntra: {
                const auto b = get<IntraRecord>(log, offset);
                Recon::intra_predict(r, b.c, b.x, b.y, b.log2_size, b.mode);
                break;
            }
            case kResidual: {
                const auto b = get<ResidualRecord>(log, offset);
                // Zeroes what the previous block left before loading the new levels. After 20
                // dirty entries, a block with 5 levels would otherwise keep entries 5 to 19 of the
                // old one.
                std::memset(r->coeffs, 0, sizeof(int16_t) * r->coeffs_dirty);
                std::memcpy(r->coeffs, log->bytes.data() + *offset,
                            sizeof(int16_t) * b.rp.coeff_num);
                *offset += round8(sizeof(int16_t) * b.rp.coeff_num);
                // The next residual clears this many entries; pcm() raises the count itself when
                // it uses the same buffer.
                r->coeffs_dirty = b.rp.coeff_num;
                r->residual = b.rp;
                r->cu.transquant_bypass = b.bypass;
                Recon::add_residual(r, b.c, b.x, b.y, b.log2_size, b.tskip, b.intra_luma4 != 0);
                break;
            }
            case kPcm: {
                const auto b = get<PcmRecord>(log, offset);
                // pcm() advances the position it is given; the copy takes that, as replay finds
                // its next block through the log offset.
                int32_t pos = b.pos;
                Recon::pcm(r, b.x, b.y, b.log2_size, &pos);
                break;
            }
            default: {
                const auto b = get<InterRecord>(log, offset);
                h265d_predict_block<P>(r, b.m, b.x, b.y, b.w, b.h);
                break;
            }
        }
    }
}

}  // namespace

void h265d_log_ctu(H265D_ReconLog* log, const H265D_SliceCtx* s) {
    put(log, CtuRecord{kCtu, s->ctb_addr_rs, s->slice_addr_rs, s->size, s->kept_sh, s->data});
}

void h265d_log_intra(H265D_ReconLog* log, int c, int x, int y, int log2_size, int mode) {
    put(log,
        IntraRecord{kIntra, static_cast<uint8_t>(c), static_cast<uint8_t>(log2_size),
                    static_cast<uint8_t>(mode), static_cast<int16_t>(x), static_cast<int16_t>(y)});
}

void h265d_log_residual(H265D_ReconLog* log, const H265D_SliceCtx* s, int c, int x, int y,
                        int log2_size, int tskip, bool intra_luma4) {
    const ResidualRecord b = {kResidual,
                              static_cast<uint8_t>(c),
                              static_cast<uint8_t>(log2_size),
                              static_cast<uint8_t>(tskip),
                              static_cast<uint8_t>(intra_luma4),
                              static_cast<uint8_t>(s->cu.transquant_bypass),
                              static_cast<int16_t>(x),
                              static_cast<int16_t>(y),
                              s->residual};
    put(log, b);
    // Only the first coeff_num levels are stored, padded to 8 bytes: 5 levels take 10 bytes and
    // occupy 16.
    const size_t bytes = sizeof(int16_t) * s->residual.coeff_num;
    std::memcpy(append(log, bytes), s->coeffs, bytes);
}

void h265d_log_pcm(H265D_ReconLog* log, int x0, int y0, int log2_size, int32_t pos) {
    put(log, PcmRecord{kPcm, static_cast<uint8_t>(log2_size), static_cast<int16_t>(x0),
                       static_cast<int16_t>(y0), pos});
}

void h265d_log_inter(H265D_ReconLog* log, const H265D_MotionRecord& m, int x0, int y0, int w,
                     int h) {
    put(log, InterRecord{kInter, static_cast<int16_t>(x0), static_cast<int16_t>(y0),
                         static_cast<int16_t>(w), static_cast<int16_t>(h), m});
}

// The offset must be that of a CTU record. It is passed by value, so peeking leaves the caller's
// position alone.
int32_t h265d_log_ctb_addr(const H265D_ReconLog* log, size_t offset) {
    return get<CtuRecord>(log, &offset).ctb_addr_rs;
}

// Returns the offset of the next CTU record, or log->size after the last, so calls can be chained.
size_t h265d_replay_ctu(const H265D_ReconLog* log, size_t offset, H265D_SliceCtx* r) {
    const auto ctu = get<CtuRecord>(log, &offset);
    r->sh = ctu.sh;
    r->slice_addr_rs = ctu.slice_addr_rs;
    r->ctb_addr_rs = ctu.ctb_addr_rs;
    r->data = ctu.data;
    r->size = ctu.size;
    if (r->obj->pstCurPic->iBitDepthY == 8) {
        replay_blocks<uint8_t>(log, &offset, r);
    } else {
        replay_blocks<uint16_t>(log, &offset, r);
    }
    return offset;
}

}  // namespace h265d
