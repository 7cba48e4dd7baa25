// The debugger output of the system's code. Off by default; LUMO_DEBUG_OUTPUT=1
// in the environment sends it to stderr; tests may capture it with a sink.
//
// Thread-safe.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

void DebugOutput(std::string_view text);

void SetDebugOutputEnabled(bool enabled);
bool DebugOutputEnabled();

// Receives every text while installed (also when output is disabled);
// an empty function removes it. Answers the previous sink.
using DebugSink = std::function<void(std::string_view)>;
DebugSink SetDebugSink(DebugSink sink);

}  // namespace platform
