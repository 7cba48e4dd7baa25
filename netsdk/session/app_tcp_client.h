// A device connection over TCP: the utility library's client transport with
// the device framing, heartbeat and object binding mixed in. It deletes
// itself when its last reference goes (the open connection holds one until
// its receive thread has ended).
//
// Threading: as CVTcpClient and CAbstractChannel; the hooks run on the
// receive thread, the disconnect hook on whichever thread closes.
#pragma once

#include <cstdint>
#include <span>

#include "netsdk/session/abstract_channel.h"
#include "util/vtcpclient.h"

namespace NETSDK {

class CAppTcpClient : public VELDRA::CVTcpClient, public CAbstractChannel {
public:
    CAppTcpClient() = default;
    ~CAppTcpClient() override;

    int AddRef() override;
    // Deletes the client at zero.
    int Release() override;
    int Connect(const VELDRA::CVTcpOption& option, int connect_timeout_ms) override;
    void Close() override;
    void Shutdown() override;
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

// A new, unconnected TCP channel; null when out of memory.
CAbstractChannel* NewTcpChannel();

}  // namespace NETSDK
