// A bound datagram (or raw) socket with its multicast memberships and a table
// of group destinations. Receiving and sending are offered by subclasses.
//
// Threading: Open, Close, JoinGroup and the sends serialise on the transport
// lock (recursive: Open and Close take it again); a subclass's Receive runs
// on one receive thread without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "util/vipaddress.h"
#include "util/vlock.h"
#include "util/vmap.h"
#include "util/voption.h"
#include "util/vsockcall.h"

namespace VELDRA {

class CVDestination {
public:
    virtual ~CVDestination() = default;

    CVIPAddress address;
    uint32_t group_mask = 0;
    int level = 0;
};

class CVUdpBaseTrans {
public:
    static constexpr uint32_t kTableBuckets = 8317;

    CVUdpBaseTrans() = default;
    virtual ~CVUdpBaseTrans();
    CVUdpBaseTrans(const CVUdpBaseTrans&) = delete;
    CVUdpBaseTrans& operator=(const CVUdpBaseTrans&) = delete;

    int Open(const CVUdpOption& settings);
    void Close();
    // Memberships end with the socket; a group is joined once.
    int JoinGroup(const CVIPAddress& group);
    // option: IP_ADD_MEMBERSHIP or IP_DROP_MEMBERSHIP (the IPv6 equivalents
    // are used for an IPv6 group).
    bool SetGroupOption(int option, const CVIPAddress& group);
    bool SetMulticastTTL(uint16_t ttl);
    void ClearDestinations();
    uint16_t GetLocalPort();
    // Ends a receive wait on the socket at once.
    void WakeReceiver();

    // Each answers V_ERR_NOT_SUPPORTED here.
    virtual int Receive(uint32_t timeout_ms, int count);
    virtual int SendTo(const CVIPAddress& address, const void* data, uint32_t length);
    virtual int SendToGroup(const void* data, uint32_t length, uint32_t mask, int level);

protected:
    // After the socket is closed.
    virtual void OnClose();

    std::atomic<VSOCKET> socket_{V_INVALID_SOCKET};
    CVLock lock_;
    bool open_ = false;  // lock
    CVIPAddress local_address_;
    CVIPAddress interface_address_;
    int ipv6_interface_index_ = 0;
    CVMap<std::string, const char*, CVIPAddress, CVIPAddress> groups_{kTableBuckets};
    CVMap<std::string, const char*, CVDestination*, CVDestination*> destinations_{kTableBuckets};
};

}  // namespace VELDRA
