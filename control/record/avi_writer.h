// The writing side of an AVI recording, owned by the recorder's writer
// thread: the current file, its streams and positions, and the splitting
// into numbered files. Each file starts at a video key frame (earlier frames,
// audio included, are dropped). The video stream carries the frames
// unchanged under the handler "H264", "JPEG" or "H265" at the header's frame
// rate; the audio stream A-law (tag 6), mu-law (7), PCM (1) or AAC (0xFF,
// ADTS headers stripped, its AudioSpecificConfig in the format). A change of
// picture format or of audio format writes the rest into the next file, named
// with "-0", "-1", ... before ".avi".
//
// Not thread-safe: used by one thread.
#pragma once

#include <cstdint>
#include <string>

#include "control/record/media_file_writer.h"
#include "control/record/record_queue.h"

namespace record {

class AviWriter {
public:
    AviWriter() = default;
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Closes the current file and creates the file of that name. False when
    // it cannot be created.
    bool Open(const std::u16string& file_name);
    // Writes one frame; false when the recording cannot go on (a file that
    // cannot be created or written, a video codec AVI cannot carry).
    bool Write(const RecordFrame& frame);
    // Drops frames until the next video key frame.
    void WaitForKeyFrame() { wait_for_key_ = true; }
    // False when the file's last data or index could not be written.
    bool Close();

private:
    bool WriteVideo(const RecordFrame& frame);
    bool WriteAudio(const RecordFrame& frame);
    bool WriteFrame(const RecordFrame& frame);
    bool WriteAudioData(const RecordFrame& frame);
    bool OpenNextSplit();
    bool OpenFile(const std::string& path);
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
