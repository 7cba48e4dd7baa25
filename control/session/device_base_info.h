// The connection parameters of a control or a device session, and the key of
// the session registry. Texts are UTF-8. A value object.
#pragma once

#include <cstdint>
#include <string>

class CDeviceBaseInfo {
public:
    CDeviceBaseInfo() = default;
    virtual ~CDeviceBaseInfo() = default;
    CDeviceBaseInfo(const CDeviceBaseInfo&) = default;
    CDeviceBaseInfo& operator=(const CDeviceBaseInfo&) = default;

    // Address, "::" and the port as five digits: "192.168.1.10::00080".
    std::string GetSessionKey() const;
    // The AuthId when it is not empty, else GetSessionKey().
    std::string GetRegistryKey() const;

    std::string address;
    uint16_t port = 0;
    std::string user;
    std::string password;
    std::string auth_id;
    int32_t channel = -1;  // the owning control's current preview; -1 when none
    int32_t stream = -1;
};
