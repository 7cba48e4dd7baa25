// PlayerHandleManager: the process-wide set of handles the library gave out
// (ports, player instances and G.711 codecs), each with its kind, so that a
// handle that was never made, was already released, or is of another kind is
// refused before use.
//
// Thread-safe. The set says whether a handle is live at the moment of the
// check; it does not keep the object alive.
#pragma once

#include <map>
#include <mutex>

enum class HandleKind { kPort, kPlayer, kG711Codec };

class PlayerHandleManager {
public:
    // Created on first use, never destroyed.
    static PlayerHandleManager& instance();

    bool contains(const void* handle, HandleKind kind) const;
    void add(const void* handle, HandleKind kind);
    void remove(const void* handle);

private:
    PlayerHandleManager() = default;

    mutable std::mutex lock_;
    std::map<const void*, HandleKind> handles_;
};

inline bool isPlayerHandleValid(const void* handle, HandleKind kind) {
    return handle && PlayerHandleManager::instance().contains(handle, kind);
}
