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
// over it): the file on the disk never holds less than before. Once settled
// no stream can be added.
//
// A file is created only where no file of its name is (FileOutput), and
// takes its name only once its head and its first pictures are written whole
// (an MP4 file's first fragment, an AVI file's packets held until its header
// came): until then it has no name, or a hidden one, so that a recording
// killed before leaves no file under the name. Once a file has its name, its
// folder is swept of the stale copies killed writers left there, once a
// process (copy_sweeper.h), but not while a recording writes there.
//
// MP4 files are written by libavformat's "mp4" muxer, except when a stream is
// G.711, which that muxer refuses: those files are written by its "mov"
// muxer with the brand "isom" ("alaw" and "ulaw" sample entries). H.264 and
// H.265 are given as Annex B (start codes, parameter sets as extradata) and
// stored as length-prefixed samples under "avc1"/"avcC" and "hvc1"/"hvcC".
// An MP4 file is written so that it stays readable when the process dies
// (RecoverableMp4); once closed it is a plain MP4. An AVI file ends on its
// last whole packet where the disk refuses a write or a sync (WholeAvi).
//
// Not thread-safe: one owner at a time. Every call may wait on the file
// system: the recorders call it on a thread of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "control/record/stream_spec.h"

namespace record {

// The name a file goes to where the one before is taken; nothing when there
// is no other.
using NextName = std::function<std::optional<std::u16string>()>;

class MediaFileWriter {
public:
    static constexpr int64_t kHoldMs = 2000;
    static constexpr size_t kHoldBytes = 16 << 20;

    explicit MediaFileWriter(Container container);
    ~MediaFileWriter();
    MediaFileWriter(const MediaFileWriter&) = delete;
    MediaFileWriter& operator=(const MediaFileWriter&) = delete;

    // Creates the file that is to take the name path (in UTF-8); false when
    // it cannot be created. It finds path taken only when it takes its name,
    // and fails then.
    bool Open(const std::string& path);
    // Opens the file that is to take the name, or where that is taken the
    // first free one of the names next gives, calling next when it takes its
    // name; false when it cannot be created. It fails then where next gives
    // no more.
    bool OpenFirstFree(const std::u16string& name, const NextName& next);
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
    // or writing failed first) holds no media and is removed. A file whose
    // writing failed keeps what it holds whole and still gets its index where
    // that fits (RecoverableMp4, WholeAvi). False when writing failed at any
    // point.
    bool Close();
    // At a video key frame: whether the group of pictures it starts, with the
    // file's index, might take the file past the largest size it may reach
    // (FileOutput::limit); the writers then go on in their next file from
    // this key frame. Never before the file holds a picture.
    bool NearItsLimit() const;
    bool HasFailed() const;
    // The bytes of packets it keeps after writing them: those held until the
    // streams settle, and an MP4 file's fragment in the making.
    size_t HeldBytes() const;
    // The errno of the failure (EFBIG where the file may grow no more,
    // ENOSPC where the disk is full), also once closed; 0 while none.
    int Error() const;

private:
    struct State;

    bool WriteHeader();
    // Gives the file created for s.path that name, or the first free one of
    // those next gives.
    bool NameFile();
    // Keeps a copy of the packet; true when the hold ends with it.
    bool HoldPacket(int stream, const uint8_t* data, size_t size, int64_t dts, int64_t duration,
                    bool key);
    // The streams are final: the header if still due, the held copies dropped.
    bool Settle();
    // The MP4 file written anew with every stream declared, beside the old
    // one, which it replaces once moved over it; when it cannot be written,
    // the old one stays (and the writer fails).
    bool Rewrite();
    // The bytes the packet takes in the file, and in its group of pictures.
    void Count(int stream, size_t size, bool key);
    bool MuxPacket(int stream, const uint8_t* data, size_t size, int64_t dts, int64_t duration,
                   bool key);
    // Keeps the first failure's error; false.
    bool Fail(int error);
    void Release();

    const Container container_;
    std::unique_ptr<State> state_;
};

}  // namespace record
