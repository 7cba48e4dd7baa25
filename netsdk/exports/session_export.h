// The frame of an export that works on a login session: no exception leaves
// it, and the handle is checked against the live sessions, so that a null,
// stale or foreign handle is refused with NETERR_INVALID_ARG. The body runs
// with a reference to the session held. Thread-safe.
#pragma once

#include "netsdk/exports/export_guard.h"
#include "netsdk/olvnetsdk.h"
#include "netsdk/session/logon_obj.h"
#include "netsdk/session/net_app.h"
#include "netsdk/session/ref_holder.h"

namespace NETSDK {

template <class Body>
int WithSession(OLVNET_HANDLE handle, Body&& body) noexcept {
    return GuardExport(NETERR_EXCEPTION, [&] {
        CRef<CLogonObj> logon(CNetApp::Instance().AcquireLogon(handle));
        return logon ? body(*logon.get()) : NETERR_INVALID_ARG;
    });
}

// A caller's buffer of *length bytes: the length pointer is required, the
// length must not be negative, and the buffer must be there when it is > 0.
inline bool IsCallerBuffer(const void* buffer, const int32_t* length) {
    return length && *length >= 0 && (buffer || *length == 0);
}

// Bytes the caller hands in: none, or a pointer with a length that is not negative.
inline bool IsCallerData(const void* data, int32_t length) {
    return length >= 0 && (data || length == 0);
}

}  // namespace NETSDK
