// The thread of one firmware upgrade: sends the session's image once, then
// ends. It holds a reference of the session while it runs.
//
// Threading: Start and Stop from any thread; the send runs on the thread.
#pragma once

#include "util/vthread.h"

namespace NETSDK {

class CLogonObj;
class CUpgrade;

class CUpdateThread : public VELDRA::CVThread {
public:
    CUpdateThread(CLogonObj* session, CUpgrade* upgrade);
    ~CUpdateThread() override;

    // Takes the session's reference and starts; the thread's start error.
    int StartSending();

protected:
    int OnThreadLoop(void* argument) override;
    void OnThreadEnd(void* argument, int exit_code) override;

private:
    CLogonObj* session_;
    CUpgrade* upgrade_;
};

}  // namespace NETSDK
