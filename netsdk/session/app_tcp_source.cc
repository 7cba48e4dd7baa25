#include "netsdk/session/app_tcp_source.h"

#include <sys/socket.h>

namespace NETSDK {

CAppTcpSource::~CAppTcpSource() {
    // Detached here, while the hooks can still run on a whole object.
    Detach();
    KeepUntilEnded(nullptr);
}

int CAppTcpSource::AddRef() {
    return VELDRA::CVTcpSource::AddRef();
}

int CAppTcpSource::Release() {
    return VELDRA::CVTcpSource::Release();
}

void CAppTcpSource::Close() {
    server_->RemoveSource(this, peer_address_, 0);
}

void CAppTcpSource::Shutdown() {
    // While the state says attached, Detach has not begun: the socket is ours.
    VELDRA::CVAutoLock hold(&state_lock_);
    if (state_ == kAttached) {
        ::shutdown(socket_, SHUT_RDWR);
    }
}

int CAppTcpSource::TransportSend(std::span<const uint8_t* const> pieces,
                                 std::span<const uint32_t> lengths, int send_timeout_ms,
                                 VELDRA::SendProgress progress) {
    return SendV(pieces, lengths, send_timeout_ms, progress);
}

int CAppTcpSource::OnPacket(uint8_t* buffer, uint32_t length, uint32_t& consumed) {
    return ReceiveHook(buffer, length, &consumed);
}

void CAppTcpSource::OnClose(int) {
    DisconnectHook();
}

int CAppTcpSource::OnAfterRecv() {
    return IdleHook();
}

void CAppTcpSource::OnSendData(int kind, uint32_t bytes) {
    ProgressHook(kind, bytes);
}

}  // namespace NETSDK
