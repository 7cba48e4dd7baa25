// The WebSocket server's connections and what waits in their write queues
// (replies and pushes for pages that are slow to read, or never read): the
// bytes queued across all of them stay within kMaxQueuedTotal. Whoever would
// pass it makes room by cutting the connection with the most queued, which
// holds more than its share (the average), as one page is cut that alone
// holds more than RtcConnection::kMaxQueued.
//
// Threading: the server's thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// One connection of the server (the interface of CPlayRtcSource).
class RtcConnection {
public:
    // A message of more bytes closes the connection (close code 1009).
    static constexpr size_t kMaxMessage = 64 * 1024;
    // While more bytes of replies and pushes wait for the page, no further
    // message of it is read.
    static constexpr size_t kReadingBound = 64 * 1024;
    // Pushes waiting for a page that does not read: past this the connection
    // is closed.
    static constexpr size_t kMaxQueued = 16 * 1024 * 1024;
    // Messages read ahead of the command that runs, at most, with their entries.
    static constexpr size_t kReadAhead = 64 * 1024;
    // The page whose connections are refused.
    static constexpr char kDeniedOrigin[] = "http://denied-origin.test";

    virtual ~RtcConnection() = default;
    // Starts the handshakes.
    virtual void Run() = 0;
    // Closes the connection at once.
    virtual void Shutdown() = 0;
    // What waits for the page in the write queue, as counted against the bounds.
    virtual size_t QueuedBytes() const = 0;
    // Closes the connection of a page that holds too much in its queue.
    virtual void Cut() = 0;
};

class RtcConnections {
public:
    static constexpr size_t kMaxQueuedTotal = 32 * 1024 * 1024;

    void Add(std::weak_ptr<RtcConnection> connection);
    void ShutdownAll();

    // Room for bytes more queued for the connection: true once there is
    // (other connections may have been cut for it), false when it is the
    // one to cut.
    bool MakeRoom(const RtcConnection* connection, size_t bytes);
    void Queued(size_t bytes) { total_ += bytes; }
    void Released(size_t bytes) { total_ -= bytes; }

private:
    std::shared_ptr<RtcConnection> MostQueued();

    std::vector<std::weak_ptr<RtcConnection>> connections_;
    size_t total_ = 0;
};
