// The socket of the local TCP command server (ZoratSocket): a listening
// socket or one accepted connection. Every wait (readable, writable) also
// ends when the wake-up descriptor given with SetWakeFd becomes readable, so
// that a server can stop its threads at once.
//
// Errors: a reported error is printed; the ones that cannot recur on the
// same socket (the peer's doing, or the system short of resources for a
// moment) leave the socket usable, any other marks it failed, after which
// every operation fails at once.
//
// Threading: one thread uses a socket at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace VELDRA {

class ZoratSocket {
public:
    // Accept's and Recv's "nothing arrived within the wait".
    static constexpr int kTimedOut = -2;
    static constexpr int kError = -1;

    ZoratSocket() = default;
    virtual ~ZoratSocket();
    ZoratSocket(const ZoratSocket&) = delete;
    ZoratSocket& operator=(const ZoratSocket&) = delete;

    bool Open();
    // Keep-alive probes after 3 s of silence, 3 s apart.
    bool SetKeepAlive();
    bool SetReuseAddress();
    // Port 0 lets the system pick one (see LocalPort).
    bool Bind(const char* address, uint16_t port);
    bool Listen();
    // 0 accepted into client, kTimedOut no client within wait_ms (or woken), kError.
    int Accept(ZoratSocket* client, int wait_ms = 500);
    // Sends all of data, waiting for room at most budget_ms in all: length,
    // kTimedOut when the budget ran out (or woken) first, kError.
    int Send(const void* data, size_t length, int budget_ms = 2000);
    // Bytes received; kTimedOut nothing within wait_ms (negative: no limit)
    // or woken; kError on an error or when the peer has closed.
    virtual int Recv(void* buffer, size_t size, int wait_ms, bool skip_wait = false);
    void Close();

    // Prints the calling thread's error for the operation and marks the
    // socket failed unless the error is one the socket survives.
    void ReportError(const char* operation);
    // Whether an error number leaves the socket usable.
    static bool IsSurvivable(int error);

    void SetWakeFd(int fd) { wake_fd_ = fd; }
    bool IsOpen() const { return fd_ >= 0; }
    bool Failed() const { return failure_code_ != 0; }
    int failure_code() const { return failure_code_; }
    int fd() const { return fd_; }
    uint16_t LocalPort() const;
    const std::string& peer_address() const { return peer_address_; }
    uint16_t peer_port() const { return peer_port_; }

private:
    enum class Ready { kReady, kTimedOut, kWoken, kError };
    // Waits for events on the socket for at most wait_ms (negative: no limit).
    Ready Wait(short events, int wait_ms);

    int fd_ = -1;
    std::string peer_address_;
    uint16_t peer_port_ = 0;
    int family_ = 2;  // AF_INET
    int type_ = 1;    // SOCK_STREAM
    int failure_code_ = 0;
    int wake_fd_ = -1;
};

}  // namespace VELDRA
