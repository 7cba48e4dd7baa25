// The device framing mixed into a stream transport of the utility library
// (an outgoing client or an accepted connection): the transport's hooks feed
// the channel's, and the channel's sends go out through the transport as one
// gathered message. How a connection lives, closes and shuts down is left to
// the subclass.
//
// Threading: as the transport and CAbstractChannel.
#pragma once

#include <cstdint>
#include <span>

#include "netsdk/session/abstract_channel.h"

namespace NETSDK {

template <class Transport>
class CChannelTransport : public Transport, public CAbstractChannel {
public:
    using Transport::Transport;

    int AddRef() override { return Transport::AddRef(); }
    VELDRA::CVLock* GetSendLock() override { return &this->send_lock_; }
    uint32_t GetMaxReceive() const override { return this->GetBufferCapacity(); }

protected:
    int TransportSend(std::span<const uint8_t* const> pieces, std::span<const uint32_t> lengths,
                      int send_timeout_ms, VELDRA::SendProgress progress) override {
        return this->SendV(pieces, lengths, send_timeout_ms, progress);
    }
    int OnPacket(uint8_t* buffer, uint32_t length, uint32_t& consumed) override {
        return ReceiveHook(buffer, length, &consumed);
    }
    void OnClose(int) override { DisconnectHook(); }
    int OnAfterRecv() override { return IdleHook(); }
    void OnSendData(int kind, uint32_t bytes) override { ProgressHook(kind, bytes); }
};

}  // namespace NETSDK
