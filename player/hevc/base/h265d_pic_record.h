// What a picture owns while it is decoded: the picture-wide work maps that its slices fill and
// its filters read, and, while its last rows are still reconstructed and filtered on the
// workers (a picture in flight, multithreaded decoding), the picture hashes that wait for its
// samples. The decoder object points at the maps of the picture it parses; a picture in
// flight holds its own, which the object no longer reaches, until it is retired.
// Threading: the maps of a picture in flight belong to its tasks; the rest to the calling
// thread.
#pragma once

#include <cstdint>
#include <vector>

#include "player/hevc/base/h265d_slice.h"
#include "player/hevc/kernels/h265d_map_records.h"

namespace h265d {

// Per 4x4 block, per CTB and per CTU row, in one block sized for stFormat (zero: none yet).
struct H265D_PicMaps {
    H265D_PicFormat stFormat;
    uint8_t* pucBlock;
    int32_t iStride;  // 4x4 blocks per map row
    uint8_t* pucCuFlags;
    uint8_t* pucCtDepth;
    uint8_t* pucIntraMode;
    int8_t* pcQpY;
    uint8_t* pucEdges;
    H265D_MotionRecord* pstMotion;
    H265D_CtbFilter* pstCtbFilter;
    H265D_SaoParam* pstSao;
    uint8_t* pucSaoLines;    // per component two rows of deblocked samples that SAO reads
    int32_t* piRowCtus;      // reconstructed CTUs of each CTU row
    int32_t iRowsFiltered;   // CTU rows whose filter step has run
    uint8_t* pucWppCtx;      // per CTU row, the contexts after its second CTU (wavefronts)
    int32_t* piEntryPoints;  // entry_point_offset_minus1 + 1 of the slice header, with wavefronts
};

// A decoded_picture_hash message: its hash type (0 MD5, 1 CRC, 2 checksum) and the value of
// each plane, as many bytes as the type has.
struct H265D_PicHash {
    int32_t iType;
    uint8_t aucValue[3][16];
};

// A picture in flight and what it owns.
struct H265D_InFlight {
    H265D_DpbPicture* pstPic = nullptr;
    H265D_PicMaps* pstMaps = nullptr;
    std::vector<H265D_PicHash> vHashes;  // the stream's hashes for it, in stream order
};

}  // namespace h265d
