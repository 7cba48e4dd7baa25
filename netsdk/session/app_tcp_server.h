// The application's TCP server, through which devices could connect to the
// library: each accepted connection becomes a device channel
// (CAppTcpSource). Nothing in this system makes it listen, so it stays
// stopped; OnAccept is its entry for accepted sockets.
//
// Threading: as CVTcpServer.
#pragma once

#include "util/vtcpserver.h"
#include "util/vtcpsource.h"

namespace NETSDK {

class CAppTcpServer : public VELDRA::CVTcpServer {
public:
    CAppTcpServer() = default;
    ~CAppTcpServer() override;

protected:
    VELDRA::CVTcpSource* NewSource() override;
};

}  // namespace NETSDK
