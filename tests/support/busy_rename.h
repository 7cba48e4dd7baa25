// A file system that refuses, for a while, to rename a file over another
// (EBUSY), as a network share does while another program reads the target,
// stood in for on the local disk: a test program that links this defines
// rename() in place of the C library's, so that the code it links and the
// libraries it loads call it. Without a refusal set, it is the C library's.
//
// Thread-safe.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace test_support {

// While it lives, renames onto one path are refused.
class BusyRename {
public:
    static constexpr int kAlways = -1;
    // What the share's client does before the server refuses.
    enum class Client {
        kKeepsTarget,
        // Removes the target first, then renames, as a client that cannot
        // ask the server to rename over a file does.
        kRemovesTarget,
    };

    // The first `refusals` renames onto target are refused; kAlways: every
    // one. With a time given, none is refused once that much has passed.
    BusyRename(const std::string& target, int refusals, Client client = Client::kKeepsTarget,
               std::optional<std::chrono::milliseconds> for_at_most = std::nullopt);
    ~BusyRename();
    BusyRename(const BusyRename&) = delete;
    BusyRename& operator=(const BusyRename&) = delete;

    // The renames onto the target refused so far.
    int refused() const;
};

}  // namespace test_support
