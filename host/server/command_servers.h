// The program's command servers: local TCP and WebSocket, in the order in
// which the main dialog stops them (TCP first, so that no restart begins
// while the program ends).
#pragma once

#include <memory>
#include <vector>

#include "host/app/command_server.h"
#include "host/server/server_config.h"

std::vector<std::unique_ptr<CommandServer>> MakeCommandServers(const ServerConfig& config);
