// A datagram transport that receives into pooled packet buffers and sends to
// one address or to its group destinations.
//
// Threading: Receive, PopPacket and the packet list belong to the one receive
// thread (or to the owner when there is none); sends may come from any
// thread and serialise on the transport lock.
#pragma once

#include <cstdint>
#include <deque>

#include "util/vipaddress.h"
#include "util/vpool.h"
#include "util/vudptrans.h"

namespace VELDRA {

class CVUdpRawPacket {
public:
    static constexpr uint32_t kCapacity = 65535;

    uint8_t data[kCapacity];
    int length = 0;
    uint32_t tick = 0;  // the millisecond tick when it was received
    CVIPAddress source;
};

class CVUdpSimpleTransmitter : public CVUdpBaseTrans {
public:
    // The largest datagram sent is 65515 bytes.
    static constexpr uint32_t kMaxDatagram = 65515;

    explicit CVUdpSimpleTransmitter(CVPool<CVUdpRawPacket>* pool) : pool_(pool) {}
    ~CVUdpSimpleTransmitter() override;

    // Up to count datagrams; a quiet wait of timeout_ms ends the pass with 0.
    int Receive(uint32_t timeout_ms, int count) override;
    int SendTo(const CVIPAddress& address, const void* data, uint32_t length) override;
    // To every destination of at least the level that shares a bit with the
    // mask; single failures are not reported.
    int SendToGroup(const void* data, uint32_t length, uint32_t mask, int level) override;
    // Gives every listed packet back to the pool.
    void ReleaseAll();
    // The oldest received packet, null when none; give it back with the pool's Put.
    CVUdpRawPacket* PopPacket();

protected:
    void OnClose() override { ReleaseAll(); }

private:
    int CheckSend(const void* data, uint32_t length);
    void GiveBack(CVUdpRawPacket* packet);

    CVPool<CVUdpRawPacket>* pool_;
    std::deque<CVUdpRawPacket*> packets_;  // oldest first
};

}  // namespace VELDRA
