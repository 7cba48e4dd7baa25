// The program (ClumoplayerApp): one copy per user, the player control's
// class known to the component layer, and the hidden main dialog run on the
// main thread until it is closed (a signal, or a restart by a server).
#pragma once

#include <memory>
#include <vector>

#include "host/app/command_server.h"

class ClumoplayerApp {
public:
    // The exit code of the program.
    int Run(std::vector<std::unique_ptr<CommandServer>> servers);
};
