// Where the replay panel (CPanelReplay) plugs into the control: made hidden
// with the control window, shown for play type 64, moved with the window,
// told the session key and the language, handed the record answers, the
// replay and download frames and the end of a playback, destroyed with the
// window. Until the replay panel is part of the control the slot stays empty:
// exists() is false and every call does nothing (frame calls answer -1).
//
// Threading: as the panel's: the window thread makes, shows, moves and
// destroys it; OnFrame, WriteDownloadFrame and ReadEnded come on the
// session's reader threads while the control is a consumer of the session.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "netsdk/olvnetsdk.h"
#include "platform/display/geometry.h"
#include "platform/ui/types.h"

class ReplayPanelSlot {
public:
    ReplayPanelSlot();
    ~ReplayPanelSlot();
    ReplayPanelSlot(const ReplayPanelSlot&) = delete;
    ReplayPanelSlot& operator=(const ReplayPanelSlot&) = delete;

    bool exists() const;
    // Makes the panel, hidden, in the control window (nothing when it exists).
    void Create(platform::ui::WindowHandle control_window, int32_t language);
    void Destroy();
    void Show(bool show);
    void Move(const platform::Rect& rect);
    void SetDeviceKey(const std::string& key);
    void SetLanguage(int32_t language);
    void AddRecordFile(const NetRecordFileEvent* record);

    // Reader threads: a playback frame (the panel's answer, -63 to be
    // offered again; -1 without a panel), a downloaded frame, the end of a
    // playback.
    int32_t OnFrame(const uint8_t* frame, int32_t length, int32_t percentage);
    void WriteDownloadFrame(const uint8_t* frame, int32_t length);
    void PlaybackEnded();

private:
    struct Panel;
    std::unique_ptr<Panel> panel_;       // the window thread's
    std::atomic<Panel*> view_{nullptr};  // what reader threads use
};
