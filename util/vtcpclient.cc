/*
 * Runs the life of one outgoing connection through the states not connected, connected and
 * closing. Connect opens the socket, publishes it and starts the receive thread, all under the
 * state lock; Close marks the state, stops the thread and closes the socket, with the lock
 * released in between. The receive thread calls Close itself when it ends, so either side may
 * begin the close and the state lets just one carry it out.
 */
#include "util/vtcpclient.h"

#include <sys/socket.h>

#include <utility>

#include "util/vresult.h"

namespace VELDRA {
namespace {

CVIPAddress AddressOf(VSOCKET s, int (*query)(int, sockaddr*, socklen_t*)) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    CVIPAddress address;
    if (query(s, reinterpret_cast<sockaddr*>(&storage), &length) == 0) {
        address.SetRaw(reinterpret_cast<sockaddr*>(&storage), length);
    } else {
        address.SetRaw(nullptr, sizeof(storage));
    }
    return address;
}

}  // namespace

CVTcpClient::~CVTcpClient() {
    Close(0);
    KeepUntilEnded(nullptr);
}

int CVTcpClient::GetState() {
    CVAutoLock hold(&state_lock_);
    return state_;
}

int CVTcpClient::CheckAddressFamily(const CVTcpOption& settings) {
    int family = settings.address.GetFamily();
    return family == AF_INET || family == AF_INET6 ? V_OK : V_ERR_FAMILY;
}

int CVLocalClient::CheckAddressFamily(const CVTcpOption& settings) {
    return settings.address.GetFamily() == AF_UNIX ? V_OK : V_ERR_FAMILY;
}

int CVTcpClient::Connect(const CVTcpOption& settings, int connect_timeout_ms, int buffer_size) {
    int code = CheckAddressFamily(settings);
    if (code != V_OK) {
        return code;
    }
    // Held to the end, so that a concurrent Close waits for the whole connect.
    CVAutoLock hold(&state_lock_);
    if (state_ != kNotConnected) {
        return V_ERR_CONNECTED;
    }
    if (buffer_size > 0 && buffer_size < 0x7FFFFFFF) {
        // Going from 65536 to 4096 keeps the larger allocation and only lowers the limit; a larger
        // size frees the buffer so that MakeBuffer allocates a new one.
        if (static_cast<uint32_t>(buffer_size) > recv_capacity_) {
            FreeBuffer();
        }
        recv_capacity_ = static_cast<uint32_t>(buffer_size);
    }
    if (!MakeBuffer()) {
        return V_ERR_NO_MEMORY;
    }
    settings_ = settings;
    send_timeout_.store(settings.send_timeout, std::memory_order_relaxed);
    code = OpenSocket(connect_timeout_ms);
    if (code != V_OK) {
        return code;
    }
    // Clears what an earlier connection left unconsumed, before the new thread can read.
    EmptyBuffer();
    state_ = kConnected;
    if (settings_.create_thread) {
        code = StartThread();
        if (code != V_OK) {
            state_ = kNotConnected;
            CloseSocket();
            return code;
        }
    }
    // A receive thread that ends at once blocks in Close on the state lock, so its Release cannot
    // come before this AddRef.
    AddRef();  // the connection's reference, given back when its receive thread ends
    return V_OK;
}

int CVTcpClient::OpenSocket(int connect_timeout_ms) {
    const CVIPAddress& peer = settings_.address;
    VSOCKET s = socket(peer.GetFamily(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return V_ERR_SOCKET_CREATE;
    }
    // The result is ignored: an option the system rejects does not stop the connect.
    v_set_sockopt(s, {.reuse_address = settings_.reuse_address,
                      .recv_buffer = settings_.recv_buffer_size,
                      .send_buffer = settings_.send_buffer_size,
                      .keep_alive = settings_.keep_alive,
                      .keep_alive_time_ms = settings_.keep_alive_time,
                      .keep_alive_interval_ms = settings_.keep_alive_interval});
    int code = connect_timeout_ms < 0
                   ? v_connect(s, peer.GetAddr(), peer.GetLength())
                   : v_connect_timeout(s, peer.GetAddr(), peer.GetLength(),
                                       static_cast<uint32_t>(connect_timeout_ms));
    if (code != V_OK) {
        v_close_socket(s);
        return code;
    }
    local_address = AddressOf(s, getsockname);
    peer_address = AddressOf(s, getpeername);
    // The socket is published only once connected; until then it is the local s, which the failure
    // path above closes.
    CVAutoLock hold(&socket_lock_);
    socket_ = s;
    return V_OK;
}

// Called with the state lock held, which guards thread_.
int CVTcpClient::StartThread() {
    // The client's reference, kept until the thread has truly ended.
    CVReceiveThread* thread = CVReceiveThread::Make(this, "CVTcpClientThread", catch_exception_,
                                                    settings_.stop_timeout, settings_.stack_size);
    if (!thread) {
        return V_ERR_NO_MEMORY;
    }
    int code = thread->Start();
    if (code != V_OK) {
        thread->Release();
        return code;
    }
    thread_ = thread;
    return V_OK;
}

int CVTcpClient::Close(int reason) {
    CVReceiveThread* thread;
    {
        CVAutoLock hold(&state_lock_);
        if (state_ == kNotConnected) {
            return V_ERR_NOT_CONNECTED;
        }
        if (state_ == kClosing) {
            return V_ERR_CLOSING;
        }
        state_ = kClosing;
        // Taking the pointer out moves the client's reference to this call, which passes it on to
        // StopReceiveThread.
        thread = std::exchange(thread_, nullptr);
        if (thread) {
            // Before its next pass can see the closing state: it then ends with 0.
            thread->RequestStop();
        }
    }
    AddRef();  // for the rest of the close
    // The state lock must be free here: the receive thread takes it in Receive and in its own
    // Close, and could not end otherwise.
    if (thread) {
        StopReceiveThread(thread);
    }
    CloseSocket();
    OnClose(reason);
    {
        CVAutoLock hold(&state_lock_);
        // Connect is refused until this point, so a new connection cannot start while the old
        // socket is being closed.
        state_ = kNotConnected;
    }
    Release();
    return V_OK;
}

int CVTcpClient::Receive(uint32_t timeout_ms) {
    if (!recv_buffer_) {
        return V_ERR_NO_MEMORY;
    }
    {
        // Held for the check only. The pass may wait without limit, and Close needs this lock to
        // end it.
        CVAutoLock hold(&state_lock_);
        if (state_ == kNotConnected) {
            return V_ERR_NOT_CONNECTED;
        }
        if (state_ == kClosing) {
            return V_ERR_CLOSING;
        }
    }
    return ReceivePass(timeout_ms, DataEnd::kAsReceived);
}

void CVTcpClient::OnClose(int /*reason*/) {}

int CVTcpClient::OnThreadStart() {
    return 0;
}

void CVTcpClient::OnThreadEnd(int /*exit_code*/) {}

void CVTcpClient::OnReceiverEnd(int exit_code) {
    // Whichever thread closes, OnThreadEnd and the Release below run here, once the receive
    // thread's passes are over.
    Close(exit_code);  // V_ERR_CLOSING when another thread is closing it
    OnThreadEnd(exit_code);
    Release();  // the connection's reference from Connect
}

}  // namespace VELDRA
