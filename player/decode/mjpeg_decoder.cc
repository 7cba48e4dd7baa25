/*
 * Decodes single JPEG pictures from memory into RGB24 rows with libjpeg. create must come before
 * decode, which reads the header, makes room in the reused buffer and then reads the rows. The
 * work is split into readHeader and readRows because the buffer can be sized only once the header
 * is known. A failure in either aborts the decompressor, which can then take the next picture.
 */
#include "player/decode/mjpeg_decoder.h"

#include <csetjmp>
#include <cstdio>
#include <limits>
#include <new>

#include <jpeglib.h>

#include "platform/base/mutex.h"
#include "player/decode/picture_limit.h"
#include "player/technic/startup_objects.h"

// The library reports errors by calling error_exit, which must not return:
// it jumps back into the decode that is running.
struct MjpegDecoder::Library {
    jpeg_error_mgr errors{};
    jmp_buf escape{};
    jpeg_decompress_struct info{};
};

namespace {

void escapeOnError(j_common_ptr info) {
    auto* library = reinterpret_cast<MjpegDecoder::Library*>(
        reinterpret_cast<char*>(info->err) - offsetof(MjpegDecoder::Library, errors));
    longjmp(library->escape, 1);
}

void ignoreMessage(j_common_ptr) {}

// Everything between setjmp and the jump is plain C data: no destructor is
// skipped by the jump.
bool readHeader(MjpegDecoder::Library& lib, const uint8_t* data, size_t length) {
    if (setjmp(lib.escape)) {
        jpeg_abort_decompress(&lib.info);
        return false;
    }
    // The data is not copied, so it must stay in place until readRows has finished.
    jpeg_mem_src(&lib.info, data, static_cast<unsigned long>(length));
    // The size is refused before decompression starts: a progressive picture
    // makes the library allocate for the whole picture there.
    if (jpeg_read_header(&lib.info, TRUE) != JPEG_HEADER_OK ||
        !picture_limit::fits(lib.info.image_width, lib.info.image_height)) {
        jpeg_abort_decompress(&lib.info);
        return false;
    }
    // Three samples a pixel, whatever the picture's colour space.
    lib.info.out_color_space = JCS_RGB;
    if (!jpeg_start_decompress(&lib.info) || lib.info.output_components != 3) {
        jpeg_abort_decompress(&lib.info);
        return false;
    }
    return true;
}

bool readRows(MjpegDecoder::Library& lib, uint8_t* buffer, size_t rowLength) {
    // A second setjmp is needed: readHeader has returned, and jumping back into it would be
    // undefined.
    if (setjmp(lib.escape)) {
        jpeg_abort_decompress(&lib.info);
        return false;
    }
    while (lib.info.output_scanline < lib.info.output_height) {
        JSAMPROW row = buffer + lib.info.output_scanline * rowLength;
        jpeg_read_scanlines(&lib.info, &row, 1);
    }
    jpeg_finish_decompress(&lib.info);
    return true;
}

}  // namespace

MjpegDecoder::MjpegDecoder() = default;

MjpegDecoder::~MjpegDecoder() {
    destroy();
}

// Calling it again without destroy does nothing.
void MjpegDecoder::create() {
    if (created_) {
        return;
    }
    platform::MutexLock hold(jpegLock());
    library_ = std::make_unique<Library>();
    library_->info.err = jpeg_std_error(&library_->errors);
    library_->errors.error_exit = escapeOnError;
    library_->errors.output_message = ignoreMessage;
    jpeg_create_decompress(&library_->info);
    created_ = true;
}

// Frees the library's objects but not buffer_, so the last picture stays readable.
void MjpegDecoder::destroy() {
    if (!created_) {
        return;
    }
    platform::MutexLock hold(jpegLock());
    jpeg_destroy_decompress(&library_->info);
    library_.reset();
    created_ = false;
}

bool MjpegDecoder::reserve(int width, int height) {
    // One spare row is included: 1920 × 1080 needs 1920 × 1081 × 3 = 6,226,560 bytes.
    const size_t needed = static_cast<size_t>(width) * (static_cast<size_t>(height) + 1) * 3;
    // This bound also keeps the int length that decode reports from overflowing.
    if (needed > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return false;
    }
    if (capacity_ >= needed) {
        return true;
    }
    buffer_.reset(new (std::nothrow) uint8_t[needed]);
    // A failed allocation has already released the old buffer, so the capacity must drop to 0 or
    // the next call would take a null buffer for a large enough one.
    capacity_ = buffer_ ? needed : 0;
    return buffer_ != nullptr;
}

bool MjpegDecoder::decode(const uint8_t* data, size_t length, const uint8_t** buffer,
                          int* length_out) {
    // A JPEG picture starts with the marker FF D8; other data is turned away before the library
    // sees it.
    if (!created_ || !data || length < 2 || data[0] != 0xFF || data[1] != 0xD8) {
        return false;
    }
    Library& lib = *library_;
    if (!readHeader(lib, data, length)) {
        return false;
    }
    const int width = static_cast<int>(lib.info.output_width);
    const int height = static_cast<int>(lib.info.output_height);
    if (!reserve(width, height)) {
        jpeg_abort_decompress(&lib.info);
        return false;
    }
    // The rows overwrite the previous picture, so its pointer is good only until the next decode.
    // After a failure here the buffer may hold a mix of both.
    if (!readRows(lib, buffer_.get(), static_cast<size_t>(width) * 3)) {
        return false;
    }
    // Stored only after success, so a failed decode leaves the last good size.
    width_ = width;
    height_ = height;
    if (buffer) {
        *buffer = buffer_.get();
    }
    if (length_out) {
        *length_out = width * (height + 1) * 3;
    }
    return true;
}
