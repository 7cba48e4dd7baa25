// lumoplayer: the desktop host through which web pages drive player controls.
#include "host/app/lumoplayer_app.h"
#include "host/app/signal_watcher.h"
#include "host/server/command_servers.h"

#include <cstdio>

int main() {
    // The libraries' lines (a recording that failed, for one) show as they
    // come also when the output is a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    SignalWatcher::BlockSignals();
    SignalWatcher::IgnoreFileSizeSignal();
    ClumoplayerApp app;
    return app.Run(MakeCommandServers(ServerConfigFromEnvironment()));
}
