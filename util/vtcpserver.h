// A TCP server: listens, and for each accepted socket takes a connection from
// its pool of idle ones (or makes one), attaches the socket, keys it by the
// peer's address text and runs its receive thread. When a connection ends,
// the server unmaps, detaches and pools it.
//
// Threading: Start and Stop belong to the owner; OnAccept runs on the accept
// thread; RemoveSource runs on connection threads too. The table lock guards
// the connection table only and is never held while a connection is
// detached. The hooks OnSourceThreadStart and OnSourceThreadEnd run on the
// connection's receive thread. Stop returns only once every connection
// thread the server started has finished its end processing, also those
// that had already removed their connection; on a connection thread it
// waits for all but that one. A subclass stops the server in its own
// destructor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "util/vipaddress.h"
#include "util/vlock.h"
#include "util/vmap.h"
#include "util/voption.h"
#include "util/vsockcall.h"
#include "util/vtcpsource.h"
#include "util/vtcpsourcepool.h"

namespace VELDRA {

class CVTcpAcceptThread;

class CVTcpServer {
public:
    enum State { kStopped = 0, kRunning = 1, kStopping = 2 };
    static constexpr uint32_t kTableBuckets = 8317;

    CVTcpServer();
    virtual ~CVTcpServer();
    CVTcpServer(const CVTcpServer&) = delete;
    CVTcpServer& operator=(const CVTcpServer&) = delete;

    // Listens on the settings' address (port 0 lets the system choose; the
    // settings then hold the bound port) and starts accepting.
    int Start(const CVTcpOption& settings);
    // Stops accepting, detaches and pools every connection, and waits for
    // the end of every connection thread.
    int Stop();

    // Unmaps, detaches, closes and pools the connection mapped under the
    // peer text; V_ERR_NOT_FOUND when that text maps another connection or none.
    virtual int RemoveSource(CVTcpSource* source, const char* peer_text, int reason);
    virtual int RemoveSource(CVTcpSource* source, const CVIPAddress& peer, int reason);
    // Maps the connection under its peer text; an older connection mapped
    // under the same text is removed first.
    virtual int AddSource(CVTcpSource* source);
    // Takes over an accepted socket.
    virtual int OnAccept(VSOCKET s, const CVIPAddress& peer);
    virtual bool IsConnected(const CVIPAddress& peer);

    int GetState() const { return state_; }
    int GetSourceCount();
    const CVTcpOption& GetSettings() const { return settings_; }
    CVTcpSourcePool& GetPool() { return pool_; }

protected:
    virtual int CheckAddressFamily(const CVTcpOption& settings);
    virtual CVTcpSource* NewSource();
    virtual bool RefuseDuplicate(const CVIPAddress& peer);
    // Non-zero ends that connection's receive thread at once.
    virtual int OnSourceThreadStart(CVTcpSource* source, const CVIPAddress& peer);
    virtual void OnSourceThreadEnd(CVTcpSource* source, const CVIPAddress& peer, int exit_code);

    std::atomic<int> state_{kStopped};
    VSOCKET listen_socket_ = V_INVALID_SOCKET;
    CVTcpAcceptThread* accept_thread_ = nullptr;
    bool catch_exception_ = true;
    CVTcpOption settings_;
    uint32_t recv_capacity_ = 65536;           // of new connections
    CVMapStringToPtr sources_{kTableBuckets};  // lock
    CVTcpSourcePool pool_;
    CVLock lock_;

private:
    friend class CVTcpSource;

    int Listen();
    // Detach, OnClose, the server's Release and back to the pool.
    void Retire(CVTcpSource* source, int reason);
    // Counts the connection threads between their start and the last step
    // of their end processing.
    void ThreadStarting();
    void ThreadEnded();
    void AwaitThreads();

    std::mutex threads_lock_;
    std::condition_variable threads_ended_;
    int live_threads_ = 0;  // threads lock
};

}  // namespace VELDRA
