#include "util/vtcpserverthread.h"

#include <cinttypes>

#include "util/vtcpserver.h"
#include "util/vtcpsource.h"
#include "util/vtext.h"

namespace VELDRA {
namespace {

// The connection thread object whose worker is the calling thread, and its server.
thread_local const CVTcpServerThread* t_current = nullptr;
thread_local const CVTcpServer* t_current_server = nullptr;

}  // namespace

const CVTcpServer* CVTcpServerThread::CurrentServer() {
    return t_current_server;
}

CVTcpServerThread::CVTcpServerThread(CVTcpSource* source)
    : source_(source), peer_(source->peer_address_) {
    v_format(name, "CVTcpServerThread_%" PRIxPTR, reinterpret_cast<uintptr_t>(source));
}

int CVTcpServerThread::Release() {
    int count = refs_.Decrement();
    if (count <= 0) {
        delete this;
    }
    return count;
}

int CVTcpServerThread::OnThreadStart(void* /*argument*/) {
    t_current = this;
    t_current_server = source_->server_;
    AddRef();
    // Held for the whole run, so that the pool cannot hand the connection
    // out again while this thread still reads into it.
    source_->AddRef();
    return source_->server_->OnSourceThreadStart(source_, peer_);
}

int CVTcpServerThread::OnThreadLoop(void* /*argument*/) {
    const int timeout = source_->server_->settings_.recv_timeout;
    if (source_->OnBeforeRecv(timeout) != 0) {
        return 0;
    }
    int code = source_->Receive(static_cast<uint32_t>(timeout));
    if (code != 0) {
        // A failure caused by the stop's wake-up is no failure of the connection.
        return IsStopRequested() ? 0 : code;
    }
    return source_->OnAfterRecv();
}

void CVTcpServerThread::OnThreadEnd(void* argument, int exit_code) {
    CVThread::OnThreadEnd(argument, exit_code);
    CVTcpSource* source = source_;
    CVTcpServer* server = source->server_;
    if (exit_code != 0) {
        server->RemoveSource(source, peer_, exit_code);
    }
    server->OnSourceThreadEnd(source, peer_, exit_code);
    source->Release();  // the reference taken as the thread started
    // Not so when a stopper that gave up on this thread runs its end processing.
    if (t_current == this) {
        t_current = nullptr;
        t_current_server = nullptr;
    }
    server->ThreadEnded();  // the server may be gone from here on
    Release();              // may delete this thread object
}

}  // namespace VELDRA
