// The own H.265 decoder on the calling thread alone and with four workers, on the same input:
// both must hand out the same pictures (samples, POC, type, size, user data, error flag,
// layer) in the same order, in either output order, log the same messages in the same order,
// check the stream's picture hashes alike and fail or not alike (with workers the failures
// of one gathered picture come back as one failed call). A picture still in flight has its
// hashes checked once it is done: the same pictures with the same results, but their
// messages come later, so they are compared apart, in their own order. Time stamps are not
// compared: with workers a picture leaves one call later. Nor are inputs compared that fill
// the workers' collection of one picture (2176 NAL units, or its bytes), which the workers
// then refuse with a message.
//
// Input: u8 head (bits 0-3: cuts, each a u16 piece length that follows; bit 5: decode order;
// bit 6: second-layer parsing), then the Annex B stream; what the cuts leave is the last
// piece. A fixture stream is a valid input as it is (no cuts, defaults).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "player/hevc/api/h265d_create.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/hevc_decoder.h"
#include "tools/hevcdec/hevc_decoding.h"

namespace {

struct Picture {
    uint64_t samples;  // FNV-1a of the rows of the three planes, then of the user data
    int poc, layer, type, width, height, error_flag, user_len;

    bool operator==(const Picture&) const = default;
};

uint64_t fnv(uint64_t h, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 0x100000001b3u;
    return h;
}

Picture picture_of(const IOLV265D_OutArgs& o) {
    uint64_t h = 0xcbf29ce484222325u;
    const auto plane = [&](const void* p, int stride, int w, int height, int depth) {
        const size_t bytes = depth > 8 ? 2 : 1;
        for (int y = 0; y < height; y++) {
            h = fnv(h, static_cast<const uint8_t*>(p) + static_cast<size_t>(y) * stride * bytes,
                    static_cast<size_t>(w) * bytes);
        }
    };
    plane(o.pY, o.iYStride, o.iWidth, o.iHeight, o.iBitDepthY);
    plane(o.pU, o.iUVStride, (o.iWidth + 1) / 2, (o.iHeight + 1) / 2, o.iBitDepthC);
    plane(o.pV, o.iUVStride, (o.iWidth + 1) / 2, (o.iHeight + 1) / 2, o.iBitDepthC);
    h = fnv(h, o.pUserDataBuf, o.pUserDataBuf ? static_cast<size_t>(o.iUserDataLen) : 0);
    return {h,        o.iPoc,    o.iLayerId,   static_cast<int>(o.eFrameType),
            o.iWidth, o.iHeight, o.iErrorFlag, o.iUserDataLen};
}

struct Run {
    std::vector<Picture> pictures;
    std::vector<std::string> log;     // but the hash checks'
    std::vector<std::string> hashes;  // messages of the hash checks
    int errors = 0;
    int32_t checked = 0;
    int32_t mismatches = 0;
};

void on_log(void* user, int32_t level, const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    Run* run = static_cast<Run*>(user);
    const bool hash = std::strstr(text, "picture hash mismatch") != nullptr;
    (hash ? run->hashes : run->log).push_back(std::to_string(level) + text);
}

bool logged(const Run& run, const char* part) {
    for (const std::string& line : run.log) {
        if (line.find(part) != std::string::npos)
            return true;
    }
    return false;
}

Run decode(uint8_t head, const std::vector<std::span<const uint8_t>>& pieces, int workers) {
    Run run;
    void* decoder = fuzz::CreateHevcDecoder(
        workers > 0 ? IH265D_MULTI_THREAD : IH265D_SINGLE_THREAD,
        (head & 0x20) ? IH265D_DECODE_ORDER : IH265D_DISPLAY_ORDER, head & 0x40, &run, on_log);
    if (decoder == nullptr)
        std::abort();  // the fixed parameters are valid
    h265d::h265d_set_hash_check(decoder, 1);
    const auto keep = [&run](const IOLV265D_OutArgs& out) {
        run.pictures.push_back(picture_of(out));
    };
    for (std::span<const uint8_t> piece : pieces) {
        if (!piece.empty())
            run.errors += hevcdec::decodeBytes(decoder, piece.data(), piece.size(), 0, keep);
    }
    run.errors += hevcdec::drainPictures(decoder, keep);
    h265d::h265d_hash_results(decoder, &run.checked, &run.mismatches);
    IOLV265D_Delete(decoder);
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader in(data, size);
    const uint8_t head = in.u8();
    std::vector<uint16_t> lengths;
    for (int i = 0; i < (head & 15); ++i)
        lengths.push_back(in.u16());
    std::vector<std::span<const uint8_t>> pieces;
    for (uint16_t length : lengths)
        pieces.push_back(in.bytes(length));
    pieces.push_back(in.rest());
    Run one = decode(head, pieces, 0);
    Run four = decode(head, pieces, 4);
    if (logged(four, "The NAL Num is") || logged(four, "The Stream address offset is"))
        return 0;
    if (four.pictures != one.pictures || four.log != one.log || four.hashes != one.hashes ||
        (four.errors > 0) != (one.errors > 0) || four.checked != one.checked ||
        four.mismatches != one.mismatches) {
        std::fprintf(stderr,
                     "hevc_workers: 4 workers differ from the calling thread: %zu against %zu "
                     "pictures, %zu against %zu messages, %d against %d failed calls, %d against "
                     "%d hashes checked, %d against %d mismatches\n",
                     four.pictures.size(), one.pictures.size(), four.log.size(), one.log.size(),
                     four.errors, one.errors, four.checked, one.checked, four.mismatches,
                     one.mismatches);
        for (size_t i = 0; i < one.pictures.size() && i < four.pictures.size(); i++) {
            if (!(one.pictures[i] == four.pictures[i]))
                std::fprintf(stderr, "picture %zu (POC %d) differs\n", i, one.pictures[i].poc);
        }
        for (const Run* run : {&one, &four}) {
            std::fprintf(stderr, "%s:\n", run == &one ? "the calling thread" : "4 workers");
            for (const auto* lines : {&run->log, &run->hashes}) {
                for (const std::string& line : *lines)
                    std::fprintf(stderr, "  %s", line.c_str());
            }
        }
        std::abort();
    }
    return 0;
}
