// What the start, stop and control exports of every stream kind share:
// checking handles, entering a new object into its session, handing out its
// handle, and the one stop function. Used on the exports' threads.
#pragma once

#include <cstdint>
#include <new>

#include "netsdk/olvnetsdk.h"
#include "netsdk/session/logon_obj.h"
#include "netsdk/session/ref_holder.h"
#include "netsdk/stream/stream_obj.h"
#include "netsdk/stream/stream_registry.h"

namespace NETSDK {

// Plain: a failed start leaves no object and no handle. Ex: the object and
// its handle stay (a reconnection retries it) and the start's result is returned.
enum class StartForm { kPlain, kEx };

// The live stream object behind a handle when it is a T, with a reference.
template <class T>
CRef<T> AcquireStream(void* handle) {
    CRef<CStreamObj> object = CStreamRegistry::Acquire(handle);
    T* typed = dynamic_cast<T*>(object.get());
    if (!typed) {
        return CRef<T>();
    }
    typed->AddRef();
    return CRef<T>(typed);
}

// Enters a new object into the session's list, which takes over its
// creation reference; false (object released) once the session has logged out.
bool AdoptStream(CLogonObj* session, CStreamObj* object);
// After the start: hands the handle out, or takes a failed plain start back
// out of the list and ends it. The start's result.
int FinishStart(CLogonObj* session, CStreamObj* object, int result, StartForm form,
                OLVNET_HANDLE* handle);

// The start exports: creates a T on the session and runs start(T&) as its start.
template <class T, class StartFn>
int StartStream(OLVNET_HANDLE session, uint16_t version, OLVNET_HANDLE* handle, StartForm form,
                StartFn&& start) {
    if (!handle) {
        return NETERR_INVALID_ARG;
    }
    *handle = nullptr;
    CRef<CLogonObj> logon(CNetApp::Instance().AcquireLogon(session));
    if (!logon || version != 1) {
        return NETERR_INVALID_ARG;
    }
    T* object = new (std::nothrow) T(logon.get());
    if (!object) {
        return NETERR_NO_MEMORY;
    }
    if (!AdoptStream(logon.get(), object)) {
        return NETERR_NO_LOGON;
    }
    // Held through the start, should a logout end the listed one meanwhile.
    object->AddRef();
    CRef<T> hold(object);
    return FinishStart(logon.get(), object, start(*object), form, handle);
}

// The shared stop: out of the session's list, closed (the disconnected
// event), and the handle ended. 0, or NETERR_INVALID_ARG for a handle that
// is not a live stream.
int StopStream(OLVNET_HANDLE handle);

}  // namespace NETSDK
