// What the program says when its certificate folder lacks files: the TLS
// listeners cannot start without them, and with them goes the whole
// WebSocket service (the plain listeners too), so the user learns which
// folder was read, what it lacks and how to make a test set.
//
// Thread-safe.
#pragma once

#include <string>

#include "host/server/server_config.h"

// The line for the program's output; empty when no file is missing (none
// that cannot be read).
std::string MissingCertificatesLine(const ServerConfig& config);
