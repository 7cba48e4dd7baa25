// Snapshot files in the JPEG format: baseline, three RGB components, the
// library's defaults at quality 100.
//
// One thread uses a writer at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class JpegWriter {
public:
    JpegWriter();
    ~JpegWriter();
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    // height rows of width × 3 RGB bytes, top row first. The path is UTF-8 of
    // 1 to 260 bytes, opened as it is. False when the file cannot be made or
    // written whole or the library fails; no file of that name is left then,
    // neither a short one nor the one it was to replace, and nothing else is
    // affected.
    bool write(const uint8_t* pixels, int width, int height, const std::string& path);

    struct Library;

private:
    std::unique_ptr<Library> library_;
};
