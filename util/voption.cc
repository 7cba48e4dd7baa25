/*
 * Builds TCP settings from the member defaults or for a named peer.
 */
#include "util/voption.h"

namespace VELDRA {

CVTcpOption::CVTcpOption() = default;

CVTcpOption::CVTcpOption(const char* host, uint16_t port)
    : address(host, port), recv_timeout(200) {}

}  // namespace VELDRA
