// A transport that carries the pages' commands to the main dialog: the
// WebSocket and TCP command servers. The dialog starts each one when it is
// initialised and stops it before anything the server uses goes.
#pragma once

class ClumoplayerDlg;

class CommandServer {
public:
    virtual ~CommandServer() = default;
    // Called once on the UI thread; the result is only reported.
    virtual int Start(ClumoplayerDlg* dialog) = 0;
    // Returns once no command of this server runs any more; any thread.
    virtual void Stop() = 0;
};
