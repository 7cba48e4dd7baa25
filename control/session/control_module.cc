/*
 * Brings the control's process-wide parts up and takes them down. The app object starts first, so
 * a failure there leaves no callback, run parameter or scroll-bar hook behind.
 */
#include "control/session/control_module.h"

#include "control/base/olv_player_app.h"
#include "control/session/event_routing.h"
#include "control/session/session_registry.h"
#include "control/skin/skin_scroll_bar.h"
#include "netsdk/olvnetsdk.h"

namespace {

constexpr int kConnectTimeoutMs = -1;  // blocking connect
constexpr int kReplyWaitMs = 10000;
constexpr int kReportConnected = 1;

}  // namespace

bool LoadControlModule(const std::string& module_folder) {
    if (!COlvPlayerV4App::Instance().InitInstance(module_folder)) {
        return false;
    }
    OLVNET_SetEventCallback(&SessionEventCallback);
    OLVNET_SetRunParam(kConnectTimeoutMs, kReplyWaitMs, kReportConnected);
    InstallSkinScrollBarHooks();
    return true;
}

void UnloadControlModule() {
    // New events stop before the sessions that they would be routed to are removed.
    OLVNET_SetEventCallback(nullptr);
    CSessionRegistry::Instance().ClearSessions();
    RemoveSkinScrollBarHooks();
    COlvPlayerV4App::Instance().ExitInstance();
}
