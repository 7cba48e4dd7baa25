#include "netsdk/session/app_tcp_source.h"

#include <sys/socket.h>

namespace NETSDK {

CAppTcpSource::~CAppTcpSource() {
    // Detached here, while the hooks can still run on a whole object.
    Detach();
    KeepUntilEnded(nullptr);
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

}  // namespace NETSDK
