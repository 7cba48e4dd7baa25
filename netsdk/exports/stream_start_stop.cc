/*
 * Moves a stream object into and out of its session's list, with one reference belonging to the
 * list. Whoever takes the object off the list releases that reference, so a stop and a logout that
 * meet do not both drop it.
 */
#include "netsdk/exports/stream_start_stop.h"

namespace NETSDK {

bool AdoptStream(CLogonObj* session, CStreamObj* object) {
    if (session->AddChild(object)) {
        return true;
    }
    object->Release();
    return false;
}

int FinishStart(CLogonObj* session, CStreamObj* object, int result, StartForm form,
                OLVNET_HANDLE* handle) {
    if (result != 0 && form == StartForm::kPlain) {
        // False means a logout has already unlisted the object, and the list's reference is no
        // longer ours to release.
        if (session->RemoveChild(object)) {
            object->Release();
        }
        return result;
    }
    // Also reached by a failed kEx start, so that a reconnection can retry it.
    object->SetAutoReconnect(true);
    *handle = object;
    return result;
}

int StopStream(OLVNET_HANDLE handle) {
    CRef<CStreamObj> object = CStreamRegistry::Acquire(handle);
    if (!object) {
        return NETERR_INVALID_ARG;
    }
    object->SetAutoReconnect(false);
    bool listed = false;
    // The parent may be gone; the stream is then only closed.
    if (CRef<CAbstractObj> parent{object->GetParent()}) {
        listed = static_cast<CLogonObj*>(parent.get())->RemoveChild(object.get());
    }
    // Closing comes before EndHandle, so the handle has not been ended yet while the close runs.
    object->Close();
    if (listed) {
        object->EndHandle();
        object->Release();  // the list's reference
    }
    return 0;
}

}  // namespace NETSDK
