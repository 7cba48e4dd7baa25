// The device's version text ("V1.0.4.3-build:20250717000000") as its login
// record carries it, and the comparison that decides which configuration
// form a device understands. Thread-safe (no state).
#pragma once

#include <string>
#include <string_view>

#include "netsdk/olvnetsdk.h"

namespace NETSDK {

// Devices newer than this take configuration in the session-encrypted form.
constexpr const char* kEncryptedConfigVersion = "V1.0.4.3-build:20250717000000";

// The version text of a device record, read only within its field, which a
// device need not terminate.
std::string VersionText(const NetDeviceInfo& device);

// True only when device is strictly newer than reference: the dotted numbers
// after the leading letter compare first (a missing number counts as 0),
// then the first eight characters of the build texts. Texts without exactly
// one "-build:" are never newer.
bool IsNewerThan(const std::string& device, const std::string& reference);

}  // namespace NETSDK
