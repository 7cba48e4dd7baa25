// ILocalRecorder: what the control's local recording of its live stream
// does with a recorder, whichever file format it writes (CMp4Recorder,
// CAviRecorder).
//
// Thread-safe: InputFrame runs on the thread that delivers the frames, the
// other operations on any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "netsdk/olvnetsdk.h"

class ILocalRecorder {
public:
    virtual ~ILocalRecorder() = default;

    // The name the recorder's files are made from; takes effect at the next Start.
    virtual void SetFileName(std::u16string_view name) = 0;
    // False when the recording could not be started.
    virtual bool Start() = 0;
    // Ends the recording: closes what is being written, or leaves that to
    // the recording's writer where the file system does not answer within a
    // short bound. True.
    virtual bool Stop() = 0;
    // False once stopped, also after a failure ended the recording.
    virtual bool IsRunning() const = 0;
    // One device frame (length payload bytes); ignored while stopped.
    virtual int InputFrame(const DeviceFrameHeader& header, const uint8_t* payload,
                           uint32_t length) = 0;
};
