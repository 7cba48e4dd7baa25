#include "util/vtcpsource.h"

#include <sys/socket.h>

#include <new>
#include <utility>

#include "util/vresult.h"
#include "util/vtcpserver.h"
#include "util/vtcpserverthread.h"

namespace VELDRA {

CVTcpSource::CVTcpSource(CVTcpServer* server) : server_(server) {}

CVTcpSource::~CVTcpSource() {
    Detach();
    KeepUntilEnded(nullptr);
}

void CVTcpSource::KeepUntilEnded(CVTcpServerThread* thread) {
    CVTcpServerThread* older;
    {
        CVAutoLock hold(&state_lock_);
        older = std::exchange(ended_thread_, thread);
    }
    if (older) {
        older->Stop();  // returns once it has truly ended (at once when called on it)
        older->Release();
    }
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
        auto* thread = new (std::nothrow) CVTcpServerThread(this);
        if (!thread) {
            CVAutoLock socket_hold(&socket_lock_);
            socket_ = V_INVALID_SOCKET;  // the caller closes it
            FreeBuffer();
            return V_ERR_NO_MEMORY;
        }
        // The connection's own reference, kept until the thread has truly
        // ended: the thread may drop its own long before the connection is detached.
        thread->AddRef();
        thread->SetCatchException(server_->catch_exception_);
        thread->SetStopTimeout(static_cast<uint32_t>(stop_timeout_ms));
        if (server_->settings_.stack_size != 0) {
            thread->stack_size = static_cast<size_t>(server_->settings_.stack_size);
        }
        thread_ = thread;
    }
    state_ = kAttached;
    return V_OK;
}

int CVTcpSource::StartThread() {
    CVTcpServerThread* thread;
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
    CVTcpServerThread* thread;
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
        WakeReceiver();
        thread->Stop();
        KeepUntilEnded(thread);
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
    return ReceivePass(timeout_ms, true);
}

int CVTcpSource::Send(const void* data, uint32_t length, int timeout_ms, bool notify) {
    if (length == 0) {
        return V_OK;
    }
    if (!data) {
        return V_ERR_NULL;
    }
    const uint32_t timeout = ResolveTimeout(timeout_ms, server_->settings_.send_timeout);
    CVAutoLock hold(&send_lock_);
    return SendData(static_cast<const uint8_t*>(data), length, timeout, notify);
}

int CVTcpSource::SendV(std::span<const uint8_t* const> buffers, std::span<const uint32_t> lengths,
                       int timeout_ms, bool notify) {
    uint64_t total = 0;
    int code = CheckPieces(buffers, lengths, &total);
    if (code != V_OK || total == 0) {
        return code;
    }
    return SendPieces(buffers, lengths, ResolveTimeout(timeout_ms, server_->settings_.send_timeout),
                      notify);
}

int CVTcpSource::OnBeforeRecv(int /*timeout_ms*/) {
    return 0;
}

int CVTcpSource::OnAttach() {
    return 0;
}

void CVTcpSource::OnClose(int /*reason*/) {}

void CVTcpSource::OnFinalRelease() {}

int CVTcpSource::OnAfterRecv() {
    return 0;
}

}  // namespace VELDRA
