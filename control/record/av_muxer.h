// One libavformat muxer writing through an I/O context it does not own, its
// streams made from StreamSpecs; packets are given in each stream's own time
// base, one at a time in the order they go into the file.
//
// Not thread-safe: one owner at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "control/record/stream_spec.h"

struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace record {

class AvMuxer {
public:
    AvMuxer() = default;
    ~AvMuxer();
    AvMuxer(const AvMuxer&) = delete;
    AvMuxer& operator=(const AvMuxer&) = delete;

    // Makes the muxer of the format ("mp4", "mov", "avi") with the streams
    // and writes the file's header; options are the muxer's own. False when
    // the muxer refuses the streams or the header cannot be written.
    bool Open(const char* format, AVIOContext* io, const std::vector<StreamSpec>& specs,
              AVDictionary** options);
    // Sets one of the muxer's own options after the header was written.
    bool SetOption(const char* name, int64_t value);
    // Goes on writing through io, which stands where the muxer's own did (a
    // header gathered in memory, then written to the file in one piece).
    void SetOutput(AVIOContext* io);
    // False when the packet is refused or writing failed.
    bool Write(int stream, const uint8_t* data, size_t size, int64_t dts, int64_t duration,
               bool key);
    // Asks a muxer that writes in pieces (a fragmented MP4) to write what it holds.
    bool Flush();
    // Writes the trailer and frees the muxer.
    bool Finish();
    // Frees the muxer; what it wrote stays as it is.
    void Close();

private:
    AVFormatContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<StreamSpec> specs_;
};

}  // namespace record
