/*
 * Drives the reconnection of one session and its stream objects from a ticking thread. Each loop
 * step runs a pass if the tick count is due, then sleeps until the tick ends or the wake event is
 * set by Refresh or StopTicking. The session reference taken in StartTicking is given back when
 * the thread ends.
 */
#include "netsdk/session/reconnect_thread.h"

#include <unordered_set>

#include "netsdk/session/logon_obj.h"
#include "netsdk/session/net_app.h"
#include "netsdk/session/ref_holder.h"
#include "util/vsockcall.h"

namespace NETSDK {

CReconnectThread::CReconnectThread(CLogonObj* session) : session_(session) {
    name = "CReconnectThread";
    // It works on the session: it is never given up while it runs.
    SetStopTimeout(VELDRA::V_WAIT_FOREVER);
}

CReconnectThread::~CReconnectThread() {
    StopTicking();
}

int CReconnectThread::StartTicking() {
    // Taken before the thread exists, since OnThreadEnd may release it at any moment after the
    // start.
    session_->AddRef();
    wake_.Reset();
    const int started = Start(nullptr);
    if (started != VELDRA::V_OK) {
        session_->Release();
    }
    return started;
}

void CReconnectThread::Refresh() {
    refresh_ = true;
    wake_.Set();
}

void CReconnectThread::StopTicking() {
    RequestStop();
    wake_.Set();
    Stop();
}

int CReconnectThread::OnThreadLoop(void*) {
    const CNetApp& app = CNetApp::Instance();
    const uint32_t period = app.run.reconnect_period == 0 ? 1 : app.run.reconnect_period.load();
    // With a period of 10, passes run at ticks 0, 10 and 20; a period of 0 counts as 1, which
    // keeps the modulo defined.
    if (app.run.reconnect && ticks_ % period == 0) {
        ReconnectPass();
    }
    wake_.Wait(app.seams.reconnect_tick_ms);
    if (refresh_.exchange(false)) {
        wake_.Reset();
        ticks_ = 0;
    } else {
        ++ticks_;
    }
    return 0;
}

void CReconnectThread::OnThreadEnd(void* argument, int exit_code) {
    VELDRA::CVThread::OnThreadEnd(argument, exit_code);
    session_->Release();  // may delete the session, and this object with it
}

void CReconnectThread::ReconnectPass() {
    auto dropped = [this] {
        CRef<CAbstractChannel> channel(session_->GetChannel());
        return session_->AutoReconnect() && !channel;
    };
    if (dropped()) {
        session_->Start(ConnectReport::kAlways);
    }
    std::unordered_set<CAbstractObj*> tried;
    bool any_started = false;
    while (CAbstractObj* child = session_->TakeChildToRestart(&tried)) {
        CRef<CAbstractObj> held(child);
        // Start stands left of the || so that later children are still started after one has
        // succeeded.
        any_started = held->Start(ConnectReport::kAlways) == 0 || any_started;
    }
    if (any_started && dropped()) {
        session_->Start(ConnectReport::kAlways);
    }
}

}  // namespace NETSDK
