/*
 * Turns counts of reconstructed CTUs into filter steps, one per CTU row from top to bottom. The
 * state is in the picture's maps: a CTU count per row, and iRowsFiltered, the next row to step.
 * Step r deblocks row r but finishes row r - 1, so SAO and padding trail deblocking by one row.
 */
#include "player/hevc/filters/h265d_rows.h"

#include <algorithm>

#include "player/hevc/filters/h265d_filters.h"

namespace h265d {

namespace {

template <typename P>
void pad_rows(const IOLV265D_DecObj* obj, int y, int n) {
    const H265D_DpbPicture* p = obj->pstCurPic;
    H265D_BorderFn<P>* border = obj->stKernels.stBorder.of<P>()[0];
    border(reinterpret_cast<P*>(p->pucOrg[0]) + y * p->iStrideY, p->iStrideY, p->iWidth, n, kPadX,
           0);
    for (int c = 1; c <= 2; c++) {
        border(reinterpret_cast<P*>(p->pucOrg[c]) + (y / 2) * p->iStrideC, p->iStrideC,
               p->iWidth / 2, n / 2, kPadX / 2, 0);
    }
}

// The rows above and below the picture, each a copy of the padded first or last row.
template <typename P>
void pad_margins(const IOLV265D_DecObj* obj) {
    const H265D_DpbPicture* p = obj->pstCurPic;
    H265D_BorderFn<P>* border = obj->stKernels.stBorder.of<P>()[0];
    // Starts kPadX left of the picture so the corners are copied too; the side padding of the
    // first and last rows must already be there.
    border(reinterpret_cast<P*>(p->pucOrg[0]) - kPadX, p->iStrideY, p->iWidth + 2 * kPadX,
           p->iHeight, 0, kPadY);
    for (int c = 1; c <= 2; c++) {
        border(reinterpret_cast<P*>(p->pucOrg[c]) - kPadX / 2, p->iStrideC, p->iWidth / 2 + kPadX,
               p->iHeight / 2, 0, kPadY / 2);
    }
}

// SAO and left and right padding of a row whose samples are then final.
void finish_row(IOLV265D_DecObj* obj, int row) {
    h265d_sao_ctu_row(obj, row);
    const int size = obj->pstCurSPS->CtbSizeY;
    // The last row may be cut short: with height 1080 and size 64, row 16 starts at 1024 and n is
    // 56.
    const int y = row * size, n = std::min(size, obj->pstCurPic->iHeight - y);
    if (obj->pstCurPic->iBitDepthY == 8) {
        pad_rows<uint8_t>(obj, y, n);
    } else {
        pad_rows<uint16_t>(obj, y, n);
    }
}

bool row_complete(const IOLV265D_DecObj* obj, int row) {
    // Tests equality, so a CTU counted twice would keep the row from ever completing.
    return obj->pstMaps->piRowCtus[row] == obj->pstCurSPS->PicWidthInCtbsY;
}

}  // namespace

void h265d_rows_reset(IOLV265D_DecObj* obj) {
    H265D_PicMaps* maps = obj->pstMaps;
    std::fill(maps->piRowCtus, maps->piRowCtus + obj->pstCurSPS->PicHeightInCtbsY, 0);
    maps->iRowsFiltered = 0;
}

void h265d_rows_add(IOLV265D_DecObj* obj, int row, int ctus) {
    obj->pstMaps->piRowCtus[row] += ctus;
}

bool h265d_rows_ready(const IOLV265D_DecObj* obj) {
    const int r = obj->pstMaps->iRowsFiltered, rows = obj->pstCurSPS->PicHeightInCtbsY;
    return r < rows && row_complete(obj, r) && (r + 1 == rows || row_complete(obj, r + 1));
}

void h265d_rows_filter_next(IOLV265D_DecObj* obj) {
    const int r = obj->pstMaps->iRowsFiltered;
    h265d_deblock_ctu_row(obj, r);
    // Deblocking row r's top edge still changes samples of row r - 1, so its SAO waits until now.
    if (r > 0)
        finish_row(obj, r - 1);
    if (r + 1 == obj->pstCurSPS->PicHeightInCtbsY) {
        finish_row(obj, r);
        if (obj->pstCurPic->iBitDepthY == 8) {
            pad_margins<uint8_t>(obj);
        } else {
            pad_margins<uint16_t>(obj);
        }
    }
    obj->pstMaps->iRowsFiltered = r + 1;
}

void h265d_rows_reconstructed(IOLV265D_DecObj* obj, int row, int ctus) {
    h265d_rows_add(obj, row, ctus);
    // One count can release several steps: with three rows, completing row 1 last runs steps 0, 1
    // and 2.
    while (h265d_rows_ready(obj))
        h265d_rows_filter_next(obj);
}

}  // namespace h265d
