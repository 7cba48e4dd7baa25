// Exports of login sessions. Handles are checked against the live sessions,
// so a stale or foreign handle is refused instead of used.
#include <cstring>
#include <new>

#include "netsdk/exports/export_guard.h"
#include "netsdk/olvnetsdk.h"
#include "netsdk/session/logon_obj.h"
#include "netsdk/session/net_app.h"
#include "netsdk/session/ref_holder.h"

using NETSDK::CLogonObj;
using NETSDK::CNetApp;
using NETSDK::CRef;
using NETSDK::GuardExport;

namespace {

// What a failed first login leaves behind: nothing with kOnce, a listed session that goes on
// retrying with kKeep.
enum class LoginKind { kOnce, kKeep };

// Common body of the three login exports. The object is listed with CNetApp only after SetupLogin
// has returned, and its creation reference goes with it.
int Login(const char* host, int32_t port, const char* user, const char* password, uint32_t option,
          void* user_value, OLVNET_HANDLE* session, CLogonObj::Credentials credentials,
          LoginKind kind) {
    // A null pointer here returns before *session is written; later failures leave the handle
    // null.
    if (!session || !host || !user || !password) {
        return NETERR_INVALID_ARG;
    }
    *session = nullptr;
    // The range check keeps the cast to uint16_t below lossless: 65536 would otherwise turn into
    // port 0.
    if (port <= 0 || port > 0xFFFF) {
        return NETERR_INVALID_ARG;
    }
    auto* logon = new (std::nothrow) CLogonObj();
    if (!logon) {
        return NETERR_NO_MEMORY;
    }
    const int result = logon->SetupLogin(host, static_cast<uint16_t>(port), user, password, option,
                                         user_value, credentials);
    // The object is not listed yet and nobody has its handle, so dropping the creation reference
    // is all the cleanup. With kKeep a failed login falls through, and the caller gets both an
    // error code and a usable handle.
    if (result != 0 && kind == LoginKind::kOnce) {
        logon->Release();
        return result;
    }
    logon->SetAutoReconnect(kind == LoginKind::kKeep);
    CNetApp::Instance().AddLogon(logon);
    *session = logon;
    if (kind == LoginKind::kKeep) {
        logon->StartReconnect();
    }
    return result;
}

// The CRef takes over the reference from AcquireLogon and drops it when the export's body ends; it
// tests false for a handle that was refused.
CRef<CLogonObj> Acquire(OLVNET_HANDLE session) {
    return CRef<CLogonObj>(CNetApp::Instance().AcquireLogon(session));
}

}  // namespace

OLVNET_API int OLVNET_Login(const char* host, int32_t port, const char* user, const char* password,
                            uint32_t option, void* user_value, OLVNET_HANDLE* session) {
    return GuardExport(NETERR_EXCEPTION, [&] {
        return Login(host, port, user, password, option, user_value, session,
                     CLogonObj::Credentials::kMasked, LoginKind::kOnce);
    });
}

OLVNET_API int OLVNET_LoginEx(const char* host, int32_t port, const char* user,
                              const char* password, uint32_t option, void* user_value,
                              OLVNET_HANDLE* session) {
    return GuardExport(NETERR_EXCEPTION, [&] {
        return Login(host, port, user, password, option, user_value, session,
                     CLogonObj::Credentials::kMasked, LoginKind::kKeep);
    });
}

OLVNET_API int OLVNET_Login_Plain(const char* host, int32_t port, const char* user,
                                  const char* password, uint32_t option, void* user_value,
                                  OLVNET_HANDLE* session) {
    return GuardExport(NETERR_EXCEPTION, [&] {
        return Login(host, port, user, password, option, user_value, session,
                     CLogonObj::Credentials::kPlain, LoginKind::kOnce);
    });
}

OLVNET_API int OLVNET_Logout(OLVNET_HANDLE session) {
    // The return type is spelled out because the body returns both a NetResult enumerator and a
    // plain 0, which deduction would reject as two types.
    return GuardExport(NETERR_EXCEPTION, [&]() -> int {
        CRef<CLogonObj> logon = Acquire(session);
        if (!logon) {
            return NETERR_INVALID_ARG;
        }
        // Reconnecting goes off first, so the lost connection does not lead to a new login. The
        // session is then unlisted before it is logged out, and the reference held here keeps the
        // object alive through both steps.
        logon->SetAutoReconnect(false);
        CNetApp::Instance().RemoveLogon(logon.get());
        logon->Logout();
        return 0;
    });
}

OLVNET_API int OLVNET_FreeAllLogin(void) {
    return GuardExport(NETERR_EXCEPTION, [] {
        CNetApp::Instance().FreeAllLogin();
        return 0;
    });
}

OLVNET_API int OLVNET_GetServerInfo(OLVNET_HANDLE session, uint8_t* info168) {
    return GuardExport(NETERR_EXCEPTION, [&]() -> int {
        CRef<CLogonObj> logon = Acquire(session);
        if (!logon || !info168) {
            return NETERR_INVALID_ARG;
        }
        const NetDeviceInfo device = logon->GetDeviceInfo();
        // The cast makes the offset count in bytes; on a NetDeviceInfo pointer it would step in
        // whole records. The caller's buffer must hold kServerInfoSize bytes, since no length is
        // passed.
        std::memcpy(info168,
                    reinterpret_cast<const uint8_t*>(&device) + CLogonObj::kServerInfoOffset,
                    CLogonObj::kServerInfoSize);
        return 0;
    });
}

OLVNET_API int OLVNET_GetDeviceInfo(OLVNET_HANDLE session, NetDeviceInfo* info) {
    return GuardExport(NETERR_EXCEPTION, [&]() -> int {
        CRef<CLogonObj> logon = Acquire(session);
        if (!logon || !info) {
            return NETERR_INVALID_ARG;
        }
        *info = logon->GetDeviceInfo();
        return 0;
    });
}

OLVNET_API void OLVNET_RefreshReconn(OLVNET_HANDLE session) {
    // The export returns void, so the 0 here and in the body only satisfies GuardExport, and a
    // refused handle goes unreported.
    GuardExport(0, [&] {
        if (CRef<CLogonObj> logon = Acquire(session)) {
            logon->RefreshReconnect();
        }
        return 0;
    });
}

OLVNET_API int OLVNET_ControlLogin(OLVNET_HANDLE session, int32_t enable) {
    // The fallback code is NETERR_NO_ANSWER here, where the other exports that return a code pass
    // NETERR_EXCEPTION.
    return GuardExport(NETERR_NO_ANSWER, [&] {
        CRef<CLogonObj> logon = Acquire(session);
        return logon ? logon->ControlLogin(enable) : NETERR_INVALID_ARG;
    });
}
