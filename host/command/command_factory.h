// The command factory: the handler of a command name (compared exactly,
// case included), NULLCommand named "unknown" for any other name.
//
// Thread-safe.
#pragma once

#include <memory>
#include <string_view>

#include "host/command/command_handler.h"

inline constexpr char kUnknownCommand[] = "unknown";

std::shared_ptr<ICommandHandler> CreateCommandHandler(std::string_view name);
