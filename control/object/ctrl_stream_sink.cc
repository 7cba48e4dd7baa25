/*
 * Sorts what a session delivers: preview frames pass a stream test, then a channel and length
 * test, after which metadata goes to whichever play mode is current at that moment and the rest to
 * the live view. Replay and download data go to the replay panel without that filter.
 */
#include "control/object/ctrl_stream_sink.h"

#include "control/object/ctrl_connection.h"
#include "control/object/live_mode.h"
#include "control/object/replay_panel_slot.h"
#include "netsdk/wire/frame_header.h"

CtrlStreamSink::CtrlStreamSink(const CtrlConnection& connection, LiveMode& live,
                               ReplayPanelSlot& replay, const std::atomic<IPlayMode*>& mode)
    : connection_(connection), live_(live), replay_(replay), mode_(mode) {}

int CtrlStreamSink::OnStreamData(int channel, int stream, const uint8_t* frame, int length,
                                 int extra) {
    if (stream != connection_.stream()) {
        return 1;
    }
    // The null and length tests must come before Decode, which reads the header from the frame.
    if (channel != connection_.channel() || !frame || length < int(device_frame::kHeaderSize)) {
        return 2;
    }
    if (!device_frame::IsMetadata(device_frame::Decode(frame))) {
        live_.FeedFrame(channel, stream, frame, length, extra);
        return 0;
    }
    return mode_.load()->OnMotionFrame(frame, length);
}

int CtrlStreamSink::OnReplayData(int kind, const uint8_t* frame, int length, int percentage) {
    return kind == 1 ? replay_.OnFrame(frame, length, percentage) : -1;
}

int CtrlStreamSink::OnDownloadData(const uint8_t* frame, int length) {
    if (!frame || length == 0) {
        return -1;
    }
    replay_.WriteDownloadFrame(frame, length);
    return 0;
}

void CtrlStreamSink::OnReadEnd(int which) {
    replay_.ReadEnded(which);
}
