#include "netsdk/session/app_tcp_server.h"

#include <new>

#include "netsdk/session/app_tcp_source.h"

namespace NETSDK {

CAppTcpServer::~CAppTcpServer() {
    // Stopped here, while the connections' hooks can still reach a whole server.
    Stop();
}

VELDRA::CVTcpSource* CAppTcpServer::NewSource() {
    return new (std::nothrow) CAppTcpSource(this);
}

}  // namespace NETSDK
