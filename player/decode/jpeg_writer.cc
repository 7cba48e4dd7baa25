/*
 * Compresses RGB rows into a JPEG file with libjpeg. The constructor sets up one compressor that
 * each write reuses; write checks its arguments, opens a SnapshotFile and passes the result of
 * compress to its finish. Errors in compress come back by longjmp.
 */
#include "player/decode/jpeg_writer.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "player/decode/bmp_writer.h"
#include "player/decode/snapshot_file.h"

// The library reports errors by calling error_exit, which must not return:
// it jumps back into the write that is running.
struct JpegWriter::Library {
    jpeg_error_mgr errors{};
    jmp_buf escape{};
    jpeg_compress_struct info{};
};

namespace {

constexpr int kQuality = 100;

void escapeOnError(j_common_ptr info) {
    // info->err points at the errors member, so taking off that member's offset gives the Library
    // around it.
    auto* library = reinterpret_cast<JpegWriter::Library*>(reinterpret_cast<char*>(info->err) -
                                                           offsetof(JpegWriter::Library, errors));
    longjmp(library->escape, 1);
}

// The library's default would print to standard error.
void ignoreMessage(j_common_ptr) {}

// Everything between setjmp and the jump is plain C data: no destructor is
// skipped by the jump.
bool compress(JpegWriter::Library& lib, FILE* file, const uint8_t* pixels, int width, int height) {
    // Set anew for each call, because a jump is valid only while the function that called setjmp
    // is still running. The abort leaves the compressor ready for the next write.
    if (setjmp(lib.escape)) {
        jpeg_abort_compress(&lib.info);
        return false;
    }
    jpeg_stdio_dest(&lib.info, file);
    lib.info.image_width = static_cast<JDIMENSION>(width);
    lib.info.image_height = static_cast<JDIMENSION>(height);
    lib.info.input_components = 3;
    lib.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&lib.info);
    jpeg_set_quality(&lib.info, kQuality, TRUE);
    jpeg_start_compress(&lib.info, TRUE);
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    // The library advances next_scanline itself. At width 640 a row is 1920 bytes, so row 2 starts
    // at byte 3840.
    while (lib.info.next_scanline < lib.info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels) + lib.info.next_scanline * rowBytes;
        jpeg_write_scanlines(&lib.info, &row, 1);
    }
    jpeg_finish_compress(&lib.info);
    return true;
}

}  // namespace

JpegWriter::JpegWriter() : library_(new Library) {
    // jpeg_create_compress expects the error manager to be in place already.
    library_->info.err = jpeg_std_error(&library_->errors);
    library_->errors.error_exit = escapeOnError;
    library_->errors.output_message = ignoreMessage;
    jpeg_create_compress(&library_->info);
}

JpegWriter::~JpegWriter() {
    jpeg_destroy_compress(&library_->info);
}

bool JpegWriter::write(const uint8_t* pixels, int width, int height, const std::string& path) {
    if (!pixels || width <= 0 || height <= 0 || path.empty() || path.size() > kMaxSnapshotPath) {
        return false;
    }
    SnapshotFile file(path);
    return file.stream() && file.finish(compress(*library_, file.stream(), pixels, width, height));
}
