// Deblocking of one edge segment. `q0` addresses the first q-side sample of the first line;
// `step` crosses the edge, `line` runs along it. A side flagged no_p / no_q keeps its samples
// (transquant bypass, PCM without loop filter).
#pragma once

#include <cstddef>
#include <cstdint>

namespace h265d {

// Four lines of a luma edge: the on/off, strong/normal and p1/q1 decisions from beta and tc,
// then the strong or normal filter.
template <typename P>
void h265d_deblock_luma_c(P* q0, ptrdiff_t step, ptrdiff_t line, int beta, int tc, bool no_p,
                          bool no_q, int bit_depth);

// `lines` lines of a chroma edge of strength 2.
template <typename P>
void h265d_deblock_chroma_c(P* q0, ptrdiff_t step, ptrdiff_t line, int lines, int tc, bool no_p,
                            bool no_q, int bit_depth);

}  // namespace h265d
