/*
 * Fills a sockaddr_storage from a host name, a port or a raw system address, and reads family,
 * port, class and text back out of it. The class methods look at the stored family first and then
 * view the same bytes as IPv4 or IPv6, giving an empty, zero or false answer for other families.
 * The text helpers work on address bytes in network order and build into a local buffer, so a
 * destination that is too small gets nothing written.
 */
#include "util/vipaddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace VELDRA {
namespace {

const uint8_t* Ipv6Bytes(const sockaddr* address) {
    return reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr;
}

const uint8_t* Ipv4Bytes(const sockaddr* address) {
    return reinterpret_cast<const uint8_t*>(
        &reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

bool IsV4Compatible(const uint8_t* a) {
    return std::all_of(a, a + 12, [](uint8_t b) { return b == 0; });
}

bool IsV4Mapped(const uint8_t* a) {
    // Mapped form: ten zero bytes, then FF FF, with the IPv4 address in bytes 12 to 15.
    return std::all_of(a, a + 10, [](uint8_t b) { return b == 0; }) && a[10] == 0xFF &&
           a[11] == 0xFF;
}

// The longest run of zero groups (the earlier on a tie); length 0 when none is worth compressing.
void LongestZeroRun(const uint16_t* groups, int* start, int* length) {
    *start = -1;
    *length = 0;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && groups[j] == 0) {
            ++j;
        }
        // Strictly greater, so the earlier run wins a tie: groups 1 0 0 2 0 0 3 4 give start 1,
        // length 2.
        if (j - i > *length) {
            *start = i;
            *length = j - i;
        }
        // A nonzero group leaves j equal to i and must still advance, or the loop would not end.
        i = j == i ? i + 1 : j;
    }
    // A single zero group is written as 0, not as "::".
    if (*length < 2) {
        *start = -1;
        *length = 0;
    }
}

}  // namespace

bool v_is_any_address(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr == 0;
    }
    if (address->sa_family == AF_INET6) {
        const uint8_t* a = Ipv6Bytes(address);
        return std::all_of(a, a + 16, [](uint8_t b) { return b == 0; });
    }
    return false;
}

char* v_inet_ntop4(const uint8_t* address, char* destination, size_t size) {
    char text[16];
    int length = std::snprintf(text, sizeof(text), "%u.%u.%u.%u", address[0], address[1],
                               address[2], address[3]);
    if (length < 0 || static_cast<size_t>(length) >= size) {
        return nullptr;
    }
    std::memcpy(destination, text, static_cast<size_t>(length) + 1);
    return destination;
}

char* v_inet_ntop6(const uint8_t* address, char* destination, size_t size) {
    uint16_t groups[8];
    for (int i = 0; i < 8; ++i) {
        // The high byte comes first: bytes 0x12 0x34 make group 0x1234 on any machine.
        groups[i] = static_cast<uint16_t>(address[2 * i] << 8 | address[2 * i + 1]);
    }
    int run_start = 0, run_length = 0;
    LongestZeroRun(groups, &run_start, &run_length);
    const bool embedded_v4 =
        run_start == 0 && (run_length == 6 || (run_length == 5 && groups[5] == 0xFFFF));
    const int group_count = embedded_v4 ? 6 : 8;
    std::string text;
    char piece[8];
    for (int i = 0; i < group_count; ++i) {
        // run_start is -1 when nothing is compressed and so matches no index. Otherwise the loop's
        // own ++i completes the skip: a run of 5 at index 2 sets i to 6, and the next group read
        // is 7.
        if (i == run_start) {
            text += "::";
            i += run_length - 1;
            continue;
        }
        // No separator at the start or straight after "::", which already ends in a colon.
        if (!text.empty() && text.back() != ':') {
            text += ':';
        }
        std::snprintf(piece, sizeof(piece), "%x", groups[i]);
        text += piece;
    }
    if (embedded_v4) {
        if (text.back() != ':') {
            text += ':';
        }
        char v4[16];
        v_inet_ntop4(address + 12, v4, sizeof(v4));
        text += v4;
    }
    if (text.size() + 1 > size) {
        return nullptr;
    }
    std::memcpy(destination, text.c_str(), text.size() + 1);
    return destination;
}

std::string v_ipv4_string(uint32_t host_order_address) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(host_order_address >> 24),
                              static_cast<uint8_t>(host_order_address >> 16),
                              static_cast<uint8_t>(host_order_address >> 8),
                              static_cast<uint8_t>(host_order_address)};
    char text[24];
    return v_inet_ntop4(bytes, text, sizeof(text)) ? text : "";
}

