/*
 * Moves datagrams between the socket and packet buffers. Receive takes a buffer from the pool, or
 * from the heap when the pool has none, fills it and appends it to packets_; PopPacket hands it
 * on, and ReleaseAll returns whatever is still listed. Sends bypass the buffers and go straight to
 * the socket under the transport lock.
 */
#include "util/vudptransmitter.h"

#include <new>
#include <string>

#include "platform/base/clock.h"
#include "util/vresult.h"

namespace VELDRA {

// Close has to run here, while packets_ still exists and OnClose still resolves to this class, or
// the listed packets would not be given back.
CVUdpSimpleTransmitter::~CVUdpSimpleTransmitter() {
    Close();
}

void CVUdpSimpleTransmitter::GiveBack(CVUdpRawPacket* packet) {
    if (pool_->Put(packet) != V_OK) {
        delete packet;  // a pool that is not set up keeps nothing
    }
}

int CVUdpSimpleTransmitter::Receive(uint32_t timeout_ms, int count) {
    for (int i = 0; i < count; ++i) {
        CVUdpRawPacket* packet = pool_->Get();
        if (!packet) {
            packet = new (std::nothrow) CVUdpRawPacket;
            if (!packet) {
                return V_ERR_NULL;
            }
        }
        uint32_t received = 0;
        sockaddr_storage source{};
        int source_length = 0;
        int code = v_udp_recv(socket_, packet->data, CVUdpRawPacket::kCapacity, received, &source,
                              source_length, timeout_ms);
        // Packets taken earlier in the pass stay listed. With count 4 and two datagrams followed
        // by silence, the answer is V_OK and two packets wait in the list.
        if (code != V_OK) {
            GiveBack(packet);
            return code == V_ERR_TIMEOUT ? V_OK : code;
        }
        packet->length = static_cast<int>(received);
        packet->source.SetRaw(reinterpret_cast<sockaddr*>(&source),
                              static_cast<socklen_t>(source_length));
        packet->tick = platform::TickCount32();
        packets_.push_back(packet);
    }
    return V_OK;
}

// Reads open_, so the caller holds the lock. A length of 65515 passes, 65516 does not.
int CVUdpSimpleTransmitter::CheckSend(const void* data, uint32_t length) {
    if (!data) {
        return V_ERR_NULL;
    }
    if (!open_) {
        return V_ERR_TRANS_NOT_OPEN;
    }
    return length > kMaxDatagram ? V_ERR_DATAGRAM_SIZE : V_OK;
}

int CVUdpSimpleTransmitter::SendTo(const CVIPAddress& address, const void* data, uint32_t length) {
    // An empty send succeeds before any check, even on a closed transport, and puts nothing on the
    // wire.
    if (length == 0) {
        return V_OK;
    }
    CVAutoLock hold(&lock_);
    int code = CheckSend(data, length);
    if (code != V_OK) {
        return code;
    }
    return v_udp_send(socket_, data, length, address.GetAddr(), address.GetLength());
}

int CVUdpSimpleTransmitter::SendToGroup(const void* data, uint32_t length, uint32_t mask,
                                        int level) {
    if (length == 0) {
        return V_OK;
    }
    CVAutoLock hold(&lock_);
    int code = CheckSend(data, length);
    if (code != V_OK) {
        return code;
    }
    for (VPOSITION position = destinations_.GetStartPosition(); position;) {
        std::string key;
        CVDestination* destination = nullptr;
        destinations_.GetNextAssoc(position, key, destination);
        // For level 2 and mask 6, a destination of level 3 and group mask 4 is served; one of
        // level 1, or with group mask 1, is skipped.
        if (destination->level >= level && (destination->group_mask & mask) != 0) {
            v_udp_send(socket_, data, length, destination->address.GetAddr(),
                       destination->address.GetLength());
        }
    }
    return V_OK;
}

// The list has no lock of its own, so this must not overlap Receive or PopPacket on another
// thread.
void CVUdpSimpleTransmitter::ReleaseAll() {
    for (CVUdpRawPacket* packet : packets_) {
        GiveBack(packet);
    }
    packets_.clear();
}

// Ownership passes to the caller; ReleaseAll no longer reaches the packet.
CVUdpRawPacket* CVUdpSimpleTransmitter::PopPacket() {
    if (packets_.empty()) {
        return nullptr;
    }
    CVUdpRawPacket* packet = packets_.front();
    packets_.pop_front();
    return packet;
}

}  // namespace VELDRA
