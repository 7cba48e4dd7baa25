/*
 * Finds the sequence parameter sets in a frame and works out the picture size each one codes.
 * scan() walks the units and hands them to a codec-specific callback, which checks the header,
 * unescapes the payload into a buffer reused for all units, parses it and passes the outcome to
 * judge(). A set that cannot be parsed or exceeds the picture limit makes refused stick for the
 * whole frame, while the size fields keep the values of the last accepted set.
 */
#include "player/decode/announced_size.h"

#include "player/bitstream/annex_b.h"
#include "player/bitstream/emulation_prevention.h"
#include "player/bitstream/h264_bit_reader.h"
#include "player/bitstream/h265_sps_prefix.h"
#include "player/decode/picture_limit.h"

namespace {

// Enough for the size fields of any set: they follow at most twelve scaling
// lists (H.264) or 255 picture order offsets, a few hundred bytes at worst.
constexpr size_t kReadBytes = 4096;

constexpr int kH264Sps = 7;
constexpr int kH265Sps = 33;

// 64-bit because a coded H.264 width can reach nearly 2^32 macroblocks of 16 samples; judge()
// narrows to int only after the limit check.
struct Size64 {
    int64_t width = 0;
    int64_t height = 0;
    int pictureBuffer = 0;
};

constexpr uint32_t kMaxH265PictureBuffer = 16;

// The unit's bytes after its header, emulation prevention removed, at most
// kReadBytes of them; the count copied.
size_t unescape(const annexb::Unit& unit, size_t headerBytes, uint8_t* out) {
    return annexb::RemoveEmulationPrevention(unit.data + headerBytes, unit.size - headerBytes, out,
                                             kReadBytes)
        .size;
}

// Profiles whose sets carry chroma format, bit depths and scaling matrices before the frame number
// field. Leaving one out would make readH264Size() take those bits for later fields and arrive at
// a wrong size.
bool hasChromaSyntax(uint32_t profile) {
    switch (profile) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
        case 144:
            return true;
        default:
            return false;
    }
}

void skipScalingList(H264BitReader& r, int size) {
    int last = 8;
    int next = 8;
    // A next of 0 ends the coded part of the list: a first delta of -8 gives (8 - 8 + 256) % 256 =
    // 0, so a single code is read. The values are not needed, only the reader's position after
    // them.
    for (int j = 0; j < size && next != 0; ++j) {
        next = static_cast<int>((last + static_cast<int64_t>(r.readSe()) + 256) % 256);
        last = next == 0 ? last : next;
    }
}

// Reads seq_parameter_set_data up to frame_mbs_only_flag.
bool readH264Size(H264BitReader& r, Size64* size) {
    const uint32_t profile = r.readBits(8);
    r.readBits(16);  // constraint flags, level_idc
    if (r.readUe() > 31) {
        return false;
    }
    if (hasChromaSyntax(profile)) {
        const uint32_t chroma = r.readUe();
        if (chroma > 3) {
            return false;
        }
        if (chroma == 3) {
            r.readFlag();
        }
        r.readUe();
        r.readUe();
        r.readFlag();
        if (r.readFlag()) {
            // Six 4x4 lists of 16 entries come first, then the 8x8 lists of 64: two of them, or
            // six for 4:4:4.
            for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i) {
                if (r.readFlag()) {
                    skipScalingList(r, i < 6 ? 16 : 64);
                }
            }
        }
    }
    r.readUe();  // log2_max_frame_num_minus4
    const uint32_t pocType = r.readUe();
    if (pocType == 0) {
        r.readUe();
    } else if (pocType == 1) {
        r.readFlag();
        r.readSe();
        r.readSe();
        const uint32_t cycle = r.readUe();
        // Keeps a corrupt count from driving the loop below through billions of reads.
        if (cycle > 255) {
            return false;
        }
        for (uint32_t i = 0; i < cycle; ++i) {
            r.readSe();
        }
    } else if (pocType != 2) {
        return false;
    }
    r.readUe();    // max_num_ref_frames
    r.readFlag();  // gaps_in_frame_num_value_allowed_flag
    const uint64_t widthMbs = uint64_t{r.readUe()} + 1;
    const uint64_t heightUnits = uint64_t{r.readUe()} + 1;
    // With the flag clear, a height unit covers two macroblock rows: 34 units give 34 * 2 * 16 =
    // 1088 lines, as do 68 units with the flag set.
    const uint64_t fields = r.readFlag() ? 1 : 2;
    size->width = static_cast<int64_t>(widthMbs * 16);
    size->height = static_cast<int64_t>(heightUnits * fields * 16);
    return !r.overrun();
}

