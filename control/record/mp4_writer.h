// The writing side of an MP4 recording, owned by the recorder's writer
// thread: device frames (DeviceFrameHeader and payload) into MP4 files. A
// file opens at a video key frame, named after the recording's name with
// "-0", "-1", ... before ".mp4" (a number that is taken goes to the next);
// its video track is made from the parameter sets the key frame carries (or
// those given by SetMediaInfo), its audio track (A-law, mu-law or AAC) from
// the first audio frame that follows. A change of picture format, of the
// parameter sets at a key frame, or of audio format closes the file; the next
// key frame opens the next number. So does a key frame whose group of
// pictures might take the file past the largest size it may reach (FAT32's
// 4 GiB), and a write refused for the file's size (EFBIG): that file ends on
// its last whole fragment. Each frame becomes one sample (its NAL units
// without the parameter sets), timed at 90 kHz by the frames' millisecond
// time stamps; AAC samples are stored without their ADTS headers. The sound
// starts where the picture stood when it came, by its time stamp, so that a
// sound that begins late in a file plays with its pictures.
//
// The files stay readable when the process dies: all but the last second or
// so of a recording plays (see RecoverableMp4); a closed file is a plain MP4.
//
// A failure to create or write a file ends the recording ("ERROR:Open file
// failed.", "ERROR:Write file failed."); a key frame the video track cannot
// be made from is skipped and the next one tried.
//
// Not thread-safe: used by the recorder's writer thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "control/record/media_file_writer.h"
#include "control/record/queued_recorder.h"
#include "control/record/record_queue.h"
#include "netsdk/olvnetsdk.h"

namespace record {

// Picture size and parameter sets known before the stream (from the device's
// media information).
struct Mp4MediaInfo {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
};

class Mp4Writer final : public FrameWriter {
public:
    // The key frame that opens a file gives the size and the rate, and its
    // own parameter sets replace those of info.
    explicit Mp4Writer(const Mp4MediaInfo& info);
    ~Mp4Writer() override;
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // The base of every numbered file, numbered from 0; closes the current file.
    bool Begin(const std::u16string& name) override;
    bool Write(const RecordFrame& frame) override;
    // Closes the current file.
    bool End() override;
    size_t HeldBytes() const override;

private:
    bool WriteVideo(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length);
    bool WriteAudio(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length);
    bool OpenFile(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length);
    bool TakeParameterSets(const DeviceFrameHeader& header, const uint8_t* payload,
                           uint32_t length);
    bool ParameterSetsChanged(const DeviceFrameHeader& header, const uint8_t* payload,
                              uint32_t length) const;
    int AddVideoTrack(const DeviceFrameHeader& header);
    // Where the file's audio stands after an audio frame: its track made (or
    // none for a codec it cannot carry), to be tried again with the next
    // frame, or the recording ended.
    enum class AudioTrack { kSettled, kNotYet, kEnded };
    AudioTrack AddAudioTrack(const DeviceFrameHeader& header, const uint8_t* payload,
                             uint32_t length);
    bool WriteVideoSample(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length);
    bool WriteAudioSample(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length);
    // Where the first sound block of the file goes, in the audio clock.
    int64_t AudioStartOf(const DeviceFrameHeader& header) const;
    int64_t AacStep(const DeviceFrameHeader& header) const;
    // Each answers the samples written, -1 on a write failure.
    int64_t WriteAacFrames(const uint8_t* payload, uint32_t length, int64_t dts);
    int64_t WriteG711(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length,
                      int64_t dts);
    // The frame's sample (its units but those left out) at data; copy holds
    // it where it is not a stretch of the payload. False when it is empty.
    bool BuildSample(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length,
                     std::vector<uint8_t>* copy, const uint8_t** data, size_t* size);
    // False when the file's last data could not be written (the recording ends).
    bool CloseFile();
    // A write failed: the recording ends, unless the file may grow no more
    // and the next number can go on from the next key frame.
    bool WriteFailed(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length);
    // Ends the recording after a file could not be created or written. False.
    bool Fail(const char* text);

    DeviceFrameHeader saved_video_{};
    DeviceFrameHeader saved_audio_{};
    int split_counter_ = 0;
    std::u16string file_name_;
    MediaFileWriter file_{Container::kMp4};
    int width_ = 0;
    int height_ = 0;
    // Video, sequence and picture parameter sets (the first only for H.265).
    std::array<std::vector<uint8_t>, 3> parameter_sets_;
    int video_track_ = -1;
    int audio_track_ = -1;
    bool audio_pending_ = true;
    // Timing of the previous samples: the device's milliseconds, the file's dts.
    bool video_started_ = false;
    uint32_t last_video_ms_ = 0;
    int64_t last_video_dts_ = 0;
    bool audio_started_ = false;
    uint32_t last_audio_ms_ = 0;
    int64_t last_audio_dts_ = 0;
    int64_t last_audio_samples_ = 0;  // samples the previous audio frame held
    int audio_rate_ = 0;
};

}  // namespace record
