/*
 * Hands events to the registered targets and tracks sessions in two maps, each under its own lock.
 * One map lists the sessions that FreeAllLogin closes; the other lists those that exist, and
 * AcquireLogon uses it to turn a caller's handle into a referenced session. Neither map holds a
 * reference of its own.
 */
#include "netsdk/session/net_app.h"

#include <new>

#include "netsdk/session/event_window.h"
#include "netsdk/session/logon_obj.h"

namespace NETSDK {

CNetApp& CNetApp::Instance() {
    alignas(CNetApp) static unsigned char storage[sizeof(CNetApp)];
    static CNetApp* const app = new (storage) CNetApp();
    return *app;
}

int CNetApp::InitInstance() {
    if (++start_count_ > 1) {
        return 1;
    }
    log_.Write(0, "initinstance");
    return 0;
}

bool CNetApp::HasEventTarget() const {
    if (window_.load()) {
        return true;
    }
    for (const auto& slot : callbacks_) {
        if (slot.load()) {
            return true;
        }
    }
    return false;
}

intptr_t CNetApp::RaiseEvent(uint32_t type, void* record) {
    for (const auto& slot : callbacks_) {
        // Loaded once, so a slot cleared by another thread after the test cannot lead to a null
        // call.
        if (NetEventCallback callback = slot.load()) {
            callback(type, record);
        }
    }
    void* window = window_.load();
    if (!window) {
        return 0;
    }
    return SendToEventWindow(window, window_message_.load(), type,
                             reinterpret_cast<intptr_t>(record));
}

void CNetApp::SetEventWindow(void* window, uint32_t message) {
    // Stored before the window because RaiseEvent reads the window first: a thread that sees the
    // new window also finds its message number.
    window_message_ = message;
    window_ = window;
}

bool CNetApp::SetEventCallback(uint32_t index, NetEventCallback callback) {
    if (index >= kCallbackSlots) {
        return false;
    }
    callbacks_[index] = callback;
    return true;
}

void CNetApp::AddLogon(CLogonObj* session) {
    VELDRA::CVAutoLock hold(&logon_lock_);
    logons_[session] = reinterpret_cast<void*>(1);
}

void CNetApp::RemoveLogon(CLogonObj* session) {
    VELDRA::CVAutoLock hold(&logon_lock_);
    logons_.RemoveKey(session);
}

void CNetApp::TrackSession(CLogonObj* session) {
    VELDRA::CVAutoLock hold(&live_lock_);
    live_[session] = reinterpret_cast<void*>(1);
}

void CNetApp::ForgetSession(CLogonObj* session) {
    VELDRA::CVAutoLock hold(&live_lock_);
    live_.RemoveKey(session);
}

CLogonObj* CNetApp::AcquireLogon(void* handle) {
    VELDRA::CVAutoLock hold(&live_lock_);
    void* live = nullptr;
    // The handle is only compared, not dereferenced, until the map confirms it. Holding the lock
    // through TryAddRef keeps ForgetSession from completing between the lookup and the new
    // reference.
    if (!handle || !live_.Lookup(handle, live)) {
        return nullptr;
    }
    auto* session = static_cast<CLogonObj*>(handle);
    return session->TryAddRef() ? session : nullptr;
}

void CNetApp::FreeAllLogin() {
    // Taken out first: a session's logout raises events whose handlers may
    // reach the registry from a receive thread that the logout waits for.
    std::vector<CLogonObj*> sessions;
    {
        // AcquireLogon takes the live lock inside this one, so code holding the live lock must not
        // ask for the logon lock.
        VELDRA::CVAutoLock hold(&logon_lock_);
        for (VELDRA::VPOSITION at = logons_.GetStartPosition(); at;) {
            void* key = nullptr;
            void* value = nullptr;
            logons_.GetNextAssoc(at, key, value);
            if (CLogonObj* session = AcquireLogon(key)) {
                sessions.push_back(session);
            }
        }
        logons_.RemoveAll();
    }
    for (CLogonObj* session : sessions) {
        session->Logout();
        session->Release();
    }
}

}  // namespace NETSDK