// Reads seq_parameter_set_rbsp up to pic_height_in_luma_samples, and the
// picture buffer after it; a set that ends after the size but before the
// ordering information of its highest sub-layer leaves the buffer unknown.
bool readH265Size(H264BitReader& r, Size64* size) {
    H265SpsPrefix sps;
    const bool whole = ReadH265SpsPrefix(r, &sps);
    if (!sps.size_read || sps.sps_seq_parameter_set_id > 15 || sps.chroma_format_idc > 3) {
        return false;
    }
    size->width = sps.pic_width_in_luma_samples;
    size->height = sps.pic_height_in_luma_samples;
    const uint32_t buffer = sps.sps_max_dec_pic_buffering_minus1 + 1;
    // A coded 4 gives a buffer of 5; a coded 20 gives 21, which leaves pictureBuffer at 0 without
    // refusing the set.
    if (whole && buffer >= 1 && buffer <= kMaxH265PictureBuffer) {
        size->pictureBuffer = static_cast<int>(buffer);
    }
    return true;
}

template <class Read>
AnnouncedSize scan(const uint8_t* data, size_t length, size_t headerBytes, Read readSet) {
    AnnouncedSize result;
    uint8_t rbsp[kReadBytes];
    annexb::UnitScanner units(data, length);
    annexb::Unit unit;
    while (units.Next(&unit)) {
        // Guarantees the callbacks a full header and at least one payload byte, so unit.size -
        // headerBytes cannot wrap.
        if (unit.size > headerBytes) {
            const int verdict = readSet(unit, rbsp, &result);
            if (verdict != 0) {
                ++result.sets;
                result.refused = result.refused || verdict < 0;
            }
        }
    }
    return result;
}

// 0 not a set; 1 a set within the limit; -1 a set refused.
int judge(bool read, const Size64& size, AnnouncedSize* result) {
    if (!read || !picture_limit::fits(size.width, size.height)) {
        return -1;
    }
    result->width = static_cast<int>(size.width);
    result->height = static_cast<int>(size.height);
    result->pictureBuffer = size.pictureBuffer;
    return 1;
}

}  // namespace

AnnouncedSize h264AnnouncedSize(const uint8_t* data, size_t length) {
    return scan(data, length, 1, [](const annexb::Unit& unit, uint8_t* rbsp, AnnouncedSize* out) {
        if ((unit.data[0] & 0x1F) != kH264Sps) {
            return 0;
        }
        H264BitReader r(rbsp, unescape(unit, 1, rbsp));
        Size64 size;
        return judge(readH264Size(r, &size), size, out);
    });
}

AnnouncedSize h265AnnouncedSize(const uint8_t* data, size_t length) {
    return scan(data, length, 2, [](const annexb::Unit& unit, uint8_t* rbsp, AnnouncedSize* out) {
        const uint8_t* header = unit.data;
        // For the header 42 01 the type is 0x42 >> 1 = 33, and the layer, whose six bits straddle
        // both bytes, is 0.
        const int type = (header[0] >> 1) & 0x3F;
        const int layer = ((header[0] & 1) << 5) | (header[1] >> 3);
        if (type != kH265Sps || layer != 0) {
            return 0;
        }
        H264BitReader r(rbsp, unescape(unit, 2, rbsp));
        Size64 size;
        return judge(readH265Size(r, &size), size, out);
    });
}
