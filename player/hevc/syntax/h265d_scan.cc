/*
 * Holds the default scaling lists and the coefficient scan orders as lookup tables. The orders are
 * computed together on the first request and then shared by all callers through pointers into one
 * static object.
 */
#include "player/hevc/syntax/h265d_scan.h"

namespace h265d {

// Both lists run in up-right diagonal order, not in raster order.
const uint8_t kDefaultScalingIntra[64] = {
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, 16, 17, 18, 17, 18, 18, 17, 18, 21,
    19, 20, 21, 20, 19, 21, 24, 22, 22, 24, 24, 22, 22, 24, 25, 25, 27, 30, 27, 25, 25, 29,
    31, 35, 35, 31, 29, 36, 41, 44, 41, 36, 47, 54, 54, 47, 65, 70, 65, 88, 88, 115};
const uint8_t kDefaultScalingInter[64] = {
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17, 17, 17, 18, 18, 18, 18, 18, 18, 20,
    20, 20, 20, 20, 20, 20, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 28,
    28, 28, 28, 28, 28, 33, 33, 33, 33, 33, 41, 41, 41, 41, 54, 54, 54, 71, 71, 91};

namespace {

struct ScanTables {
    // [scan][log2 - 1][index]
    H265D_ScanPos pos[3][5][1024];

    ScanTables() {
        for (int log2 = 1; log2 <= 5; log2++) {
            const int n = 1 << log2;
            H265D_ScanPos* diag = pos[0][log2 - 1];
            int i = 0;
            int x = 0;
            int y = 0;
            while (i < n * n) {
                while (y >= 0) {
                    // The walk also crosses positions outside the block, which are passed over
                    // without using an index. For n = 2 it gives (0,0), (0,1), (1,0), (1,1) as
                    // (x,y).
                    if (x < n && y < n) {
                        diag[i++] = {static_cast<uint8_t>(x), static_cast<uint8_t>(y)};
                    }
                    y--;
                    x++;
                }
                // x now equals the number of steps taken, which is the row where the next diagonal
                // starts.
                y = x;
                x = 0;
            }
            for (int k = 0; k < n * n; k++) {
                pos[1][log2 - 1][k] = {static_cast<uint8_t>(k % n), static_cast<uint8_t>(k / n)};
                // The horizontal order with x and y exchanged: for n = 4, k = 6 is (2,1) there and
                // (1,2) here.
                pos[2][log2 - 1][k] = {static_cast<uint8_t>(k / n), static_cast<uint8_t>(k % n)};
            }
        }
    }
};

const ScanTables& tables() {
    static const ScanTables t;
    return t;
}

}  // namespace

// The arguments are not checked; a log2_size of 0 would index before the table.
const H265D_ScanPos* h265d_scan_order(int scan_idx, int log2_size) {
    return tables().pos[scan_idx][log2_size - 1];
}

}  // namespace h265d
