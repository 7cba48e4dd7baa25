/*
 * Holds one process-wide log hook in an atomic pointer and passes printf-style log calls on to it
 * as a va_list.
 */
#include "util/vloghook.h"

#include <atomic>

namespace VELDRA {
namespace {

std::atomic<VLibLogHook> g_hook{nullptr};

}  // namespace

VLibLogHook v_set_lib_log_hook(VLibLogHook hook) {
    return g_hook.exchange(hook);
}

void v_lib_log(const char* file, const char* function, int line, const char* module, unsigned level,
               const char* format, ...) {
    // Loaded once, so a hook removed after the test cannot become a null call.
    VLibLogHook hook = g_hook.load();
    if (!hook) {
        return;
    }
    va_list args;
    va_start(args, format);
    hook(file, function, line, module, level, format, args);
    va_end(args);
}

}  // namespace VELDRA
