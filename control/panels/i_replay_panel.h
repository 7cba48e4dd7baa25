// IReplayPanel: what the replay panel's pages ask of it (the control bar's
// buttons, the time line's double click and download command). The panel
// (CPanelReplay) implements it; the pages hold this, never the panel, as the
// video window holds its CVideoPanel.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "platform/ui/types.h"
#include "player/api/olvplayerdll.h"

class IReplayPanel {
public:
    virtual ~IReplayPanel() = default;

    // The panel's window, which takes WM_BUFFER_EMPTY.
    virtual platform::ui::WindowHandle PanelWindow() const = 0;
    // The port of the panel's video window; null while it has none.
    virtual PlayerPort* VideoPort() const = 0;

    // The control bar: Play resumes a pause, else plays the record bar's range.
    virtual void PlayFromBar() = 0;
    virtual int32_t Pause(bool pause) = 0;
    virtual void StopFromBar() = 0;

    // The time line: plays the device's recordings from begin to end
    // (epoch seconds), stops that playback, and downloads spans.
    virtual int32_t PlayRange(uint32_t begin, uint32_t end) = 0;
    virtual int32_t StopRemote() = 0;
    virtual bool downloading() const = 0;
    virtual int32_t AddDownload(uint32_t begin, uint32_t end) = 0;
    virtual int32_t StartNextDownload() = 0;
};
