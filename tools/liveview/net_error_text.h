// Readable text for the network library's result codes.
#pragma once

#include <string>

namespace liveview {

// "wrong user or password (NETERR_BAD_CREDENTIALS, 0x80008f0b)"; a code the
// library does not define is a device's own result.
std::string DescribeNetError(int code);

}  // namespace liveview
