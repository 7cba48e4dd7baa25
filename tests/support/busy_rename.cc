#include "tests/support/busy_rename.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>

namespace test_support {
namespace {

struct Refusals {
    std::mutex lock;
    std::string target;  // lock; empty: no renames refused
    int left = 0;        // lock; negative: every one
    int refused = 0;     // lock
    BusyRename::Client client = BusyRename::Client::kKeepsTarget;  // lock
    // lock; none refused from then on
    std::optional<std::chrono::steady_clock::time_point> until;
};

// Never destroyed: renames may come until the program's very end.
Refusals& State() {
    static Refusals* const state = new Refusals;
    return *state;
}

// Whether this rename is refused; counts it.
bool Refuses(const char* to) {
    Refusals& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.target.empty() || state.target != to || state.left == 0 ||
        (state.until && std::chrono::steady_clock::now() >= *state.until)) {
        return false;
    }
    if (state.left > 0) {
        --state.left;
    }
    ++state.refused;
    if (state.client == BusyRename::Client::kRemovesTarget) {
        unlink(to);
    }
    return true;
}

}  // namespace

BusyRename::BusyRename(const std::string& target, int refusals, Client client,
                       std::optional<std::chrono::milliseconds> for_at_most) {
    Refusals& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    state.target = target;
    state.left = refusals;
    state.refused = 0;
    state.client = client;
    state.until.reset();
    if (for_at_most) {
        state.until = std::chrono::steady_clock::now() + *for_at_most;
    }
}

BusyRename::~BusyRename() {
    Refusals& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    state.target.clear();
}

int BusyRename::refused() const {
    Refusals& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.refused;
}

}  // namespace test_support

// Seen by the libraries this program loads, too.
extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    if (test_support::Refuses(to)) {
        errno = EBUSY;
        return -1;
    }
    return real(from, to);
}
