// Puts the test process into a private network namespace (through a user
// namespace, so no privilege is needed) with its loopback interface up.
// Discovery uses fixed UDP ports, broadcast and multicast: there it can
// neither disturb nor be disturbed by anything on the host, and nothing leaves
// loopback. Child processes (the device simulator) inherit the namespace.
//
// Threading: EnterPrivateNetwork must run while the process has one thread
// (first thing in main); the problem text may be read from any thread after.
#pragma once

#include <string>

namespace netsdk_test {

// Empty on success, otherwise why the namespace could not be made.
std::string EnterPrivateNetwork();
// What EnterPrivateNetwork answered (empty before it ran: "not entered").
const std::string& PrivateNetworkProblem();

}  // namespace netsdk_test
