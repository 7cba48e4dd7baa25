// QpC from qPi for 4:2:0, shared by dequantisation and the deblocking of chroma edges.
#pragma once

namespace h265d {

inline int h265d_chroma_qp(int qpi) {
    static constexpr int kTable[14] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37};
    if (qpi < 30)
        return qpi;
    if (qpi > 43)
        return qpi - 6;
    return kTable[qpi - 30];
}

}  // namespace h265d
