/*
 * Runs the receive loop of a UDP endpoint: a pass has the transmitter receive, then asks the
 * endpoint's hooks whether to go on. The thread holds a reference on itself from its start hook to
 * its end hook, so its object survives while the loop still uses it.
 */
#include "util/vudpsimplethread.h"

#include <cinttypes>

#include "util/vsimpleudp.h"
#include "util/vtext.h"

namespace VELDRA {

CVUdpSimpleThread::CVUdpSimpleThread(CVSimpleUdp* endpoint) : endpoint_(endpoint) {
    v_format(name, "CVUdpSimpleThread_%" PRIxPTR, reinterpret_cast<uintptr_t>(endpoint));
}

int CVUdpSimpleThread::Release() {
    int count = refs_.Decrement();
    if (count <= 0) {
        delete this;
    }
    return count;
}

int CVUdpSimpleThread::OnThreadStart(void* /*argument*/) {
    AddRef();
    return endpoint_->OnThreadStart();
}

int CVUdpSimpleThread::OnThreadLoop(void* /*argument*/) {
    const CVUdpOption& settings = endpoint_->settings_;
    int code = endpoint_->transmitter_.Receive(settings.recv_timeout, settings.packets_per_pass);
    // A receive error is only reported; the pass goes on, and the answers of the two hooks below
    // decide whether the loop ends.
    if (code != 0) {
        endpoint_->OnRecvError(code);
    }
    code = endpoint_->OnAfterRecv();
    if (code != 0) {
        return code;
    }
    return endpoint_->OnRecvDone();
}

void CVUdpSimpleThread::OnThreadEnd(void* argument, int exit_code) {
    CVThread::OnThreadEnd(argument, exit_code);
    CVSimpleUdp* endpoint = endpoint_;
    endpoint->OnThreadEnd(exit_code);
    endpoint->Release();  // the reference taken by Open
    Release();            // may delete this thread object
}

}  // namespace VELDRA
