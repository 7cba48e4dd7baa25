// The safety options a scriptable component states per interface: whether it
// is safe for untrusted callers and for untrusted initialisation data, and
// the identifiers of the interfaces those options are stated for.
//
// Implementations answer from constant data; any thread may ask.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/result.h"

namespace platform::com {

inline constexpr uint32_t kSafeForUntrustedCaller = 1;
inline constexpr uint32_t kSafeForUntrustedData = 2;

// Interfaces of persistent initialisation, named in safety questions.
inline constexpr Guid kIidPersistPropertyBag{
    0x37D84F60, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr Guid kIidPersistStreamInit{
    0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
inline constexpr Guid kIidPersistStorage{
    0x0000010A, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr Guid kIidPersistMemory{
    0xBD1AE5E0, 0xA6AE, 0x11CE, {0xBD, 0x37, 0x50, 0x42, 0x00, 0xC1, 0x00, 0x00}};

class ObjectSafety {
public:
    static constexpr Guid kIid{
        0xCB5BDC81, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};

    virtual ~ObjectSafety() = default;
    virtual HResult GetInterfaceSafetyOptions(const Guid& iid, uint32_t* supported,
                                              uint32_t* enabled) = 0;
    virtual HResult SetInterfaceSafetyOptions(const Guid& iid, uint32_t option_set_mask,
                                              uint32_t enabled_options) = 0;
};

}  // namespace platform::com
