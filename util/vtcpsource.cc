#include "util/vtcpsource.h"

#include <sys/socket.h>

#include <utility>

#include "util/vresult.h"
#include "util/vtcpserver.h"

namespace VELDRA {
namespace {

// The connection whose receive thread is the calling thread, and its server.
thread_local const CVTcpSource* t_current = nullptr;
thread_local const CVTcpServer* t_current_server = nullptr;

}  // namespace

CVTcpSource::CVTcpSource(CVTcpServer* server) : server_(server) {}

CVTcpSource::~CVTcpSource() {
    Detach();
    KeepUntilEnded(nullptr);
}

int CVTcpSource::Release() {
    int count = refs_.Decrement();
    if (count == 0) {
        OnFinalRelease();
    }
    return count;
}

int CVTcpSource::GetState() {
    CVAutoLock hold(&state_lock_);
    return state_;
}

int CVTcpSource::Attach(VSOCKET s, const CVIPAddress& peer, bool start_thread,
                        int stop_timeout_ms) {
    CVAutoLock hold(&state_lock_);
    if (state_ != kDetached) {
        return V_ERR_ATTACHED;
    }
    if (!MakeBuffer()) {
        return V_ERR_NO_MEMORY;
    }
    peer_address_ = peer;
    sockaddr_storage local{};
    socklen_t length = sizeof(local);
    if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        length = 0;
    }
    local_address_.SetRaw(reinterpret_cast<sockaddr*>(&local), length);
    {
        CVAutoLock socket_hold(&socket_lock_);
        socket_ = s;
    }
    EmptyBuffer();
    if (start_thread) {
        // The connection's own reference, kept until the thread has truly
        // ended: the thread may drop its own long before the connection is detached.
        CVReceiveThread* thread =
            CVReceiveThread::Make(this, "CVTcpServerThread", server_->catch_exception_,
                                  stop_timeout_ms, server_->settings_.stack_size);
        if (!thread) {
            CVAutoLock socket_hold(&socket_lock_);
            socket_ = V_INVALID_SOCKET;  // the caller closes it
            FreeBuffer();
            return V_ERR_NO_MEMORY;
        }
        thread_ = thread;
    }
    state_ = kAttached;
    return V_OK;
}

int CVTcpSource::StartThread() {
    CVReceiveThread* thread;
    {
        CVAutoLock hold(&state_lock_);
        thread = thread_;
    }
    if (!thread) {
        return V_OK;
    }
    server_->ThreadStarting();
    const int code = thread->Start();
    if (code != V_OK) {
        server_->ThreadEnded();  // no end processing follows a failed start
    }
    return code;
}

int CVTcpSource::Detach() {
    CVReceiveThread* thread;
    {
        CVAutoLock hold(&state_lock_);
        if (state_ == kDetached) {
            return V_ERR_NOT_ATTACHED;
        }
        if (state_ == kClosing) {
            return V_ERR_CLOSING;
        }
        state_ = kClosing;
        thread = std::exchange(thread_, nullptr);
        if (thread) {
            thread->RequestStop();
        }
    }
    if (thread) {
        StopReceiveThread(thread);
    }
    CloseSocket();
    // The buffer stays for the next Attach: a handler may detach its own
    // connection in the middle of a receive pass that still uses it.
    CVAutoLock hold(&state_lock_);
    state_ = kDetached;
    return V_OK;
}

int CVTcpSource::Receive(uint32_t timeout_ms) {
    {
        CVAutoLock hold(&state_lock_);
        if (state_ == kDetached) {
            return V_ERR_NOT_ATTACHED;
        }
        if (state_ == kClosing) {
            return V_ERR_CLOSING;
        }
        if (!recv_buffer_) {
            return V_ERR_NO_MEMORY;
        }
    }
    return ReceivePass(timeout_ms, DataEnd::kZeroAfterData);
}

int CVTcpSource::OnAttach() {
    return 0;
}

void CVTcpSource::OnClose(int /*reason*/) {}

void CVTcpSource::OnFinalRelease() {}

int CVTcpSource::ReceiveTimeout() const {
    return server_->settings_.recv_timeout;
}

int CVTcpSource::SendTimeout() const {
    return server_->settings_.send_timeout;
}

const CVTcpServer* CVTcpSource::ServerOfCurrentThread() {
    return t_current_server;
}

int CVTcpSource::OnReceiverStart() {
    t_current = this;
    t_current_server = server_;
    AddRef();
    return server_->OnSourceThreadStart(this, peer_address_);
}

void CVTcpSource::OnReceiverEnd(int exit_code) {
    CVTcpServer* server = server_;
    const CVIPAddress peer = peer_address_;
    if (exit_code != 0) {
        server->RemoveSource(this, peer, exit_code);
    }
    server->OnSourceThreadEnd(this, peer, exit_code);
    Release();  // the reference taken as the thread started
    // Not so when a stopper that gave up on the thread runs its end processing.
    if (t_current == this) {
        t_current = nullptr;
        t_current_server = nullptr;
    }
    server->ThreadEnded();  // the server may be gone from here on
}

}  // namespace VELDRA
