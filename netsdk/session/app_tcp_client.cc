#include "netsdk/session/app_tcp_client.h"

#include <sys/socket.h>

#include <new>

namespace NETSDK {

CAppTcpClient::~CAppTcpClient() {
    // Closed here, while the hooks can still run on a whole object.
    VELDRA::CVTcpClient::Close(0);
}

int CAppTcpClient::AddRef() {
    return VELDRA::CVTcpClient::AddRef();
}

int CAppTcpClient::Release() {
    const int count = VELDRA::CVTcpClient::Release();
    if (count <= 0) {
        delete this;
    }
    return count;
}

int CAppTcpClient::Connect(const VELDRA::CVTcpOption& option, int connect_timeout_ms) {
    return VELDRA::CVTcpClient::Connect(option, connect_timeout_ms);
}

void CAppTcpClient::Close() {
    VELDRA::CVTcpClient::Close(0);
}

void CAppTcpClient::Shutdown() {
    // While the state says connected, Close has not begun: the socket is ours.
    VELDRA::CVAutoLock hold(&state_lock_);
    if (state_ == kConnected) {
        ::shutdown(socket_, SHUT_RDWR);
    }
}

int CAppTcpClient::TransportSend(std::span<const uint8_t* const> pieces,
                                 std::span<const uint32_t> lengths, int send_timeout_ms,
                                 VELDRA::SendProgress progress) {
    return SendV(pieces, lengths, send_timeout_ms, progress);
}

int CAppTcpClient::OnPacket(uint8_t* buffer, uint32_t length, uint32_t& consumed) {
    return ReceiveHook(buffer, length, &consumed);
}

void CAppTcpClient::OnClose(int) {
    DisconnectHook();
}

int CAppTcpClient::OnAfterRecv() {
    return IdleHook();
}

void CAppTcpClient::OnSendData(int kind, uint32_t bytes) {
    ProgressHook(kind, bytes);
}

CAbstractChannel* NewTcpChannel() {
    return new (std::nothrow) CAppTcpClient();
}

}  // namespace NETSDK
