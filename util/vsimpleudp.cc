/*
 * Runs a UDP endpoint over a transmitter, with an optional thread that repeats receive passes and
 * calls the overridable hooks. Open prepares the pool, the socket and a suspended thread, in that
 * order, then lets the thread run. Close stops the thread before it closes the socket and clears
 * the pool. Both test open_ without a lock, so they must not overlap.
 */
#include "util/vsimpleudp.h"

#include <utility>

#include "util/vresult.h"

namespace VELDRA {

CVSimpleUdp::CVSimpleUdp() : transmitter_(&pool_) {}

CVSimpleUdp::~CVSimpleUdp() {
    Close();
}

int CVSimpleUdp::Open(const CVUdpOption& settings) {
    if (open_) {
        return V_ERR_UDP_OPEN;
    }
    AddRef();  // the endpoint's reference for being open
    settings_ = settings;
    // On a reopen the pool is already initialised and Init changes nothing, so the idle limit of
    // the first Open stays.
    int code = pool_.Init(CVPool<CVUdpRawPacket>::Ownership::kOwned, pool_max_idle_);
    if (code != V_OK) {
        Release();
        return code;
    }
    code = transmitter_.Open(settings_);
    if (code == V_OK && settings_.create_thread) {
        code = StartThread();
    }
    if (code != V_OK) {
        transmitter_.Close();
        Release();
        return code;
    }
    // Set while the thread is still suspended, so a hook that calls SendTo at once is not answered
    // V_ERR_UDP_NOT_OPEN.
    open_ = true;
    if (thread_) {
        thread_->Resume();
    }
    return V_OK;
}

int CVSimpleUdp::StartThread() {
    CVReceiveThread* thread = CVReceiveThread::Make(this, "CVUdpSimpleThread", catch_exception_,
                                                    settings_.stop_timeout, settings_.stack_size);
    if (!thread) {
        return V_ERR_NO_MEMORY;
    }
    int code = thread->Start(nullptr, CVThread::StartMode::kSuspended);
    if (code != V_OK) {
        thread->Release();
        return code;
    }
    thread_ = thread;
    return V_OK;
}

void CVSimpleUdp::Close() {
    if (!open_) {
        return;
    }
    // The ending thread drops the reference of Open through OnReceiverEnd; this one keeps the
    // count up until the members below are done with.
    AddRef();
    if (CVReceiveThread* thread = std::exchange(thread_, nullptr)) {
        // The request comes before the wake-up; the other way round, the woken thread could begin
        // another wait before it sees the request.
        thread->RequestStop();
        transmitter_.WakeReceiver();
        thread->Stop();
        thread->Release();
    }
    transmitter_.Close();
    open_ = false;
    pool_.Clear();
    Release();
}

int CVSimpleUdp::SendTo(const CVIPAddress& address, const void* data, uint32_t length) {
    return open_ ? transmitter_.SendTo(address, data, length) : V_ERR_UDP_NOT_OPEN;
}

int CVSimpleUdp::JoinGroup(const CVIPAddress& group) {
    return open_ ? transmitter_.JoinGroup(group) : V_ERR_UDP_NOT_OPEN;
}

int CVSimpleUdp::FreePacket(CVUdpRawPacket* packet) {
    return pool_.Put(packet);
}

uint16_t CVSimpleUdp::GetLocalPort() {
    return transmitter_.GetLocalPort();
}

int CVSimpleUdp::OnThreadStart() {
    return 0;
}

void CVSimpleUdp::OnThreadEnd(int /*exit_code*/) {}

int CVSimpleUdp::OnRecvError(int /*code*/) {
    return 0;
}

int CVSimpleUdp::OnRecvDone() {
    return 0;
}

int CVSimpleUdp::OnAfterRecv() {
    return 0;
}

int CVSimpleUdp::ReceiverPass(CVReceiveThread& /*thread*/) {
    int code = transmitter_.Receive(settings_.recv_timeout, settings_.packets_per_pass);
    if (code != 0) {
        // The hook's answer is dropped, and OnAfterRecv still runs after a failed receive.
        OnRecvError(code);
    }
    code = OnAfterRecv();
    if (code != 0) {
        return code;
    }
    return OnRecvDone();
}

void CVSimpleUdp::OnReceiverEnd(int exit_code) {
    OnThreadEnd(exit_code);
    Release();  // the reference taken by Open
}

}  // namespace VELDRA
