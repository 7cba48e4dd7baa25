// hevcdec: decodes an H.265 Annex B file through the IOLV265D interface and writes the
// pictures in display order as raw planar YUV (8-bit samples as bytes, 10-bit as 16-bit
// little endian), so that the output compares with `ffmpeg -i IN -f rawvideo`; on request
// the second layer's pictures too, into a file of their own.
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/hevc/api/h265d_create.h"
#include "player/hevc/iolv265d.h"
#include "tools/hevcdec/hevc_decoding.h"

namespace {

// Without --max: the largest pictures the decoder takes. It sizes its memory for each
// sequence parameter set as its pictures need it, so nothing is taken for a set that never
// leads to a picture.
constexpr int kLargestSide = 16384;
constexpr int kLargestBitDepth = 10;
constexpr int kMostReferences = 15;

bool g_verbose = false;

void* on_malloc(void*, uint32_t size) {
    return std::malloc(size);
}
void on_free(void*, void* p) {
    std::free(p);
}
void on_log(void*, int32_t level, const char* fmt, ...) {
    if (!g_verbose && level > 0) {
        return;
    }
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
}

void add_plane(std::vector<iovec>* rows, const void* plane, int stride, int w, int h, int depth) {
    const int bytes = depth > 8 ? 2 : 1;
    auto* p = static_cast<uint8_t*>(const_cast<void*>(plane));
    for (int y = 0; y < h; y++) {
        rows->push_back(
            {p + static_cast<size_t>(y) * stride * bytes, static_cast<size_t>(w) * bytes});
    }
}

// Writes the picture's rows straight from the decoder's planes, without copying them into a
// stream buffer first: false when the file takes them not.
bool write_picture(int fd, const IOLV265D_OutArgs& o, std::vector<iovec>* rows) {
    rows->clear();
    add_plane(rows, o.pY, o.iYStride, o.iWidth, o.iHeight, o.iBitDepthY);
    add_plane(rows, o.pU, o.iUVStride, (o.iWidth + 1) / 2, (o.iHeight + 1) / 2, o.iBitDepthC);
    add_plane(rows, o.pV, o.iUVStride, (o.iWidth + 1) / 2, (o.iHeight + 1) / 2, o.iBitDepthC);
    iovec* v = rows->data();
    size_t n = rows->size();
    while (n > 0) {
        ssize_t done = writev(fd, v, static_cast<int>(std::min<size_t>(n, IOV_MAX)));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        for (; n > 0 && static_cast<size_t>(done) >= v->iov_len; v++, n--)
            done -= static_cast<ssize_t>(v->iov_len);
        if (n > 0) {  // a short write ends inside this row
            v->iov_base = static_cast<uint8_t*>(v->iov_base) + done;
            v->iov_len -= static_cast<size_t>(done);
        }
    }
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: hevcdec [-v] [--check-hash] [--max WxH] [--chunk BYTES] [--threads N]\n"
                 "               [--second-layer OUT1.yuv] IN.265 OUT.yuv\n"
                 "  writes the decoded pictures in display order as raw planar YUV; --max\n"
                 "  refuses pictures larger than WxH (default 16384x16384); --threads N\n"
                 "  (1 to 16) decodes with N worker threads, 0 (the default) on the calling\n"
                 "  thread alone; --second-layer also decodes the second layer (nuh_layer_id\n"
                 "  1, of a two-view stream) and writes its pictures to OUT1.yuv, the base\n"
                 "  layer's to OUT.yuv\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool check_hash = false;
    int max_w = kLargestSide;
    int max_h = kLargestSide;
    size_t chunk = 65536;
    int threads = 0;
    const char* second_layer = nullptr;
    std::vector<const char*> files;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-v") == 0) {
            g_verbose = true;
        } else if (std::strcmp(argv[i], "--check-hash") == 0) {
            check_hash = true;
        } else if (std::strcmp(argv[i], "--max") == 0 && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &max_w, &max_h) != 2)
                return usage();
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            char* end = nullptr;
            threads = static_cast<int>(std::strtol(argv[++i], &end, 10));
            if (*end != '\0' || threads < 0 || threads > 16)
                return usage();
        } else if (std::strcmp(argv[i], "--second-layer") == 0 && i + 1 < argc) {
            second_layer = argv[++i];
        } else if (std::strcmp(argv[i], "--chunk") == 0 && i + 1 < argc) {
            chunk = std::strtoul(argv[++i], nullptr, 10);
            if (chunk == 0)
                return usage();
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2) {
        return usage();
    }
    FILE* in = std::fopen(files[0], "rb");
    FILE* out = std::fopen(files[1], "wb");
    FILE* out1 = second_layer != nullptr ? std::fopen(second_layer, "wb") : nullptr;
    if (in == nullptr || out == nullptr || (second_layer != nullptr && out1 == nullptr)) {
        std::fprintf(stderr, "hevcdec: cannot open %s\n",
                     in == nullptr    ? files[0]
                     : out == nullptr ? files[1]
                                      : second_layer);
        return 1;
    }
    IOLV265D_InitParam p = hevcdec::hevcParams(max_w, max_h, kLargestBitDepth, kMostReferences,
                                               nullptr, on_malloc, on_free, on_log);
    p.eThreadType = threads > 0 ? IH265D_MULTI_THREAD : IH265D_SINGLE_THREAD;
    p.iLayerExtFlag = second_layer != nullptr ? 1 : 0;
    void* dec = nullptr;
    int32_t rc = h265d::h265d_create_decoder(&dec, &p, threads);
    if (rc != 0) {
        std::fprintf(stderr, "hevcdec: create failed: 0x%08X\n", static_cast<unsigned>(rc));
        return 1;
    }
    // The stream's own picture hashes (MD5 SEI) are checked on request.
    h265d::h265d_set_hash_check(dec, check_hash ? 1 : 0);
    std::vector<uint8_t> buf(chunk);
    int pictures = 0;
    int errors = 0;
    std::vector<iovec> rows;
    int unwritten = 0;
    const auto write = [&](const IOLV265D_OutArgs& o) {
        unwritten += write_picture(fileno(o.iLayerId == 1 ? out1 : out), o, &rows) ? 0 : 1;
        pictures++;
    };
    for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), in)) > 0;) {
        errors += hevcdec::decodeBytes(dec, buf.data(), n, 0, write);
    }
    errors += hevcdec::drainPictures(dec, write);
    int32_t checked = 0;
    int32_t mismatches = 0;
    h265d::h265d_hash_results(dec, &checked, &mismatches);
    IOLV265D_Delete(dec);
    std::fclose(in);
    if (check_hash) {
        std::fprintf(stderr, "hevcdec: %d pictures checked, %d hash mismatches\n", checked,
                     mismatches);
        errors += mismatches;
    }
    std::fclose(out);
    if (out1 != nullptr)
        std::fclose(out1);
    if (unwritten > 0)
        std::fprintf(stderr, "hevcdec: %d pictures not written\n", unwritten);
    errors += unwritten;
    std::fprintf(stderr, "hevcdec: %d pictures, %d errors\n", pictures, errors);
    return errors == 0 ? 0 : 1;
}
