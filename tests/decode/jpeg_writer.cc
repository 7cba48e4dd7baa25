/*
 * Compresses a generated gradient row by row into memory with libjpeg and returns the bytes as a
 * vector, so that no file is involved.
 */
#include "tests/decode/jpeg_writer.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace decode_test {

std::vector<uint8_t> makeJpeg(int width, int height, JpegSpace space, int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before the compressor is created, since creation can
    // already report errors. The standard handler ends the process on a fatal error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = width;
    info.image_height = height;
    info.input_components = space == JpegSpace::kGrey ? 1 : space == JpegSpace::kRgb ? 3 : 4;
    info.in_color_space = space == JpegSpace::kGrey  ? JCS_GRAYSCALE
                          : space == JpegSpace::kRgb ? JCS_RGB
                                                     : JCS_CMYK;
    // The defaults depend on the input colour space, so they follow it; they also reset the
    // quality tables, so the quality comes after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * info.input_components);
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < info.input_components; ++c) {
                // For x = 2, y = 1, c = 1 this is 14 + 3 + 50 = 67; sums above 255 wrap round.
                row[x * info.input_components + c] =
                    static_cast<uint8_t>((x * 7 + y * 3 + c * 50) & 255);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // libjpeg allocated this buffer with malloc, so it is copied and then freed here.
    std::vector<uint8_t> bytes(out, out + outSize);
    std::free(out);
    return bytes;
}

}  // namespace decode_test
