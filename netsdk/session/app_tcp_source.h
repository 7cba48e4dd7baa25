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

#include <cstdint>
#include <span>

#include "netsdk/session/abstract_channel.h"
#include "util/vtcpserver.h"
#include "util/vtcpsource.h"

namespace NETSDK {

class CAppTcpSource : public VELDRA::CVTcpSource, public CAbstractChannel {
public:
    explicit CAppTcpSource(VELDRA::CVTcpServer* server) : CVTcpSource(server) {}
    ~CAppTcpSource() override;

    int AddRef() override;
    int Release() override;
    // Has the server unmap, detach and pool the connection; the disconnect
    // hook runs before this returns.
    void Close() override;
    void Shutdown() override;
    bool IsAccepted() const override { return true; }
    VELDRA::CVLock* GetSendLock() override { return &send_lock_; }
    uint32_t GetMaxReceive() const override { return GetBufferCapacity(); }

protected:
    int TransportSend(std::span<const uint8_t* const> pieces, std::span<const uint32_t> lengths,
                      int send_timeout_ms, VELDRA::SendProgress progress) override;
    int OnPacket(uint8_t* buffer, uint32_t length, uint32_t& consumed) override;
    void OnClose(int reason) override;
    int OnAfterRecv() override;
    void OnSendData(int kind, uint32_t bytes) override;
};

}  // namespace NETSDK
