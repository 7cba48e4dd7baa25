#include "util/vtcpclientthread.h"

#include <cinttypes>

#include "util/vtcpclient.h"
#include "util/vtext.h"

namespace VELDRA {

CVTcpClientThread::CVTcpClientThread(CVTcpClient* client) : client_(client) {
    v_format(name, "CVTcpClientThread_%" PRIxPTR, reinterpret_cast<uintptr_t>(client));
}

int CVTcpClientThread::Release() {
    int count = refs_.Decrement();
    if (count <= 0) {
        delete this;
    }
    return count;
}

int CVTcpClientThread::OnThreadStart(void* /*argument*/) {
    AddRef();
    return client_->OnThreadStart();
}

int CVTcpClientThread::OnThreadLoop(void* /*argument*/) {
    const int timeout = client_->settings_.recv_timeout;
    if (client_->OnBeforeRecv(timeout) != 0) {
        return 0;
    }
    int code = client_->Receive(static_cast<uint32_t>(timeout));
    if (code != 0) {
        // A failure caused by the stop's wake-up is no failure of the connection.
        return IsStopRequested() ? 0 : code;
    }
    return client_->OnAfterRecv();
}

void CVTcpClientThread::OnThreadEnd(void* argument, int exit_code) {
    CVThread::OnThreadEnd(argument, exit_code);
    CVTcpClient* client = client_;
    client->Close(exit_code);  // V_ERR_CLOSING when another thread is closing it
    client->OnThreadEnd(exit_code);
    client->Release();  // the connection's reference from Connect
    Release();          // may delete this thread object
}

}  // namespace VELDRA
