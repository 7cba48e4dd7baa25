// lumoplayer: the desktop host through which web pages drive player controls.
#include "host/app/lumoplayer_app.h"
#include "host/app/signal_watcher.h"
#include "host/server/command_servers.h"

int main() {
    SignalWatcher::BlockSignals();
    SignalWatcher::IgnoreFileSizeSignal();
    ClumoplayerApp app;
    return app.Run(MakeCommandServers(ServerConfigFromEnvironment()));
}
