// A device connection that a device opened to us: a connection accepted by
// the application's TCP server, with the device framing, heartbeat and
// object binding mixed in. Unlike the client channels it never deletes
// itself: once detached it belongs to its server's pool, which hands it out
// again only when nothing references it.
//
// Threading: as CVTcpSource and CAbstractChannel; the hooks run on the
// receive thread, the disconnect hook on whichever thread has the server
// remove the connection.
#pragma once

#include "netsdk/session/channel_transport.h"
#include "util/vtcpserver.h"
#include "util/vtcpsource.h"

namespace NETSDK {

class CAppTcpSource : public CChannelTransport<VELDRA::CVTcpSource> {
public:
    explicit CAppTcpSource(VELDRA::CVTcpServer* server) : CChannelTransport(server) {}
    ~CAppTcpSource() override;

    int Release() override;
    // Has the server unmap, detach and pool the connection; the disconnect
    // hook runs before this returns.
    void Close() override;
    void Shutdown() override;
    bool IsAccepted() const override { return true; }
};

}  // namespace NETSDK
