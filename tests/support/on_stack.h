// Runs a body on a thread with the stack of the program's threads that parse
// untrusted text (pages' commands, devices' replies): a CVThread's. A
// recursion that does not fit there crashes the test as it would crash the
// program; the default 8 MiB of a test's main thread would hide it.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/base/event.h"
#include "platform/base/thread.h"
#include "util/vthread.h"

namespace test_support {

inline size_t ParsingStackSize() {
    return VELDRA::CVThread().stack_size;
}

// False when the thread could not be made.
inline bool RunOnStack(size_t stack_size, const std::function<void()>& body) {
    platform::Thread thread;
    const bool started = thread.Start(
        [&] {
            body();
            return 0u;
        },
        "on-stack", platform::StartMode::kRunning, stack_size);
    return started && thread.Join(platform::kInfinite);
}

inline bool RunOnParsingStack(const std::function<void()>& body) {
    return RunOnStack(ParsingStackSize(), body);
}

}  // namespace test_support
