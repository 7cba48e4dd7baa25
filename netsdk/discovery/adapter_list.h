// The local IPv4 addresses discovery sends from: the first IPv4 address of
// every interface that is up, in the system's order. Loopback counts: a
// device (or a simulator) on this host is then found as well, and where
// loopback is the only interface discovery still works. Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace NETSDK {

// False when the system's list cannot be read.
bool ReadAdapterAddresses(std::vector<std::string>* addresses);

}  // namespace NETSDK
