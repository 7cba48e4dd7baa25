// The debugger output of the system's code. Off by default; LUMO_DEBUG_OUTPUT=1
// in the environment sends it to stderr; tests may capture it with a sink.
//
// Thread-safe.
#pragma once

#include "platform/base/export.h"

#include <functional>
#include <string_view>

namespace platform {

PLATFORM_EXPORT void DebugOutput(std::string_view text);

PLATFORM_EXPORT void SetDebugOutputEnabled(bool enabled);
PLATFORM_EXPORT bool DebugOutputEnabled();

// Receives every text while installed (also when output is disabled);
// an empty function removes it. Answers the previous sink.
using DebugSink = std::function<void(std::string_view)>;
PLATFORM_EXPORT DebugSink SetDebugSink(DebugSink sink);

}  // namespace platform
