#include "util/vsimpleudp.h"

#include <new>
#include <utility>

#include "util/vresult.h"
#include "util/vudpsimplethread.h"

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
    int code = pool_.Init(true, pool_max_idle_);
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
    open_ = true;
    if (thread_) {
        thread_->Resume();
    }
    return V_OK;
}

int CVSimpleUdp::StartThread() {
    auto* thread = new (std::nothrow) CVUdpSimpleThread(this);
    if (!thread) {
        return V_ERR_NO_MEMORY;
    }
    thread->AddRef();
    thread->SetCatchException(catch_exception_);
    thread->SetStopTimeout(static_cast<uint32_t>(settings_.stop_timeout));
    if (settings_.stack_size != 0) {
        thread->stack_size = static_cast<size_t>(settings_.stack_size);
    }
    int code = thread->Start(nullptr, true);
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
    AddRef();
    if (CVUdpSimpleThread* thread = std::exchange(thread_, nullptr)) {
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

}  // namespace VELDRA
