// CtrlStreamSink: the control's consumer slots. The stream sink filters the
// session's preview frames down to the control's channel and stream, hands
// media frames to the live view (panel and recording) and motion metadata to
// the current mode; replay and download frames and the ends of readings go
// to the replay panel.
//
// Threading: the session's network and reader threads, under its consumer
// lock (see CConsumer).
#pragma once

#include <atomic>
#include <cstdint>

class CtrlConnection;
class IPlayMode;
class LiveMode;
class ReplayPanelSlot;

class CtrlStreamSink {
public:
    // mode: the control's current mode.
    CtrlStreamSink(const CtrlConnection& connection, LiveMode& live, ReplayPanelSlot& replay,
                   const std::atomic<IPlayMode*>& mode);

    // 0 when taken; 1 for another stream, 2 for another channel or no frame,
    // 3 for metadata the mode refuses.
    int OnStreamData(int channel, int stream, const uint8_t* frame, int length, int extra);
    // The replay panel's answer (-63: offer it again); -1 for another kind or without panel.
    int OnReplayData(int kind, const uint8_t* frame, int length, int percentage);
    // -1 without a frame; 0.
    int OnDownloadData(const uint8_t* frame, int length);
    void OnReadEnd(int which);

private:
    const CtrlConnection& connection_;
    LiveMode& live_;
    ReplayPanelSlot& replay_;
    const std::atomic<IPlayMode*>& mode_;
};
