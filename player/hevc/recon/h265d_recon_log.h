// Reconstruction deferred from parsing, for multithreaded decoding: the parse of a CTU row
// records, CTU by CTU and in decoding order, what each block needs (intra modes, residual
// levels, PCM positions, motion), and the row's task replays the records once the row above
// is far enough ahead. The records point into the collected slice data and to a kept copy of
// the slice header, both valid until the picture is done.
// Threading: a log is written and replayed by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/hevc/base/h265d_slice_ctx.h"

namespace h265d {

struct H265D_ReconLog {
    std::vector<uint8_t> bytes;  // grows to the largest row seen, never shrinks
    size_t size = 0;
};

inline void h265d_log_clear(H265D_ReconLog* log) {
    log->size = 0;
}
// A CTU begins: the parse state its blocks are reconstructed with.
void h265d_log_ctu(H265D_ReconLog* log, const H265D_SliceCtx* s);
void h265d_log_intra(H265D_ReconLog* log, int c, int x, int y, int log2_size, int mode);
// The levels of s->coeffs and s->residual, for the block of component c at (x, y) in that
// component's samples.
void h265d_log_residual(H265D_ReconLog* log, const H265D_SliceCtx* s, int c, int x, int y,
                        int log2_size, int tskip, bool intra_luma4);
void h265d_log_pcm(H265D_ReconLog* log, int x0, int y0, int log2_size, int32_t pos);
void h265d_log_inter(H265D_ReconLog* log, const H265D_MotionRecord& m, int x0, int y0, int w,
                     int h);
// Reconstructs the CTU whose records start at `offset` into the current picture, with r as
// the slice state (obj, sps and pps set by the caller); answers the offset of the next CTU.
size_t h265d_replay_ctu(const H265D_ReconLog* log, size_t offset, H265D_SliceCtx* r);
// CTB address (raster scan) of the CTU whose records start at `offset`.
int32_t h265d_log_ctb_addr(const H265D_ReconLog* log, size_t offset);

}  // namespace h265d
