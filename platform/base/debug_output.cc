/*
 * Offers each text to two independent outputs: the installed sink, then stderr if the flag is on.
 * The flag starts from the environment and can be switched later.
 */
#include "platform/base/debug_output.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

bool EnabledFromEnvironment() {
    const char* value = std::getenv("LUMO_DEBUG_OUTPUT");
    return value && std::strcmp(value, "1") == 0;
}

std::atomic<bool> g_enabled{EnabledFromEnvironment()};
std::mutex g_sink_lock;
DebugSink g_sink;

}  // namespace

void DebugOutput(std::string_view text) {
    {
        // Held during the call, so a replaced sink is no longer running once SetDebugSink returns.
        // A sink must not call DebugOutput or SetDebugSink: this mutex is not recursive.
        std::lock_guard<std::mutex> hold(g_sink_lock);
        if (g_sink) {
            g_sink(text);
        }
    }
    if (g_enabled.load(std::memory_order_relaxed)) {
        // One write per text so that lines of different threads do not mix.
        ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
        (void)ignored;
    }
}

void SetDebugOutputEnabled(bool enabled) {
    g_enabled = enabled;
}

bool DebugOutputEnabled() {
    return g_enabled;
}

DebugSink SetDebugSink(DebugSink sink) {
    std::lock_guard<std::mutex> hold(g_sink_lock);
    // After the swap the parameter holds the previous sink.
    std::swap(g_sink, sink);
    return sink;
}

}  // namespace platform
