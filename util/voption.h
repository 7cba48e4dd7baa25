// The settings records callers fill before they connect a TCP client, accept
// on a server or open a UDP endpoint. The transports keep their own copy.
//
// Value objects: not thread-safe.
#pragma once

#include <cstdint>

#include "util/vipaddress.h"

namespace VELDRA {

class CVTcpOption {
public:
    // The IPv4 any address with port 0 and a receive time-out of 20 ms.
    CVTcpOption();
    // The resolved peer and a receive time-out of 200 ms.
    CVTcpOption(const char* host, uint16_t port);
    CVTcpOption(const CVTcpOption&) = default;
    CVTcpOption& operator=(const CVTcpOption&) = default;

    CVIPAddress address;
    bool create_thread = true;
    bool reuse_address = false;
    bool keep_alive = true;
    int recv_timeout = 20;           // ms, each wait for data on the receive thread
    int send_timeout = 500;          // ms, each wait for writability when a send is given 0
    int stop_timeout = 15000;        // ms, how long closing waits for the receive thread
    int keep_alive_time = 10000;     // ms of idleness before the first probe
    int keep_alive_interval = 5000;  // ms between probes
    int send_buffer_size = 0x40000;  // SO_SNDBUF when above 0
    int recv_buffer_size = 0x40000;  // SO_RCVBUF when above 0
    int stack_size = 0;              // receive thread stack; 0 keeps the default
};

class CVUdpOption {
public:
    CVUdpOption() = default;
    CVUdpOption(const CVUdpOption&) = default;
    CVUdpOption& operator=(const CVUdpOption&) = default;

    CVIPAddress local_address;      // bound; port 0 lets the system choose
    CVIPAddress interface_address;  // IPv4 interface for multicast membership
    int ipv6_interface_index = 0;
    uint16_t multicast_ttl = 1;
    bool create_thread = true;
    uint16_t recv_timeout = 200;  // ms, each wait for a datagram on the receive thread
    int stop_timeout = 15000;
    int packets_per_pass = 25;
    bool broadcast = false;
    bool reuse_address = false;
    bool raw_socket = false;
    int send_buffer_size = 0x8000;
    int recv_buffer_size = 0x8000;
    int stack_size = 0;
};

}  // namespace VELDRA
