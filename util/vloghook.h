// The way the thread classes write their start and end lines into the
// library log without depending on the log writer: the log writer installs
// the hook when it is linked in; without it the lines go nowhere, as the
// library log drops them anyway at its default level.
//
// Thread-safe.
#pragma once

#include <cstdarg>

namespace VELDRA {

using VLibLogHook = void (*)(const char* file, const char* function, int line, const char* module,
                             unsigned level, const char* format, va_list args);

// Answers the previous hook; null removes it.
VLibLogHook v_set_lib_log_hook(VLibLogHook hook);

void v_lib_log(const char* file, const char* function, int line, const char* module, unsigned level,
               const char* format, ...) __attribute__((format(printf, 6, 7)));

}  // namespace VELDRA
