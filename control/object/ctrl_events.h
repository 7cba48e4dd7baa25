// CtrlEvents: what the control window does with the messages of its device
// session: status texts in the live panel's status bar, record answers for
// the replay panel, and the scripting events, fired to the control's event
// sinks. A failure of a sink is logged and dropped.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "netsdk/olvnetsdk.h"
#include "platform/com/event_source.h"

class CtrlConnection;
class IControlHost;
class LiveMode;
class ReplayMode;

class CtrlEvents {
public:
    CtrlEvents(platform::com::EventSource& sinks, IControlHost& host, CtrlConnection& connection,
               LiveMode& live, ReplayMode& replay);

    // WM_SESSION_EVENT: wParam the code, lParam its value or record.
    void OnSessionEvent(uintptr_t code, intptr_t value);
    // WM_OSD_CHANGED: lParam the parcel of the session's OSD text.
    void OnOsdChanged(intptr_t parcel);
    // WM_WINDOW_MINIMIZE.
    void OnWindowMinimize();

private:
    void OnUpgradeEvent(const NetUpgradeEvent& record);
    void ShowStatusText(bool login, intptr_t status);
    void Fire(platform::com::DispId id, std::initializer_list<platform::com::Variant> args);

    platform::com::EventSource& sinks_;
    IControlHost& host_;
    CtrlConnection& connection_;
    LiveMode& live_;
    ReplayMode& replay_;
};
