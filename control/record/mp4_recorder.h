// Records device frames (DeviceFrameHeader and payload) into MP4 files.
// A file opens at a video key frame, named after the file name with "-0",
// "-1", ... before ".mp4"; its video track is made from the parameter sets
// the key frame carries (or those given by SetMediaInfo), its audio track
// (A-law, mu-law or AAC) from the first audio frame that follows. A change
// of picture format, of the parameter sets at a key frame, or of audio
// format closes the file; the next key frame opens the next number. Each
// frame becomes one sample (its NAL units without the parameter sets), timed
// at 90 kHz by the frames' millisecond time stamps; AAC samples are stored
// without their ADTS headers. The sound starts where the picture stood when
// it came, by its time stamp, so that a sound that begins late in a file
// plays with its pictures.
//
// The files stay readable when the process dies: all but the last second or
// so of a recording plays (see RecoverableMp4); a closed file is a plain MP4.
//
// A failure to create or write a file ends the recording (IsRunning turns
// false); a key frame the video track cannot be made from is skipped and the
// next one tried.
//
// Thread-safe: InputFrame runs on the thread that delivers the frames, the
// other operations on the caller's; one lock serialises them, so Stop never
// closes a file while a frame is being written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "control/record/local_recorder.h"
#include "control/record/media_file_writer.h"
#include "netsdk/olvnetsdk.h"

class CMp4Recorder final : public ILocalRecorder {
public:
    CMp4Recorder();
    ~CMp4Recorder() override;
    CMp4Recorder(const CMp4Recorder&) = delete;
    CMp4Recorder& operator=(const CMp4Recorder&) = delete;

    // Picture size, frame rate and parameter sets known before the stream
    // (from the device's media information). The key frame that opens a file
    // gives the size and the rate, and its own parameter sets replace these.
    void SetMediaInfo(int width, int height, int frame_rate, const uint8_t* sps, size_t sps_length,
                      const uint8_t* pps, size_t pps_length);
    // The base of every numbered file; disarms the recorder until Start.
    void SetFileName(std::u16string_view name) override;
    // When stopped: numbering from 0, armed. True.
    bool Start() override;
    // Closes the current file. True.
    bool Stop() override;
    bool IsRunning() const override;

    // 0 when the frame was taken or ignored; -1 when the video or audio path
    // failed, -2 when a file could not be created; -4 / -5 when an A-law /
    // another audio track could not be made. payload holds length bytes.
    int InputFrame(const DeviceFrameHeader& header, const uint8_t* payload,
                   uint32_t length) override;

private:
    int InputVideo(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length);
    int InputAudio(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length);
    int OpenFile(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length);
    bool TakeParameterSets(const DeviceFrameHeader& header, const uint8_t* payload,
                           uint32_t length);
    bool ParameterSetsChanged(const DeviceFrameHeader& header, const uint8_t* payload,
                              uint32_t length) const;
    int AddVideoTrack(const DeviceFrameHeader& header);
    int AddAudioTrack(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length);
    int WriteVideoSample(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length);
    int WriteAudioSample(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length);
    // Where the first sound block of the file goes, in the audio clock.
    int64_t AudioStartOf(const DeviceFrameHeader& header) const;
    int64_t AacStep(const DeviceFrameHeader& header) const;
    // Each answers the samples written, -1 on a write failure.
    int64_t WriteAacFrames(const uint8_t* payload, uint32_t length, int64_t dts);
    int64_t WriteG711(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length,
                      int64_t dts);
    bool BuildSample(const DeviceFrameHeader& header, const uint8_t* payload, uint32_t length,
                     const uint8_t** data, size_t* size);
    void CloseFile();
    // Ends the recording after a file could not be created or written.
    int Fail(const char* text, int result);

    mutable std::mutex lock_;
    bool stopped_ = true;
    bool armed_ = false;
    DeviceFrameHeader saved_video_{};
    DeviceFrameHeader saved_audio_{};
    int split_counter_ = 0;
    std::u16string file_name_;
    record::MediaFileWriter file_{record::Container::kMp4};
    int width_ = 0;
    int height_ = 0;
    // Video, sequence and picture parameter sets (the first only for H.265).
    std::array<std::vector<uint8_t>, 3> parameter_sets_;
    int video_track_ = -1;
    int audio_track_ = -1;
    bool audio_pending_ = false;
    // Timing of the previous samples: the device's milliseconds, the file's dts.
    bool video_started_ = false;
    uint32_t last_video_ms_ = 0;
    int64_t last_video_dts_ = 0;
    bool audio_started_ = false;
    uint32_t last_audio_ms_ = 0;
    int64_t last_audio_dts_ = 0;
    int64_t last_audio_samples_ = 0;  // samples the previous audio frame held
    int audio_rate_ = 0;
    std::vector<uint8_t> sample_;  // a frame's units without its parameter sets
};
