#include "netsdk/session/app_tcp_client.h"

#include <sys/socket.h>

#include <new>

namespace NETSDK {

template <class Transport>
CAppClientChannel<Transport>::~CAppClientChannel() {
    // Closed here, while the hooks can still run on a whole object.
    Transport::Close(0);
}

template <class Transport>
int CAppClientChannel<Transport>::Release() {
    const int count = Transport::Release();
    if (count <= 0) {
        delete this;
    }
    return count;
}

template <class Transport>
int CAppClientChannel<Transport>::Connect(const VELDRA::CVTcpOption& option,
                                          int connect_timeout_ms) {
    return Transport::Connect(option, connect_timeout_ms);
}

template <class Transport>
void CAppClientChannel<Transport>::Close() {
    Transport::Close(0);
}

template <class Transport>
void CAppClientChannel<Transport>::Shutdown() {
    // While the state says connected, Close has not begun: the socket is ours.
    VELDRA::CVAutoLock hold(&this->state_lock_);
    if (this->state_ == Transport::kConnected) {
        ::shutdown(this->socket_, SHUT_RDWR);
    }
}

template class CAppClientChannel<VELDRA::CVTcpClient>;
template class CAppClientChannel<VELDRA::CVLocalClient>;

CAbstractChannel* NewTcpChannel() {
    return new (std::nothrow) CAppTcpClient();
}

}  // namespace NETSDK
