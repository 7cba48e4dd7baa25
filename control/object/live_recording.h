// LiveRecording: the control's local recording of its live stream. Start
// names a file after the device and the time in the recording folder, a name
// the process gives no other recording, without asking the file system (the
// recording's writer makes the folder where it is missing, and goes to the
// next free number where a file has the name), and starts the recorder of the
// configured format (MP4 with the session's parameter sets, or AVI); the
// stream sink hands it the preview's frames while it records. A block a session marks with a
// positive extra value goes to the .dat writer instead, time-stamped now (no session of this system
// marks any).
//
// Stop, and a Start that stops a recording in progress, waits for the
// recording's writer at most QueuedRecorder::kStopWaitMs and leaves it to
// finish alone after that; the recording's name stays taken until the writer
// has finished with its files.
//
// Thread-safe: Start and Stop on the caller's thread, serialised; RecordFrame
// on the session's network thread.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "control/record/avi_recorder.h"
#include "control/record/mp4_recorder.h"
#include "control/record/va_writer.h"

class CDeviceObj;

class LiveRecording {
public:
    LiveRecording() = default;
    ~LiveRecording();
    LiveRecording(const LiveRecording&) = delete;
    LiveRecording& operator=(const LiveRecording&) = delete;

    // Stops a recording in progress and starts one from the media information
    // of the session's (channel, stream); answers the file name, or nothing
    // when the recorder could not start (it says why).
    std::optional<std::string> Start(CDeviceObj& session, const std::string& address,
                                     int32_t channel, int32_t stream);
    void Stop();
    // A frame block of the preview: recorded while recording.
    void RecordFrame(const uint8_t* frame, int length, int extra);

private:
    void StopRecorders();
    void StartMp4(CDeviceObj& session, int32_t channel, int32_t stream);

    std::mutex lock_;  // Start's and Stop's sequences
    std::atomic<bool> recording_{false};
    std::string name_;  // of the recording running
    CAviRecorder avi_recorder_;
    CVAWriter dat_writer_;
    CMp4Recorder mp4_recorder_;
    // The recorder of the recording's format; the frames go there.
    std::atomic<record::QueuedRecorder*> recorder_{&avi_recorder_};
};
