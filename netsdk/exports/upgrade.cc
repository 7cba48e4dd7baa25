// Exports of the firmware upgrade of a session.
#include "netsdk/exports/export_guard.h"
#include "netsdk/olvnetsdk.h"
#include "netsdk/session/logon_obj.h"
#include "netsdk/session/net_app.h"
#include "netsdk/session/ref_holder.h"

using NETSDK::CLogonObj;
using NETSDK::CRef;
using NETSDK::GuardExport;

namespace {

// Turns a handle into a counted reference, empty when the handle is not a live session. Each
// export holds it until its body returns, so a logout on another thread cannot free the session in
// the middle of the call.
CRef<CLogonObj> Acquire(OLVNET_HANDLE session) {
    return CRef<CLogonObj>(NETSDK::CNetApp::Instance().AcquireLogon(session));
}

}  // namespace

OLVNET_API int OLVNET_Update(OLVNET_HANDLE session, const char* image_path, void* user_value) {
    return GuardExport(NETERR_EXCEPTION, [&]() -> int {
        CRef<CLogonObj> logon = Acquire(session);
        // The order matters: image_path is tested for null before its first character is read. An
        // empty path is refused here, before any upgrade starts.
        if (!logon || !image_path || !*image_path) {
            return NETERR_INVALID_ARG;
        }
        return logon->Upgrade().StartFromFile(image_path, user_value);
    });
}

OLVNET_API int OLVNET_UpdateMemory(OLVNET_HANDLE session, const uint8_t* image, int32_t length,
                                   void* user_value) {
    return GuardExport(NETERR_EXCEPTION, [&]() -> int {
        CRef<CLogonObj> logon = Acquire(session);
        if (!logon || !image || length == 0) {
            return NETERR_INVALID_ARG;
        }
        return logon->Upgrade().StartFromMemory(image, length, user_value);
    });
}

OLVNET_API int OLVNET_IngoreUpdateReboot(OLVNET_HANDLE session) {
    return GuardExport(NETERR_EXCEPTION, [&] {
        CRef<CLogonObj> logon = Acquire(session);
        // Both arms of the conditional merge into one type, so this lambda needs no explicit
        // return type.
        return logon ? logon->IgnoreUpgradeReboot() : NETERR_INVALID_ARG;
    });
}
