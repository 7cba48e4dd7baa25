// MjpegDecoder: decodes one JPEG picture of an MJPEG stream into RGB24 rows
// (top row first) in a buffer it owns and reuses while pictures do not grow.
// Only three-component output is produced: grey pictures are expanded to RGB,
// and pictures that cannot be converted to RGB (CMYK, YCCK) are refused, as
// are pictures beyond the picture limit (picture_limit.h).
//
// Each decoder belongs to one player and is used by one thread at a time;
// create and destroy hold the process-wide JPEG lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class MjpegDecoder {
public:
    MjpegDecoder();
    ~MjpegDecoder();
    MjpegDecoder(const MjpegDecoder&) = delete;
    MjpegDecoder& operator=(const MjpegDecoder&) = delete;

    void create();
    void destroy();
    bool isCreated() const { return created_; }

    // True with a picture: *buffer holds width × height RGB24 rows and has
    // room for width × (height + 1) × 3 bytes, which *length reports.
    bool decode(const uint8_t* data, size_t length, const uint8_t** buffer, int* length_out);

    int width() const { return width_; }
    int height() const { return height_; }

    // The JPEG library's objects (opaque to users).
    struct Library;

private:
    bool reserve(int width, int height);

    bool created_ = false;
    std::unique_ptr<Library> library_;  // error manager and decompressor
    std::unique_ptr<uint8_t[]> buffer_;
    size_t capacity_ = 0;
    int width_ = 0;
    int height_ = 0;
};
