// ReplayMode: the control's replay, its mode for play type 64. It owns the
// replay panel (through its slot: made hidden with the control window, or
// when the mode is first chosen) and answers the replay members of the
// scripting interface: the source type, the searches of the device's
// recordings (files, which then play by themselves, and time segments, which
// only fill the time line) and local .dat playback.
//
// Threading: the panel is used on the control window's thread; the searches
// run on the caller's thread, and their answers reach the window as
// WM_SESSION_EVENT 19 and 26. The slot's frame operations come on the
// session's reader threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "control/object/play_mode.h"
#include "control/object/replay_panel_slot.h"

class CPanelReplay;
class CtrlConnection;

class ReplayMode final : public IPlayMode {
public:
    ReplayMode(IControlHost& host, CtrlConnection& connection);

    ReplayPanelSlot& panel() { return panel_; }
    // Window thread: shows or hides the panel; shown, it is made first when
    // missing, over the control window's client area, with the session key.
    void ShowPanel(bool show, const std::string& key);

    // IPlayMode.
    int32_t SetRecPlayType(int32_t type) override;
    int32_t SearchRecordFile(const ReplaySearch& search) override;
    int32_t RemoteRecordPlay(const ReplaySearch& search) override;
    int32_t LocalRecordPlay(std::u16string_view path) override;

private:
    // The replay panel on the window's thread; false when there is none.
    bool WithReplayPanel(const std::function<void(CPanelReplay&)>& task);

    IControlHost& host_;
    CtrlConnection& connection_;
    ReplayPanelSlot panel_;
};
