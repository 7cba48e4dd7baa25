// The writing side of an AVI recording, owned by the recorder's writer
// thread: the current file, its streams and positions, and the splitting
// into numbered files. Each file starts at a video key frame (earlier frames,
// audio included, are dropped). The video stream carries the frames
// unchanged under the handler "H264", "JPEG" or "H265" at the header's frame
// rate; the audio stream A-law (tag 6), mu-law (7), PCM (1) or AAC (0xFF,
// ADTS headers stripped, its AudioSpecificConfig in the format). A change of
// picture format or of audio format writes the rest into the next file, named
// with "-0", "-1", ... before ".avi"; so does a key frame whose group of
// pictures might take the file past the largest size it may reach (FAT32's
// 4 GiB), and a write the file system refuses for the file's size (EFBIG):
// the file then ends on its last whole packet, with its index where that
// fits, and the next takes the next key frame. Any other write or sync that
// fails (a full disk) ends the recording, its file ending the same way
// (WholeAvi). A name that is taken goes to the next number.
//
// Not thread-safe: used by the recorder's writer thread.
#pragma once

#include <cstdint>
#include <string>

#include "control/record/media_file_writer.h"
#include "control/record/queued_recorder.h"
#include "control/record/record_queue.h"

namespace record {

class AviWriter final : public FrameWriter {
public:
    AviWriter() = default;
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Closes the current file and creates the file of that name, or the
    // next numbered one where that is taken. False when it cannot be created.
    bool Begin(const std::u16string& file_name) override;
    // Writes one frame; false when the recording cannot go on (a file that
    // cannot be created or written, a video codec AVI cannot carry).
    bool Write(const RecordFrame& frame) override;
    // False when the file's last data or index could not be written.
    bool End() override;
    size_t HeldBytes() const override { return file_.HeldBytes(); }

private:
    bool WriteVideo(const RecordFrame& frame);
    bool WriteAudio(const RecordFrame& frame);
    bool WriteFrame(const RecordFrame& frame);
    // The frame refused for the file's size: the next file from the next key frame.
    bool GoOnAfterTooLarge(const RecordFrame& frame);
    bool WriteAudioData(const RecordFrame& frame);
    // Closes the file and opens the next number.
    bool OpenNextSplit();
    bool OpenNext();
    // Creates the file of the name, or of the next free number.
    bool OpenFile(const std::u16string& name);
    bool CreateVideoStream(const DeviceFrameHeader& header);
    // -1 when the audio codec cannot be carried (its frames are dropped).
    int CreateAudioStream(const RecordFrame& frame);

    std::u16string file_name_;
    int split_counter_ = 0;
    MediaFileWriter file_{Container::kAvi};
    int video_stream_ = -1;
    int audio_stream_ = -1;
    bool audio_refused_ = false;  // this file's audio codec cannot be carried
    int64_t video_index_ = 0;
    int64_t audio_position_ = 0;  // in samples
    bool wait_for_key_ = true;
    bool first_video_ = true;
    bool first_audio_ = true;
    DeviceFrameHeader saved_video_{};
    DeviceFrameHeader saved_audio_{};
};

}  // namespace record
