/*
 * Maps codec codes to stream ids and types through one constant table, read forward by codec and
 * backward by type. Forward lookups first fold a codec family into one code, so a variant comes
 * back as its family code. codecName skips the folding and works on the exact code.
 */
#include "player/engine/ts_codec_table.h"

#include "player/engine/codec_codes.h"

namespace ts_codec {
namespace {

struct Row {
    int codec;
    uint8_t idBase;
    uint8_t type;
};

// First match wins in either direction.
constexpr Row kRows[] = {
    {0, 0xE0, 0x10},   {2, 0xE0, 0xE0},   {1, 0xE0, 0x1B},   {9, 0xE0, 0x24},   {6, 0xE0, 0x25},
    {3, 0xE0, 0xE1},   {101, 0xC0, 0xF0}, {102, 0xC0, 0xF1}, {103, 0xC0, 0xF2}, {104, 0xC0, 0xF3},
    {105, 0xC0, 0xF4}, {106, 0xC0, 0xF5}, {107, 0xC0, 0xF6}, {108, 0xC0, 0xF7}, {110, 0xC0, 0xF8},
};

// The row that carries a codec: H.264 and H.265 by family.
const Row* rowOf(int code) {
    // The folding has to come before the search, because rows are compared by exact code.
    if (codec::isH264(code)) {
        code = codec::kH264;
    } else if (codec::isH265(code)) {
        code = codec::kH265Own;
    }
    for (const Row& row : kRows) {
        if (row.codec == code) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

uint8_t streamIdBase(int codec) {
    // No row has 0 as its base or type, so 0 is free to mean that there is no row.
    const Row* row = rowOf(codec);
    return row ? row->idBase : 0;
}

uint8_t streamType(int codec) {
    const Row* row = rowOf(codec);
    return row ? row->type : 0;
}

int codecForStreamType(uint8_t type) {
    // Codec 102 is sent as type 0xF1, and 0xF1 leads back to 102.
    for (const Row& row : kRows) {
        if (row.type == type) {
            return row.codec;
        }
    }
    return codec::kNone;
}

// The names are string literals, so the pointer stays valid for the life of the program.
const char* codecName(int codec) {
    switch (codec) {
        case 0:
            return "MPEG4";
        case 1:
            return "H264B";
        case 2:
            return "MJPEG";
        case 3:
            return "SVC";
        case 4:
            return "H264M";
        case 5:
            return "H264H";
        case 101:
            return "G7231";
        case 102:
            return "G711A";
        case 103:
            return "G711U";
        case 104:
            return "G722";
        case 105:
            return "G726";
        case 106:
            return "G729";
        case 107:
            return "AMR";
        case 108:
            return "RAW_PCM";
        case 110:
            return "ACC";
        default:
            return "UNKNOWN";
    }
}

}  // namespace ts_codec
