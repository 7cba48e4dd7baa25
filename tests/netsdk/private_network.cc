/*
 * Moves the calling process into a new user and network namespace and makes multicast work there
 * on loopback alone. The order matters: the namespaces come first, then the id maps, then the
 * interface, then the route that needs it up. Helpers return false and leave the reason in errno,
 * and the first failure ends the sequence. The outcome is kept in one static string, empty on
 * success, which later callers read.
 */
#include "tests/netsdk/private_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace netsdk_test {
namespace {

std::string& Problem() {
    static std::string problem = "not entered";
    return problem;
}

bool WriteFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The kernel takes an id map in a single write, so a short write counts as failure and is not
    // continued.
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

bool LoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    // The current flags were read first, so IFF_UP is added without clearing the others.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}

// Multicast goes out on loopback, as it would on a host's default route.
bool MulticastRoute() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    rtentry route{};
    auto* destination = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
    destination->sin_family = AF_INET;
    destination->sin_addr.s_addr = htonl(0xE0000000);  // 224.0.0.0/4
    auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
    mask->sin_family = AF_INET;
    mask->sin_addr.s_addr = htonl(0xF0000000);
    route.rt_gateway.sa_family = AF_INET;
    route.rt_flags = RTF_UP;
    char device[] = "lo";
    route.rt_dev = device;
    const bool added = ioctl(fd, SIOCADDRT, &route) == 0;
    close(fd);
    return added;
}

}  // namespace

std::string EnterPrivateNetwork() {
    // Read before unshare: until the maps are written, the new namespace reports the overflow ids
    // instead.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        return Problem() = std::string("unshare: ") + std::strerror(errno);
    }
    // An unprivileged process may write gid_map only after setgroups is denied. Each map covers
    // one id: for uid 1000, "0 1000 1" makes it 0 inside.
    if (!WriteFile("/proc/self/setgroups", "deny") ||
        !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return Problem() = std::string("user namespace maps: ") + std::strerror(errno);
    }
    if (!LoopbackUp()) {
        return Problem() = std::string("loopback up: ") + std::strerror(errno);
    }
    if (!MulticastRoute()) {
        return Problem() = std::string("multicast route: ") + std::strerror(errno);
    }
    return Problem() = "";
}

const std::string& PrivateNetworkProblem() {
    return Problem();
}

}  // namespace netsdk_test
