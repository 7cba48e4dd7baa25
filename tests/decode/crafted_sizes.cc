/*
 * Makes test streams whose headers announce another picture size or picture buffer than the coded
 * picture has. withAnnouncedSize() walks the units of an Annex B frame, copies the other units
 * unchanged and rebuilds the parameter sets: unescape, rewrite field by field, escape again. The
 * rewriters must follow the syntax of the set exactly up to the last field they replace, because
 * each field's position depends on those before it; Copier::finish() then takes over the rest bit
 * by bit. withJpegSize() patches the frame header of a JPEG in place.
 */
#include "tests/decode/crafted_sizes.h"

#include <algorithm>

#include "player/bitstream/annex_b.h"
#include "player/bitstream/emulation_prevention.h"
#include "player/bitstream/h264_bit_reader.h"
#include "tests/support/bit_writer.h"

namespace decode_test {

namespace {

using test_support::BitWriter;

// Reads a payload and writes what it reads, except the fields replaced.
class Copier {
public:
    explicit Copier(const std::vector<uint8_t>& payload)
        : reader_(payload.data(), payload.size()) {}

    uint32_t bits(int n) {
        // The value is returned as well as copied, so that the rewriters can branch on flags and
        // counts.
        const uint32_t v = reader_.readBits(n);
        writer_.u(v, n);
        return v;
    }
    uint32_t ue() {
        const uint32_t v = reader_.readUe();
        writer_.ue(v);
        return v;
    }
    int32_t se() {
        const int32_t v = reader_.readSe();
        writer_.se(v);
        return v;
    }
    void skip(int n) {
        // Goes in steps of at most 32 bits, the most one read delivers: 88 becomes 32 + 32 + 24.
        for (; n > 0; n -= std::min(n, 32)) {
            bits(std::min(n, 32));
        }
    }
    // Reads a field and writes another value in its place.
    void replaceUe(uint32_t value) {
        // The new code may differ in length from the old one, so all later bits can shift; hence
        // the copy by bits and not by bytes.
        reader_.readUe();
        writer_.ue(value);
    }
    // Copies everything left, trailing bits included.
    std::vector<uint8_t> finish() {
        for (;;) {
            const uint32_t bit = reader_.readBits(1);
            // A failed read also returns 0, so only overrun() tells the end from a zero bit. The
            // stop bit of the payload has been copied by then, which is why bytes() is used and no
            // second one is added.
            if (reader_.overrun()) {
                return writer_.bytes();
            }
            writer_.u(bit, 1);
        }
    }

private:
    H264BitReader reader_;
    BitWriter writer_;
};

bool hasChromaSyntax(uint32_t profile) {
    // The values of profile_idc for which the H.264 syntax carries chroma format, bit depths and
    // scaling lists.
    const uint32_t profiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    return std::find(std::begin(profiles), std::end(profiles), profile) != std::end(profiles);
}

std::vector<uint8_t> rewriteH264(const std::vector<uint8_t>& payload, uint32_t width,
                                 uint32_t height) {
    Copier c(payload);
    const uint32_t profile = c.bits(8);
    c.bits(16);
    c.ue();
    if (hasChromaSyntax(profile)) {
        const uint32_t chroma = c.ue();
        if (chroma == 3) {
            c.bits(1);
        }
        c.ue();
        c.ue();
        c.bits(1);
        if (c.bits(1)) {
            for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i) {
                if (c.bits(1)) {
                    int next = 8;
                    // The first six lists have 16 entries, the others 64. A list ends early once
                    // the next scale is 0: from 8, a delta of -8 gives 256 % 256 = 0, and no
                    // further delta is coded.
                    for (int j = 0; j < (i < 6 ? 16 : 64) && next != 0; ++j) {
                        next = (next + c.se() + 256) % 256;
                    }
                }
            }
        }
    }
    c.ue();
    const uint32_t poc = c.ue();
    if (poc == 0) {
        c.ue();
    } else if (poc == 1) {
        c.bits(1);
        c.se();
        c.se();
        for (uint32_t n = c.ue(); n > 0; --n) {
            c.se();
        }
    }
    c.ue();
    c.bits(1);
    // Sizes are coded in units of 16, minus one: 1920 becomes 119. Other sizes round down, and
    // both must be at least 16, or the subtraction wraps round.
    c.replaceUe(width / 16 - 1);
    c.replaceUe(height / 16 - 1);
    return c.finish();
}

// profile_tier_level() with its general profile, for `subLayers` sub-layers.
void copyProfileTierLevel(Copier& c, uint32_t subLayers) {
    c.skip(96);
    // The flags of all sub-layers come before the data of the first, so they have to be
    // remembered. Eight entries are enough, as the count comes from 3 bits.
    bool profile[8] = {};
    bool level[8] = {};
    for (uint32_t i = 0; i < subLayers; ++i) {
        profile[i] = c.bits(1) != 0;
        level[i] = c.bits(1) != 0;
    }
    if (subLayers > 0) {
        c.skip(2 * static_cast<int>(8 - subLayers));
    }
    for (uint32_t i = 0; i < subLayers; ++i) {
        c.skip((profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
    }
}

// The sub-layer ordering info of a VPS or SPS with another picture buffer.
void replacePictureBuffer(Copier& c, uint32_t subLayers, uint32_t pictureBuffer) {
    // With the flag set there is an entry for each sub-layer, otherwise just one for the highest.
    for (uint32_t i = c.bits(1) ? 0 : subLayers; i <= subLayers; ++i) {
        // Coded minus one, so the buffer must be at least 1; both callers' paths here require more
        // than 0.
        c.replaceUe(pictureBuffer - 1);
        c.ue();
        c.ue();
    }
}

std::vector<uint8_t> rewriteH265Vps(const std::vector<uint8_t>& payload, uint32_t pictureBuffer) {
    Copier c(payload);
    c.bits(12);
    const uint32_t subLayers = c.bits(3);
    c.bits(17);
    copyProfileTierLevel(c, subLayers);
    replacePictureBuffer(c, subLayers, pictureBuffer);
    return c.finish();
}

std::vector<uint8_t> rewriteH265(const std::vector<uint8_t>& payload, uint32_t width,
                                 uint32_t height, uint32_t pictureBuffer) {
    Copier c(payload);
    c.bits(4);
    const uint32_t subLayers = c.bits(3);
    c.bits(1);
    copyProfileTierLevel(c, subLayers);
    c.ue();
    if (c.ue() == 3) {
        c.bits(1);
    }
    c.replaceUe(width);
    c.replaceUe(height);
    // With 0 the announced buffer stays as it is, and finish() copies everything after the height.
    if (pictureBuffer > 0) {
        if (c.bits(1)) {  // conformance window
            for (int i = 0; i < 4; ++i) {
                c.ue();
            }
        }
        c.ue();
        c.ue();
        c.ue();
        replacePictureBuffer(c, subLayers, pictureBuffer);
    }
    return c.finish();
}

}  // namespace

std::vector<uint8_t> withAnnouncedSize(const uint8_t* frame, size_t size, bool h265, uint32_t width,
                                       uint32_t height, uint32_t pictureBuffer) {
    const size_t headerBytes = h265 ? 2 : 1;
    std::vector<uint8_t> out;
    size_t copied = 0;  // frame bytes before this are in out
    annexb::UnitScanner units(frame, size);
    annexb::Unit unit;
    while (units.Next(&unit)) {
        const size_t header = static_cast<size_t>(unit.data - frame);
        if (unit.size < headerBytes) {
            continue;
        }
        const int type = h265 ? (frame[header] >> 1) & 0x3F : frame[header] & 0x1F;
        const bool sps = type == (h265 ? 33 : 7);
        // An H.265 VPS repeats the buffer size but not the picture size, so it's rewritten only if
        // the buffer changes.
        const bool vps = h265 && type == 32 && pictureBuffer > 0;
        if (!sps && !vps) {
            continue;
        }
        std::vector<uint8_t> payload(unit.size - headerBytes);
        payload.resize(annexb::RemoveEmulationPrevention(unit.data + headerBytes, payload.size(),
                                                         payload.data(), payload.size())
                           .size);
        const std::vector<uint8_t> rbsp = vps ? rewriteH265Vps(payload, pictureBuffer)
                                          : h265
                                              ? rewriteH265(payload, width, height, pictureBuffer)
                                              : rewriteH264(payload, width, height);
        // Leaves out the three bytes of the old start code, because escapedNal() supplies its own.
        const size_t at = header - 3;
        out.insert(out.end(), frame + copied, frame + at);
        const std::vector<uint8_t> nal = test_support::escapedNal(
            std::vector<uint8_t>(frame + header, frame + header + headerBytes), rbsp);
        out.insert(out.end(), nal.begin(), nal.end());
        copied = header + unit.size;
    }
    // Copies what follows the last rewritten set; without any set, that is the whole frame.
    out.insert(out.end(), frame + copied, frame + size);
    return out;
}

std::vector<uint8_t> withJpegSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            // Behind the marker come two bytes of length and one of precision, then height before
            // width, high byte first: 1920 is stored as 07 80.
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            break;
        }
    }
    return jpeg;
}

}  // namespace decode_test
