#include "netsdk/session/update_thread.h"

#include "netsdk/session/logon_obj.h"
#include "netsdk/session/upgrade.h"
#include "util/vsockcall.h"

namespace NETSDK {

CUpdateThread::CUpdateThread(CLogonObj* session, CUpgrade* upgrade)
    : session_(session), upgrade_(upgrade) {
    name = "CUpdateThread";
    // It works on the session: it is never given up while it runs.
    SetStopTimeout(VELDRA::V_WAIT_FOREVER);
}

CUpdateThread::~CUpdateThread() {
    Stop();
}

int CUpdateThread::StartSending() {
    session_->AddRef();
    const int started = Start(nullptr);
    if (started != VELDRA::V_OK) {
        session_->Release();
    }
    return started;
}

int CUpdateThread::OnThreadLoop(void*) {
    upgrade_->SendImage();
    return 1;
}

void CUpdateThread::OnThreadEnd(void* argument, int exit_code) {
    VELDRA::CVThread::OnThreadEnd(argument, exit_code);
    session_->Release();  // may delete the session, and this object with it
}

}  // namespace NETSDK
