/*
 * Hands the caller sole ownership of both servers, built from the same config; keep the push
 * order, which callers rely on.
 */
#include "host/server/command_servers.h"

#include "host/server/play_rtc_server.h"
#include "host/server/player_tcp_server.h"

std::vector<std::unique_ptr<CommandServer>> MakeCommandServers(const ServerConfig& config) {
    std::vector<std::unique_ptr<CommandServer>> servers;
    servers.push_back(std::make_unique<PlayerTcpServer>(config));
    servers.push_back(std::make_unique<CPlayRtcServer>(config));
    return servers;
}
