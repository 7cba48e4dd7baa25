// Writes the control's own recording file (.dat, see va_file_format.h): the
// header, the media-information chunk and, when extra data is set, the extra
// chunk are written at the first video frame; from then on every frame block
// (header and payload) as it arrives, audio included (audio before the first
// video frame is dropped); each block reaches the file before Write returns,
// so a file whose writer died holds every block it was given, and is read by
// a scan. Close writes the key-frame index behind the frames and completes
// the header (index offset, last video time, frame counts), so a closed file
// needs no scan to be read.
//
// A file that cannot be created drops the blocks; one that cannot be written
// (or would pass the 4 GiB its 32-bit offsets reach) is closed as it stands
// and takes nothing more until the next SetFilePath.
//
// Thread-safe: one lock serialises every operation.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "control/base/file_ex.h"
#include "control/record/va_file_format.h"
#include "netsdk/olvnetsdk.h"

class CVAWriter {
public:
    CVAWriter() = default;
    ~CVAWriter();
    CVAWriter(const CVAWriter&) = delete;
    CVAWriter& operator=(const CVAWriter&) = delete;

    // Closes the current file; the next video frame creates this one (UTF-8).
    void SetFilePath(const std::string& path);
    // The media-information chunk: a text (63 bytes kept) and a 16-bit value.
    void SetMediaInfo(const std::string& text, uint16_t value);
    // The extra chunk: its 16-bit and 8-bit values and its data.
    void SetExtraData(uint16_t value16, uint8_t value8, const uint8_t* data, uint32_t length);

    // One frame block of length bytes; ignored when shorter than the header
    // plus the payload it announces, and for metadata frames.
    void Write(const uint8_t* block, uint32_t length);
    // Writes the index and the final header, and closes the file; the writer
    // then waits for a new SetFilePath. False when the file could not be written.
    bool Close();

private:
    bool OpenFile(const DeviceFrameHeader& first);
    bool WriteBytes(const uint8_t* data, size_t size);
    bool WriteChunks();
    bool WriteIndexAndHeader();
    void EndAfterFailure();

    std::mutex lock_;
    CFileEx file_;
    record::VAFileHeader header_;
    std::vector<record::VAIndexEntry> index_;
    uint64_t position_ = 0;  // where the next block goes
    bool failed_ = false;    // the current path's file could not be written
    std::string path_;
    std::string media_text_;
    uint16_t media_value_ = 0;
    uint16_t extra_value16_ = 0;
    uint8_t extra_value8_ = 0;
    std::vector<uint8_t> extra_;
};
