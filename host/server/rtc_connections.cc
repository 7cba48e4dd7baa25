/*
 * Keeps weak references to the connections and the sum of their queued bytes, and cuts the fullest
 * ones when new bytes would pass the common bound.
 */
#include "host/server/rtc_connections.h"

#include <algorithm>

void RtcConnections::Add(std::weak_ptr<RtcConnection> connection) {
    std::erase_if(connections_, [](const std::weak_ptr<RtcConnection>& c) { return c.expired(); });
    connections_.push_back(std::move(connection));
}

void RtcConnections::ShutdownAll() {
    for (const auto& weak : connections_) {
        if (auto connection = weak.lock()) {
            connection->Shutdown();
        }
    }
    connections_.clear();
}

bool RtcConnections::MakeRoom(const RtcConnection* connection, size_t bytes) {
    // With 31 MiB queued, 2 MiB more would make 33, past the 32 allowed, so the fullest connection
    // is cut and the sum tested again.
    while (total_ + bytes > kMaxQueuedTotal) {
        const std::shared_ptr<RtcConnection> most = MostQueued();
        // Cutting a connection with nothing queued would free nothing, and the loop could go on
        // without end.
        if (!most || most.get() == connection || most->QueuedBytes() == 0) {
            return false;
        }
        most->Cut();
    }
    return true;
}

std::shared_ptr<RtcConnection> RtcConnections::MostQueued() {
    std::shared_ptr<RtcConnection> most;
    for (const auto& weak : connections_) {
        std::shared_ptr<RtcConnection> connection = weak.lock();
        if (connection && (!most || connection->QueuedBytes() > most->QueuedBytes())) {
            most = std::move(connection);
        }
    }
    return most;
}
