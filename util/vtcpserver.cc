#include "util/vtcpserver.h"

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "util/vloghook.h"
#include "util/vresult.h"
#include "util/vtcpacceptthread.h"

namespace VELDRA {

CVTcpServer::CVTcpServer() {
    // Ready before any listening: OnAccept is an entry of its own, and a
    // connection that ends must find the pool to go back to.
    pool_.Init(CVTcpSourcePool::Ownership::kOwned, -1);
}

CVTcpServer::~CVTcpServer() {
    Stop();
}

int CVTcpServer::CheckAddressFamily(const CVTcpOption& settings) {
    int family = settings.address.GetFamily();
    return family == AF_INET || family == AF_INET6 ? V_OK : V_ERR_FAMILY;
}

CVTcpSource* CVTcpServer::NewSource() {
    return new (std::nothrow) CVTcpSource(this);
}

bool CVTcpServer::RefuseDuplicate(const CVIPAddress& /*peer*/) {
    return false;
}

int CVTcpServer::OnSourceThreadStart(CVTcpSource* /*source*/, const CVIPAddress& /*peer*/) {
    return 0;
}

void CVTcpServer::OnSourceThreadEnd(CVTcpSource* /*source*/, const CVIPAddress& /*peer*/,
                                    int /*exit_code*/) {}

int CVTcpServer::Start(const CVTcpOption& settings) {
    if (state_ != kStopped) {
        return V_ERR_THREAD_RUNNING;
    }
    int code = CheckAddressFamily(settings);
    if (code != V_OK) {
        return code;
    }
    settings_ = settings;
    code = Listen();
    if (code != V_OK) {
        return code;
    }
    accept_thread_ = new (std::nothrow) CVTcpAcceptThread(this, listen_socket_);
    code = accept_thread_ ? V_OK : V_ERR_NO_MEMORY;
    if (code == V_OK) {
        accept_thread_->SetCatchException(catch_exception_);
        state_ = kRunning;
        code = accept_thread_->Start();
    }
    if (code != V_OK) {
        delete accept_thread_;
        accept_thread_ = nullptr;
        v_close_socket(listen_socket_);
        state_ = kStopped;
    }
    return code;
}

int CVTcpServer::Listen() {
    const CVIPAddress& address = settings_.address;
    VSOCKET s = socket(address.GetFamily(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return V_ERR_SOCKET_CREATE;
    }
    v_set_sockopt(s, {.reuse_address = settings_.reuse_address});
    sockaddr_storage bound{};
    socklen_t length = sizeof(bound);
    if (bind(s, address.GetAddr(), static_cast<socklen_t>(address.GetLength())) != 0 ||
        listen(s, SOMAXCONN) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        v_close_socket(s);
        return V_ERR_BIND;
    }
    settings_.address.SetRaw(reinterpret_cast<sockaddr*>(&bound), length);
    listen_socket_ = s;
    return V_OK;
}

int CVTcpServer::Stop() {
    if (state_ == kStopped && GetSourceCount() == 0) {
        AwaitThreads();  // threads of connections that removed themselves
        return V_OK;
    }
    if (accept_thread_) {
        accept_thread_->RequestStop();
        accept_thread_->Wake();
        accept_thread_->Stop();
        delete accept_thread_;
        accept_thread_ = nullptr;
    }
    v_close_socket(listen_socket_);
    state_ = kStopping;
    // Connection threads that end from now on find the server stopping and
    // leave the removal here. The lock is not held while they are stopped:
    // one of them may already be waiting for it inside RemoveSource.
    std::vector<CVTcpSource*> mapped;
    {
        CVAutoLock hold(&lock_);
        for (VPOSITION position = sources_.GetStartPosition(); position;) {
            std::string key;
            void* value = nullptr;
            sources_.GetNextAssoc(position, key, value);
            mapped.push_back(static_cast<CVTcpSource*>(value));
        }
        sources_.RemoveAll();
    }
    for (CVTcpSource* source : mapped) {
        Retire(source, 0);
    }
    AwaitThreads();
    state_ = kStopped;
    return V_OK;
}

void CVTcpServer::ThreadStarting() {
    std::lock_guard<std::mutex> hold(threads_lock_);
    ++live_threads_;
}

void CVTcpServer::ThreadEnded() {
    // Notified under the lock: the waiter may destroy the server as soon as
    // it can take the lock again.
    std::lock_guard<std::mutex> hold(threads_lock_);
    --live_threads_;
    threads_ended_.notify_all();
}

void CVTcpServer::AwaitThreads() {
    // A connection thread that stops its own server cannot wait for itself.
    const int own = CVTcpSource::ServerOfCurrentThread() == this ? 1 : 0;
    // Threads that are still mapped were stopped by Retire, which gives up on
    // a stuck one and ends it itself; the rest are in their end processing
    // and get the same grace as a thread stuck there (the stop time-out read
    // as the threads read it, so -1 waits for ever).
    const uint32_t stop_timeout = static_cast<uint32_t>(settings_.stop_timeout);
    const auto grace = std::chrono::milliseconds(3 * static_cast<int64_t>(stop_timeout));
    std::unique_lock<std::mutex> hold(threads_lock_);
    if (!threads_ended_.wait_for(hold, grace, [&] { return live_threads_ <= own; })) {
        v_lib_log(__FILE__, __func__, __LINE__, "vbase", 0,
                  "%d connection thread(s) still ending, given up", live_threads_ - own);
    }
}

void CVTcpServer::Retire(CVTcpSource* source, int reason) {
    source->Detach();
    source->OnClose(reason);
    source->Release();  // the server's reference
    pool_.Put(source);
}

int CVTcpServer::OnAccept(VSOCKET s, const CVIPAddress& peer) {
    if (IsConnected(peer) && RefuseDuplicate(peer)) {
        v_close_socket(s);
        return V_ERR_EXISTS;
    }
    v_set_sockopt(s, {.recv_buffer = settings_.recv_buffer_size,
                      .send_buffer = settings_.send_buffer_size,
                      .keep_alive = settings_.keep_alive,
                      .keep_alive_time_ms = settings_.keep_alive_time,
                      .keep_alive_interval_ms = settings_.keep_alive_interval});
    CVTcpSource* source = pool_.GetFree();
    if (!source) {
        source = NewSource();
        if (source) {
            source->recv_capacity_ = recv_capacity_;
        }
    }
    if (!source) {
        v_close_socket(s);
        return V_ERR_NULL;
    }
    int code = source->Attach(s, peer, settings_.create_thread, settings_.stop_timeout);
    if (code != V_OK) {
        v_close_socket(s);
        source->Detach();
        pool_.Put(source);
        return code;
    }
    source->AddRef();  // the server's reference
    AddSource(source);
    const std::string text = peer.ToString();
    code = source->OnAttach();
    if (code == V_OK) {
        code = source->StartThread();
    }
    if (code != V_OK) {
        RemoveSource(source, text.c_str(), code);
    }
    return code;
}

int CVTcpServer::AddSource(CVTcpSource* source) {
    if (!source) {
        return V_ERR_NULL;
    }
    const std::string text = source->peer_address_.ToString();
    void* older = nullptr;
    {
        CVAutoLock hold(&lock_);
        sources_.Lookup(text.c_str(), older);
        sources_[text.c_str()] = source;
    }
    if (older && older != source) {
        // A stale connection under the same peer text: it would otherwise stay
        // attached but unmapped, and its end would remove the new one.
        Retire(static_cast<CVTcpSource*>(older), V_ERR_EXISTS);
    }
    return V_OK;
}

int CVTcpServer::RemoveSource(CVTcpSource* source, const char* peer_text, int reason) {
    if (state_ == kStopping) {
        return V_OK;  // Stop does the removal
    }
    {
        CVAutoLock hold(&lock_);
        void* mapped = nullptr;
        if (!peer_text || !sources_.Lookup(peer_text, mapped) || mapped != source) {
            return V_ERR_NOT_FOUND;
        }
        sources_.RemoveKey(peer_text);
    }
    Retire(source, reason);
    return V_OK;
}

int CVTcpServer::RemoveSource(CVTcpSource* source, const CVIPAddress& peer, int reason) {
    return RemoveSource(source, peer.ToString().c_str(), reason);
}

bool CVTcpServer::IsConnected(const CVIPAddress& peer) {
    CVAutoLock hold(&lock_);
    void* mapped = nullptr;
    return sources_.Lookup(peer.ToString().c_str(), mapped);
}

int CVTcpServer::GetSourceCount() {
    CVAutoLock hold(&lock_);
    return sources_.GetCount();
}

}  // namespace VELDRA
