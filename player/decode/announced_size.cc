#include "player/decode/announced_size.h"

#include <cstring>

#include "player/decode/h264_bit_reader.h"
#include "player/decode/picture_limit.h"

namespace {

// Enough for the size fields of any set: they follow at most twelve scaling
// lists (H.264) or 255 picture order offsets, a few hundred bytes at worst.
constexpr size_t kReadBytes = 4096;

constexpr int kH264Sps = 7;
constexpr int kH265Sps = 33;

struct Size64 {
    int64_t width = 0;
    int64_t height = 0;
    int pictureBuffer = 0;
};

constexpr uint32_t kMaxH265PictureBuffer = 16;

// The next three-byte start code at or after p, or end.
const uint8_t* nextStartCode(const uint8_t* p, const uint8_t* end) {
    while (end - p >= 3) {
        const auto* zero = static_cast<const uint8_t*>(std::memchr(p, 0, end - p - 2));
        if (!zero) {
            return end;
        }
        if (zero[1] == 0 && zero[2] == 1) {
            return zero;
        }
        p = zero + 1;
    }
    return end;
}

// The unit's bytes from `begin` up to `end`, emulation prevention removed,
// at most kReadBytes of them; the count copied.
size_t unescape(const uint8_t* begin, const uint8_t* end, uint8_t* out) {
    size_t n = 0;
    int zeros = 0;
    for (const uint8_t* p = begin; p < end && n < kReadBytes; ++p) {
        if (zeros >= 2 && *p == 3) {
            zeros = 0;
            continue;
        }
        out[n++] = *p;
        zeros = *p == 0 ? zeros + 1 : 0;
    }
    return n;
}

void skipBits(H264BitReader& r, int count) {
    while (count > 0) {
        const int step = count > 32 ? 32 : count;
        r.readBits(step);
        count -= step;
    }
}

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
    const uint64_t fields = r.readFlag() ? 1 : 2;
    size->width = static_cast<int64_t>(widthMbs * 16);
    size->height = static_cast<int64_t>(heightUnits * fields * 16);
    return !r.overrun();
}

// profile_tier_level (1, maxSubLayersMinus1).
void skipProfileTierLevel(H264BitReader& r, uint32_t maxSubLayersMinus1) {
    skipBits(r, 96);  // general profile, tier, flags and level
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = r.readFlag() != 0;
        levelPresent[i] = r.readFlag() != 0;
    }
    if (maxSubLayersMinus1 > 0) {
        skipBits(r, 2 * static_cast<int>(8 - maxSubLayersMinus1));
    }
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        skipBits(r, (profilePresent[i] ? 88 : 0) + (levelPresent[i] ? 8 : 0));
    }
}

// Goes on after pic_height_in_luma_samples up to the ordering information of
// the highest sub-layer; a set that ends before leaves the buffer unknown.
void readH265PictureBuffer(H264BitReader& r, uint32_t maxSubLayersMinus1, Size64* size) {
    if (r.readFlag()) {  // conformance_window_flag
        for (int i = 0; i < 4; ++i) {
            r.readUe();
        }
    }
    r.readUe();  // bit_depth_luma_minus8
    r.readUe();  // bit_depth_chroma_minus8
    r.readUe();  // log2_max_pic_order_cnt_lsb_minus4
    const bool everySubLayer = r.readFlag() != 0;
    uint32_t buffer = 0;
    for (uint32_t i = everySubLayer ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
        buffer = r.readUe() + 1;  // sps_max_dec_pic_buffering_minus1
        r.readUe();               // sps_max_num_reorder_pics
        r.readUe();               // sps_max_latency_increase_plus1
    }
    if (!r.overrun() && buffer >= 1 && buffer <= kMaxH265PictureBuffer) {
        size->pictureBuffer = static_cast<int>(buffer);
    }
}

// Reads seq_parameter_set_rbsp up to pic_height_in_luma_samples, and the
// picture buffer after it when it can.
bool readH265Size(H264BitReader& r, Size64* size) {
    r.readBits(4);  // sps_video_parameter_set_id
    const uint32_t maxSubLayersMinus1 = r.readBits(3);
    if (maxSubLayersMinus1 > 6) {
        return false;
    }
    r.readFlag();  // sps_temporal_id_nesting_flag
    skipProfileTierLevel(r, maxSubLayersMinus1);
    if (r.readUe() > 15) {
        return false;
    }
    const uint32_t chroma = r.readUe();
    if (chroma > 3) {
        return false;
    }
    if (chroma == 3) {
        r.readFlag();
    }
    size->width = r.readUe();
    size->height = r.readUe();
    if (r.overrun()) {
        return false;
    }
    readH265PictureBuffer(r, maxSubLayersMinus1, size);
    return true;
}

template <class Read>
AnnouncedSize scan(const uint8_t* data, size_t length, int headerBytes, Read readSet) {
    AnnouncedSize result;
    if (!data) {
        return result;
    }
    const uint8_t* const end = data + length;
    uint8_t rbsp[kReadBytes];
    for (const uint8_t* unit = nextStartCode(data, end); unit < end;) {
        const uint8_t* header = unit + 3;
        const uint8_t* next = nextStartCode(header, end);
        if (next - header > headerBytes) {
            const int verdict = readSet(header, next, rbsp, &result);
            if (verdict != 0) {
                ++result.sets;
                result.refused = result.refused || verdict < 0;
            }
        }
        unit = next;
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
    return scan(data, length, 1,
                [](const uint8_t* header, const uint8_t* end, uint8_t* rbsp, AnnouncedSize* out) {
                    if ((header[0] & 0x1F) != kH264Sps) {
                        return 0;
                    }
                    H264BitReader r(rbsp, unescape(header + 1, end, rbsp));
                    Size64 size;
                    return judge(readH264Size(r, &size), size, out);
                });
}

AnnouncedSize h265AnnouncedSize(const uint8_t* data, size_t length) {
    return scan(data, length, 2,
                [](const uint8_t* header, const uint8_t* end, uint8_t* rbsp, AnnouncedSize* out) {
                    const int type = (header[0] >> 1) & 0x3F;
                    const int layer = ((header[0] & 1) << 5) | (header[1] >> 3);
                    if (type != kH265Sps || layer != 0) {
                        return 0;
                    }
                    H264BitReader r(rbsp, unescape(header + 2, end, rbsp));
                    Size64 size;
                    return judge(readH265Size(r, &size), size, out);
                });
}
