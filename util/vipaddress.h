// Socket addresses: resolution of host and port, the any/multicast/IPv6
// tests and the text forms the transports key their tables by.
//
// A value object: not thread-safe, copy it freely. Resolution blocks the
// calling thread.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace VELDRA {

class CVIPAddress {
public:
    static constexpr int kStorageSize = 128;

    CVIPAddress() : CVIPAddress(nullptr, 0, 0) {}
    // An empty host gives the any address of the family (IPv6 for AF_INET6,
    // else IPv4); a host that does not resolve gives family 0.
    CVIPAddress(const char* host, uint16_t port, int family = 0);
    CVIPAddress(const CVIPAddress& other);
    CVIPAddress& operator=(const CVIPAddress& other);
    virtual ~CVIPAddress() = default;

    void SetAddress(const char* host, uint16_t port, int family = 0);
    // Takes a system address as the system gave it (accept, recvfrom, ...);
    // a length beyond the storage is cut.
    void SetRaw(const sockaddr* address, socklen_t length);

    int GetFamily() const { return storage_.ss_family; }
    int GetLength() const { return length_; }
    const sockaddr* GetAddr() const { return reinterpret_cast<const sockaddr*>(&storage_); }
    // In host order for IPv4 and IPv6, 0 for other families.
    uint16_t GetPort() const;
    bool IsAny() const;
    // IPv6 that is neither IPv4-compatible nor IPv4-mapped.
    bool IsNativeIPv6() const;
    bool IsMulticast() const;
    // The address without port ("" for other families).
    std::string GetHostString() const;
    // "a.b.c.d:port" or "ipv6/port" ("" for other families).
    std::string ToString() const;

private:
    int length_ = kStorageSize;
    sockaddr_storage storage_{};
};

// IPv4 0.0.0.0 or IPv6 ::.
bool v_is_any_address(const sockaddr* address);

char* v_inet_ntop4(const uint8_t* address, char* destination, size_t size);
char* v_inet_ntop6(const uint8_t* address, char* destination, size_t size);
std::string v_ipv4_string(uint32_t host_order_address);
std::string v_ipv6_string(const uint8_t* address);
void v_resolve_address(const char* host, uint16_t port, sockaddr_storage* storage, int* length,
                       int family);

}  // namespace VELDRA
