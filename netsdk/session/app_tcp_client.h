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

#include <cstdint>
#include <span>

#include "netsdk/session/abstract_channel.h"
#include "util/vtcpclient.h"

namespace NETSDK {

template <class Transport>
class CAppClientChannel : public Transport, public CAbstractChannel {
public:
    CAppClientChannel() = default;
    ~CAppClientChannel() override;

    int AddRef() override;
    // Deletes the client at zero.
    int Release() override;
    int Connect(const VELDRA::CVTcpOption& option, int connect_timeout_ms) override;
    void Close() override;
    void Shutdown() override;
    VELDRA::CVLock* GetSendLock() override { return &this->send_lock_; }
    uint32_t GetMaxReceive() const override { return this->GetBufferCapacity(); }

protected:
    int TransportSend(std::span<const uint8_t* const> pieces, std::span<const uint32_t> lengths,
                      int send_timeout_ms, VELDRA::SendProgress progress) override;
    int OnPacket(uint8_t* buffer, uint32_t length, uint32_t& consumed) override;
    void OnClose(int reason) override;
    int OnAfterRecv() override;
    void OnSendData(int kind, uint32_t bytes) override;
};

extern template class CAppClientChannel<VELDRA::CVTcpClient>;
extern template class CAppClientChannel<VELDRA::CVLocalClient>;

using CAppTcpClient = CAppClientChannel<VELDRA::CVTcpClient>;
using CAppLocalClient = CAppClientChannel<VELDRA::CVLocalClient>;

// A new, unconnected TCP channel; null when out of memory.
CAbstractChannel* NewTcpChannel();

}  // namespace NETSDK
