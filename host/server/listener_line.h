// The line printed for each listener that serves, "listener started at (TLS):
// 127.0.0.1:51235..", which names the port it took (the system's choice for
// port 0); scripts and tests read the ports from these lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// label: empty for the plain IPv4 listener, else "IPv6", "TLS", "TLS IPv6",
// "TLS, client certificates" or "TCP".
std::string ListenerLine(std::string_view label, std::string_view address, uint16_t port);
// The label and port of such a line; false for any other line.
bool ParseListenerLine(std::string_view line, std::string* label, uint16_t* port);
