/*
 * Builds the text keys of a session: port 80 ends as "::00080", and a non-empty auth_id replaces
 * address and port.
 */
#include "control/session/device_base_info.h"

#include <cstdio>

std::string CDeviceBaseInfo::GetSessionKey() const {
    char port_text[8];
    std::snprintf(port_text, sizeof port_text, "%05d", static_cast<int>(port));
    return address + "::" + port_text;
}

std::string CDeviceBaseInfo::GetRegistryKey() const {
    return auth_id.empty() ? GetSessionKey() : auth_id;
}
