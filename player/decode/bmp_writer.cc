/*
 * Writes one picture as an uncompressed BMP file. The arguments and the total size are checked
 * before the file is opened, so a refused call leaves an existing file alone. The header bytes are
 * then built in memory and written, followed by the rows, and the first short write ends the loop.
 * SnapshotFile holds the stream, and its finish decides the result.
 */
#include "player/decode/bmp_writer.h"

#include <cstdio>
#include <vector>

#include "player/decode/snapshot_file.h"
#include "player/engine/player_result.h"

namespace {

constexpr uint32_t kHeadersSize = 54;

// Low byte first, as BMP wants, whatever the byte order of the machine: 0x1234 is stored as 0x34,
// 0x12.
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}

std::vector<uint8_t> headers(int bits, int width, int height, uint32_t imageSize) {
    std::vector<uint8_t> out;
    out.reserve(kHeadersSize);
    out.push_back('B');
    out.push_back('M');
    put32(out, kHeadersSize + imageSize);
    put32(out, 0);  // two reserved words
    put32(out, kHeadersSize);
    put32(out, 40);
    put32(out, static_cast<uint32_t>(width));
    // The negative height of a top-down picture keeps its two's complement bits: -2 is stored as
    // 0xFFFFFFFE.
    put32(out, static_cast<uint32_t>(height));
    put16(out, 1);
    put16(out, static_cast<uint16_t>(bits));
    put32(out, 0);  // no compression
    put32(out, imageSize);
    for (int i = 0; i < 4; ++i) {
        put32(out, 0);  // resolutions and palette counts
    }
    return out;
}

}  // namespace

int writeBmpFile(int bits, int width, const std::string& path, int height, const uint8_t* pixels,
                 bool bottomUp) {
    if (!pixels || (bits != 24 && bits != 32) || width <= 0 || height <= 0 || path.empty() ||
        path.size() > kMaxSnapshotPath) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    const size_t rowBytes = static_cast<size_t>(width) * (bits / 8);
    // Rounds up to a multiple of four: 5 pixels of 24 bits take 15 bytes and get a row of 16. The
    // difference is at most 3, the size of the padding array below.
    const size_t rowSize = (rowBytes + 3) & ~size_t{3};
    const uint64_t imageSize = static_cast<uint64_t>(rowSize) * height;
    // The header stores the file size in 32 bits; this check also keeps the cast of imageSize
    // below from cutting it.
    if (imageSize + kHeadersSize > UINT32_MAX) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    SnapshotFile file(path);
    FILE* out = file.stream();
    if (!out) {
        return OLV_PLAYER_OPEN_FAILED;
    }
    const std::vector<uint8_t> head =
        headers(bits, width, bottomUp ? height : -height, static_cast<uint32_t>(imageSize));
    bool written = fwrite(head.data(), 1, head.size(), out) == head.size();
    const uint8_t padding[3] = {};
    for (int i = 0; i < height && written; ++i) {
        const int row = bottomUp ? height - 1 - i : i;
        written = fwrite(pixels + row * rowBytes, 1, rowBytes, out) == rowBytes &&
                  fwrite(padding, 1, rowSize - rowBytes, out) == rowSize - rowBytes;
    }
    // A full disk: the short file is gone and counts as not created.
    return file.finish(written) ? OLV_PLAYER_OK : OLV_PLAYER_OPEN_FAILED;
}
