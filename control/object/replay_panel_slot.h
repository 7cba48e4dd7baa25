// Where the replay panel (CPanelReplay) plugs into the control: made hidden
// with the control window, shown for play type 64, moved with the window,
// told the session key and the language, handed the record answers, the
// replay and download frames and the ends of readings, destroyed with the
// window.
//
// Threading: the window thread makes, shows, moves, uses (panel()) and
// destroys it. OnFrame, WriteDownloadFrame and ReadEnded come on the
// session's reader threads, under the session's consumer lock, while the
// control is a consumer of the session: the control leaves every session it
// subscribed to before it destroys the panel, so no reader is inside the
// panel when it goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "netsdk/olvnetsdk.h"
#include "platform/display/geometry.h"
#include "platform/ui/types.h"

class CPanelReplay;

class ReplayPanelSlot {
public:
    ReplayPanelSlot();
    ~ReplayPanelSlot();
    ReplayPanelSlot(const ReplayPanelSlot&) = delete;
    ReplayPanelSlot& operator=(const ReplayPanelSlot&) = delete;

    bool exists() const { return panel_ != nullptr; }
    // The panel (window thread); null before Create and after Destroy.
    CPanelReplay* panel() const { return panel_.get(); }
    // Makes the panel, hidden, in the control window (nothing when it exists).
    void Create(platform::ui::WindowHandle control_window, int32_t language);
    void Destroy();
    void Show(bool show);
    void Move(const platform::Rect& rect);
    void SetDeviceKey(const std::string& key);
    void SetLanguage(int32_t language);
    void AddRecordFile(const NetRecordFileEvent* record);
    // A segment answer of a time-segment search: recordings of type 1 are
    // the time line's records, others are marked as other recordings; the
    // flagged last one is a segment too and then resets the view.
    void AddRecordSegment(const NetRecordSegmentEvent* record);

    // Reader threads: a playback frame (the panel's answer, -63 to be
    // offered again; -1 without a panel), a downloaded frame, the end of a
    // playback or a download (CConsumer::kReadEnd*).
    int32_t OnFrame(const uint8_t* frame, int32_t length, int32_t percentage);
    void WriteDownloadFrame(const uint8_t* frame, int32_t length);
    void ReadEnded(int which);

private:
    std::unique_ptr<CPanelReplay> panel_;       // the window thread's
    std::atomic<CPanelReplay*> view_{nullptr};  // what reader threads use
};
