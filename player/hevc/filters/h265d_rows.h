// The order in which the CTU rows of the picture being decoded become final. Rows are
// counted as their CTUs are reconstructed, in any scan order; once a row and the row below
// it are complete, the row is deblocked, the row above it gets its SAO and is padded for use
// as a reference, and after the last row the picture's margins are filled.
// Threading: the caller serialises every call for one picture (the multithreaded decoder
// counts under its own lock, and one thread at a time filters).
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// Starts the count of the current picture.
void h265d_rows_reset(IOLV265D_DecObj* obj);
// Counts `ctus` more reconstructed CTUs of CTU row `row`.
void h265d_rows_add(IOLV265D_DecObj* obj, int row, int ctus);
// Whether the filter step of the next row may run.
bool h265d_rows_ready(const IOLV265D_DecObj* obj);
// The filter step of the next row: its deblocking, the SAO and padding of the row above it,
// and after the last row its own SAO and padding and the top and bottom margins.
void h265d_rows_filter_next(IOLV265D_DecObj* obj);
// Counts the CTUs and runs every step that is then ready (single-threaded decoding).
void h265d_rows_reconstructed(IOLV265D_DecObj* obj, int row, int ctus);

}  // namespace h265d
