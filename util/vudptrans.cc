/*
 * Manages the life of one bound socket and what hangs on it: group memberships and the table of
 * send destinations. Open prepares the socket in a local variable and publishes it in socket_ once
 * it is bound; Close withdraws it first and then empties the tables. Both run under the recursive
 * lock, and open_ tells the other operations whether the socket may be used. Receiving and sending
 * are refused here and left to subclasses.
 */
#include "util/vudptrans.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "util/vresult.h"

namespace VELDRA {

// Virtual calls no longer reach a subclass from here, so a subclass that overrides OnClose has to
// call Close in its own destructor. This call then finds open_ false and returns.
CVUdpBaseTrans::~CVUdpBaseTrans() {
    Close();
}

int CVUdpBaseTrans::Open(const CVUdpOption& settings) {
    const int family = settings.local_address.GetFamily();
    if (family != AF_INET && family != AF_INET6) {
        return V_ERR_FAMILY;
    }
    CVAutoLock hold(&lock_);
    if (open_) {
        return V_ERR_TRANS_OPEN;
    }
    VSOCKET s = socket(family, (settings.raw_socket ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return V_ERR_SOCKET_CREATE;
    }
    // Set before bind, since address reuse has to be in force when the address is claimed.
    v_set_sockopt(s, {.reuse_address = settings.reuse_address,
                      .recv_buffer = settings.recv_buffer_size,
                      .send_buffer = settings.send_buffer_size,
                      .broadcast = settings.broadcast});
    local_address_ = settings.local_address;
    interface_address_ = settings.interface_address;
    ipv6_interface_index_ = settings.ipv6_interface_index;
    bool bound =
        bind(s, local_address_.GetAddr(), static_cast<socklen_t>(local_address_.GetLength())) == 0;
    // Port 0 lets the system pick a port. The address is read back so that GetLocalPort answers
    // the real one, and a failed read counts as a failed bind.
    if (bound && local_address_.GetPort() == 0) {
        sockaddr_storage actual{};
        socklen_t length = sizeof(actual);
        bound = getsockname(s, reinterpret_cast<sockaddr*>(&actual), &length) == 0;
        local_address_.SetRaw(reinterpret_cast<sockaddr*>(&actual), length);
    }
    if (!bound) {
        v_close_socket(s);
        return V_ERR_BIND;
    }
    // Stored before the next call, because SetMulticastTTL works on socket_ and answers false
    // while it is invalid. Its result is not checked, so a refused TTL does not fail Open.
    socket_ = s;
    SetMulticastTTL(settings.multicast_ttl);
    ClearDestinations();
    open_ = true;
    return V_OK;
}

void CVUdpBaseTrans::Close() {
    CVAutoLock hold(&lock_);
    if (!open_) {
        return;
    }
    // Withdrawn before it is closed: the receive thread reads socket_ without the lock, and a
    // later read should find V_INVALID_SOCKET, not a descriptor number the system may have given
    // out again.
    VSOCKET s = socket_.exchange(V_INVALID_SOCKET);
    v_close_socket(s);
    ClearDestinations();
    groups_.RemoveAll();
    OnClose();
    open_ = false;
}

// The lock keeps Close from closing the descriptor between the read of socket_ and the wake call.
void CVUdpBaseTrans::WakeReceiver() {
    CVAutoLock hold(&lock_);
    v_wake_receiver(socket_);
}

int CVUdpBaseTrans::JoinGroup(const CVIPAddress& group) {
    CVAutoLock hold(&lock_);
    if (!open_) {
        return V_ERR_TRANS_NOT_OPEN;
    }
    if (!group.IsMulticast()) {
        return V_ERR_NOT_MULTICAST;
    }
    const std::string key = group.GetHostString();
    CVIPAddress joined;
    if (groups_.Lookup(key.c_str(), joined)) {
        return V_ERR_EXISTS;
    }
    if (!SetGroupOption(IP_ADD_MEMBERSHIP, group)) {
        return V_ERR_JOIN_GROUP;
    }
    // Recorded only after the system accepted the join, so a failed join can be tried again
    // without V_ERR_EXISTS.
    groups_[key.c_str()] = group;
    return V_OK;
}

bool CVUdpBaseTrans::SetGroupOption(int option, const CVIPAddress& group) {
    if (socket_ == V_INVALID_SOCKET) {
        return false;
    }
    if (group.GetFamily() == AF_INET6) {
        ipv6_mreq request{};
        request.ipv6mr_multiaddr =
            reinterpret_cast<const sockaddr_in6*>(group.GetAddr())->sin6_addr;
        // Index 0, the default, leaves the choice of interface to the system.
        request.ipv6mr_interface = static_cast<unsigned>(ipv6_interface_index_);
        const int v6_option =
            option == IP_ADD_MEMBERSHIP ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP;
        return setsockopt(socket_, IPPROTO_IPV6, v6_option, &request, sizeof(request)) == 0;
    }
    if (group.GetFamily() == AF_INET) {
        ip_mreq request{};
        request.imr_multiaddr = reinterpret_cast<const sockaddr_in*>(group.GetAddr())->sin_addr;
        // Without an IPv4 interface address the zeroed field stays INADDR_ANY, and the system
        // chooses the interface.
        if (interface_address_.GetFamily() == AF_INET) {
            request.imr_interface =
                reinterpret_cast<const sockaddr_in*>(interface_address_.GetAddr())->sin_addr;
        }
        return setsockopt(socket_, IPPROTO_IP, option, &request, sizeof(request)) == 0;
    }
    return false;
}

bool CVUdpBaseTrans::SetMulticastTTL(uint16_t ttl) {
    if (socket_ == V_INVALID_SOCKET) {
        return false;
    }
    // Widened to int, the type the IPv6 option requires. The system refuses values above 255, so a
    // ttl of 300 answers false.
    const int value = ttl;
    if (local_address_.GetFamily() == AF_INET) {
        return setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_TTL, &value, sizeof(value)) == 0;
    }
    if (local_address_.GetFamily() == AF_INET6) {
        return setsockopt(socket_, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &value, sizeof(value)) == 0;
    }
    return false;
}

// The table owns its destinations. The entries point at deleted objects until RemoveAll, which is
// why the lock is held across both steps: a group send walks the same table.
void CVUdpBaseTrans::ClearDestinations() {
    CVAutoLock hold(&lock_);
    for (VPOSITION position = destinations_.GetStartPosition(); position;) {
        std::string key;
        CVDestination* destination = nullptr;
        // Also moves position on, which is what ends the loop.
        destinations_.GetNextAssoc(position, key, destination);
        delete destination;
    }
    destinations_.RemoveAll();
}

uint16_t CVUdpBaseTrans::GetLocalPort() {
    CVAutoLock hold(&lock_);
    return local_address_.GetPort();
}

int CVUdpBaseTrans::Receive(uint32_t /*timeout_ms*/, int /*count*/) {
    return V_ERR_NOT_SUPPORTED;
}

int CVUdpBaseTrans::SendTo(const CVIPAddress& /*address*/, const void* /*data*/,
                           uint32_t /*length*/) {
    return V_ERR_NOT_SUPPORTED;
}

int CVUdpBaseTrans::SendToGroup(const void* /*data*/, uint32_t /*length*/, uint32_t /*mask*/,
                                int /*level*/) {
    return V_ERR_NOT_SUPPORTED;
}

void CVUdpBaseTrans::OnClose() {}

}  // namespace VELDRA
