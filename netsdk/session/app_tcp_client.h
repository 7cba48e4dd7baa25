// A device connection that the library opens: the utility library's client
// transport with the device framing, heartbeat and object binding mixed in,
// over TCP (CAppTcpClient) or over a local stream socket (CAppLocalClient,
// which the login would choose by a local-transport switch that nothing in
// this system sets). It deletes itself when its last reference goes (the
// open connection holds one until its receive thread has ended).
//
// Threading: as CVTcpClient and CAbstractChannel; the hooks run on the
// receive thread, the disconnect hook on whichever thread closes.
#pragma once

#include "netsdk/session/channel_transport.h"
#include "util/vtcpclient.h"

namespace NETSDK {

template <class Transport>
class CAppClientChannel : public CChannelTransport<Transport> {
public:
    CAppClientChannel() = default;
    ~CAppClientChannel() override;

    // Deletes the client at zero.
    int Release() override;
    int Connect(const VELDRA::CVTcpOption& option, int connect_timeout_ms) override;
    void Close() override;
    void Shutdown() override;
};

extern template class CAppClientChannel<VELDRA::CVTcpClient>;
extern template class CAppClientChannel<VELDRA::CVLocalClient>;

using CAppTcpClient = CAppClientChannel<VELDRA::CVTcpClient>;
using CAppLocalClient = CAppClientChannel<VELDRA::CVLocalClient>;

// A new, unconnected TCP channel; null when out of memory.
CAbstractChannel* NewTcpChannel();

}  // namespace NETSDK