std::string v_ipv6_string(const uint8_t* address) {
    char text[128];
    return v_inet_ntop6(address, text, sizeof(text)) ? text : "";
}

void v_resolve_address(const char* host, uint16_t port, sockaddr_storage* storage, int* length,
                       int family) {
    *length = CVIPAddress::kStorageSize;
    // The zeroed storage is what a failed lookup leaves behind, hence family 0. It also supplies
    // the all-zero any address for the branches below, which set just family and port.
    std::memset(storage, 0, sizeof(*storage));
    if (host && *host) {
        // Zeroed hints accept any address family, and the first result is the one taken; the
        // family argument matters only for an empty host.
        addrinfo hints{};
        addrinfo* results = nullptr;
        char service[8];
        std::snprintf(service, sizeof(service), "%u", port);
        if (getaddrinfo(host, service, &hints, &results) == 0 && results) {
            const size_t copied = std::min<size_t>(results->ai_addrlen, sizeof(*storage));
            std::memcpy(storage, results->ai_addr, copied);
            *length = static_cast<int>(copied);
        }
        if (results) {
            freeaddrinfo(results);
        }
        return;
    }
    if (family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        *length = sizeof(sockaddr_in6);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        *length = sizeof(sockaddr_in);
    }
}

CVIPAddress::CVIPAddress(const char* host, uint16_t port, int family) {
    SetAddress(host, port, family);
}

CVIPAddress::CVIPAddress(const CVIPAddress& other)
    : length_(other.length_), storage_(other.storage_) {}

CVIPAddress& CVIPAddress::operator=(const CVIPAddress& other) {
    length_ = other.length_;
    storage_ = other.storage_;
    return *this;
}

void CVIPAddress::SetAddress(const char* host, uint16_t port, int family) {
    v_resolve_address(host, port, &storage_, &length_, family);
}

void CVIPAddress::SetRaw(const sockaddr* address, socklen_t length) {
    // Cleared first, so a short address leaves no bytes of the previous one. The caller's address
    // must therefore not point into this object's own storage.
    storage_ = sockaddr_storage{};
    const size_t copied = std::min<size_t>(length, sizeof(storage_));
    if (address) {
        std::memcpy(&storage_, address, copied);
    }
    length_ = static_cast<int>(copied);
}

uint16_t CVIPAddress::GetPort() const {
    if (GetFamily() == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
    }
    if (GetFamily() == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
    }
    return 0;
}

bool CVIPAddress::IsAny() const {
    return v_is_any_address(GetAddr());
}

bool CVIPAddress::IsNativeIPv6() const {
    if (GetFamily() != AF_INET6) {
        return false;
    }
    const uint8_t* a = Ipv6Bytes(GetAddr());
    return !IsV4Compatible(a) && !IsV4Mapped(a);
}

bool CVIPAddress::IsMulticast() const {
    if (GetFamily() == AF_INET) {
        // The top four bits 1110 mark IPv4 multicast, first byte 224 to 239: 239 is 0xEF and masks
        // to 0xE0, while 240 masks to 0xF0.
        return (Ipv4Bytes(GetAddr())[0] & 0xF0) == 0xE0;
    }
    if (GetFamily() == AF_INET6) {
        return Ipv6Bytes(GetAddr())[0] == 0xFF;
    }
    return false;
}

std::string CVIPAddress::GetHostString() const {
    char text[128];
    if (GetFamily() == AF_INET) {
        return v_inet_ntop4(Ipv4Bytes(GetAddr()), text, sizeof(text)) ? text : "";
    }
    if (GetFamily() == AF_INET6) {
        const uint8_t* a = Ipv6Bytes(GetAddr());
        if (IsNativeIPv6()) {
            return v_ipv6_string(a);
        }
        return v_inet_ntop4(a + 12, text, sizeof(text)) ? text : "";
    }
    return "";
}

std::string CVIPAddress::ToString() const {
    char text[160];
    if (GetFamily() == AF_INET) {
        std::snprintf(text, sizeof(text), "%s:%d", GetHostString().c_str(), GetPort());
        return text;
    }
    if (GetFamily() == AF_INET6) {
        // A slash sets off the port because the address itself contains colons.
        std::snprintf(text, sizeof(text), "%s/%d", v_ipv6_string(Ipv6Bytes(GetAddr())).c_str(),
                      GetPort());
        return text;
    }
    return "";
}

}  // namespace VELDRA
