// One MP4 or AVI file written through libavformat, with the streams declared
// as the media arrives. libavformat needs every stream before the file's
// header; the recorders learn of audio only when its first frame comes. So
// the writer holds the first packets in memory until the streams settle:
// once an audio stream is declared (audio is always declared last), once the
// held packets of a stream span kHoldMs, once they reach kHoldBytes, or at
// Close. An AVI file gets its header then. An MP4 file is written from its
// first packet on with the streams declared so far, so that a recording
// killed in its first seconds keeps them; a stream declared before the
// streams settle writes it anew with every stream and the held packets,
// beside the old file, which it replaces once it is durable (synced and moved
// over it off the writer's thread, which writes on meanwhile): the file on
// the disk never holds less than before. Once settled no stream can be added.
// Opening an MP4 file also sweeps away the stale copies that writers killed
// in that moment left in its folder (hidden_copies.h).
//
// MP4 files are written by libavformat's "mp4" muxer, except when a stream is
// G.711, which that muxer refuses: those files are written by its "mov"
// muxer with the brand "isom" ("alaw" and "ulaw" sample entries). H.264 and
// H.265 are given as Annex B (start codes, parameter sets as extradata) and
// stored as length-prefixed samples under "avc1"/"avcC" and "hvc1"/"hvcC".
// An MP4 file is written so that it stays readable when the process dies
// (RecoverableMp4); once closed it is a plain MP4.
//
// Not thread-safe: one owner at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "control/record/stream_spec.h"

namespace record {

class MediaFileWriter {
public:
    static constexpr int64_t kHoldMs = 2000;
    static constexpr size_t kHoldBytes = 16 << 20;

    explicit MediaFileWriter(Container container);
    ~MediaFileWriter();
    MediaFileWriter(const MediaFileWriter&) = delete;
    MediaFileWriter& operator=(const MediaFileWriter&) = delete;

    // Creates the file (path in UTF-8) at once; false when it cannot be created.
    bool Open(const std::string& path);
    bool IsOpen() const;
    // Index of the new stream; -1 once the streams have settled, or when the
    // file cannot be written with it (HasFailed).
    int AddStream(const StreamSpec& spec);
    // One packet: dts and duration in the stream's time base. False when the
    // file has failed (a write error) or the stream does not exist.
    bool Write(int stream, const uint8_t* data, size_t size, int64_t dts, int64_t duration,
               bool key);
    // Writes what is held, the header if still due, and the index, and closes
    // the file. A file whose header was never written (no stream was declared,
    // or writing failed first) holds no media and is removed. An MP4 file whose
    // writing failed keeps what it holds whole and still gets its index where
    // that fits (RecoverableMp4). False when writing failed at any point.
    bool Close();
    bool HasFailed() const;

private:
    struct State;

    bool WriteHeader();
    // Keeps a copy of the packet; true when the hold ends with it.
    bool HoldPacket(int stream, const uint8_t* data, size_t size, int64_t dts, int64_t duration,
                    bool key);
    // The streams are final: the header if still due, the held copies dropped.
    bool Settle();
    // The MP4 file written anew with every stream declared, beside the old
    // one, which it replaces once moved over it; when it cannot be written,
    // the old one stays (and the writer fails).
    bool Rewrite();
    enum class Wait { kNo, kYes };
    // Ends a move of a file written anew over the old one once it has ended
    // (or, with Wait::kYes, waits for it): the old file goes, or, when the
    // move failed, the old file goes on and the new one goes (the writer
    // fails, false).
    bool EndMove(Wait wait);
    bool MuxPacket(int stream, const uint8_t* data, size_t size, int64_t dts, int64_t duration,
                   bool key);
    void Release();

    const Container container_;
    std::unique_ptr<State> state_;
};

}  // namespace record
