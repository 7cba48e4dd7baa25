/*
 * Walks the system's interface list once and appends one printable IPv4 address per interface name
 * to the caller's vector, after whatever it already holds. The names accepted so far are kept for
 * one call only.
 */
#include "netsdk/discovery/adapter_list.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace NETSDK {

bool ReadAdapterAddresses(std::vector<std::string>* addresses) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    std::vector<std::string> names;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET ||
            !(entry->ifa_flags & IFF_UP) ||
            std::find(names.begin(), names.end(), entry->ifa_name) != names.end()) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) &&
            std::strcmp(text, "0.0.0.0") != 0) {
            names.emplace_back(entry->ifa_name);
            addresses->emplace_back(text);
        }
    }
    freeifaddrs(list);
    return true;
}

}  // namespace NETSDK
