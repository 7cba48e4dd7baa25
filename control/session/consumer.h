// The interface through which a control subscribes to a device session
// (CDeviceObj): the session hands it frames and reading notices, and reaches
// its window with WM_SESSION_EVENT messages.
//
// Threading: every operation is called by the session on the thread where the
// data arrives (a preview connection's receive thread, a replay reader
// thread, the replay connection's receive thread), while the session's
// consumer lock is held. A consumer therefore returns promptly, posts rather
// than sends to window threads, and never calls session operations that stop
// streams or readers (StopPreview, CloseAll, StopFile, StopTalk) from inside
// these calls: such operations wait for the very threads that call consumers.
// Frames are valid only during the call.
#pragma once

#include <cstdint>

#include "platform/ui/types.h"

class CConsumer {
public:
    // OnReadEnd values: which reading ended.
    static constexpr int kReadEndPlayback = 0;
    static constexpr int kReadEndDownload = 1;

    virtual ~CConsumer() = default;

    // The window that receives the session's posts and sends; kNoWindow
    // receives nothing.
    virtual platform::ui::WindowHandle ConsumerWindow() const { return platform::ui::kNoWindow; }

    // Every preview frame of the session (a DeviceFrameHeader and its
    // payload); channel_count is byte 172 of the device record, extra 0.
    virtual int OnStreamData(int /*channel*/, int /*stream*/, const uint8_t* /*frame*/,
                             int /*length*/, int /*channel_count*/, int /*extra*/) {
        return 0;
    }
    // Every replay frame, to the first consumer only. kind 1 for frames read
    // by the playback reader; pushed frames carry the connection's kind. -63
    // asks for the same frame again later (the player's queue is full).
    virtual int OnReplayData(int /*kind*/, const uint8_t* /*frame*/, int /*length*/,
                             int /*percentage*/) {
        return 0;
    }
    // Every downloaded frame, to every consumer.
    virtual int OnDownloadData(int /*kind*/, const uint8_t* /*frame*/, int /*length*/,
                               int /*percentage*/) {
        return 0;
    }
    virtual int OnRecordFile(const void* /*record*/) { return 0; }
    virtual int OnRecordSegment(const void* /*record*/) { return 0; }
    // A playback (kReadEndPlayback) or a download (kReadEndDownload) reading
    // ended, to every consumer. A consumer may start the next download here.
    virtual int OnReadEnd(int /*which*/) { return 0; }
    virtual int OnReserved(int /*value*/) { return 0; }
    virtual int OnNotify(int /*value*/) { return 0; }
};
