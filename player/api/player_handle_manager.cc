/*
 * One mutex guards the map from handle address to kind, held for a single lookup, insert or erase.
 */
#include "player/api/player_handle_manager.h"

PlayerHandleManager& PlayerHandleManager::instance() {
    static PlayerHandleManager* const registry = new PlayerHandleManager();
    return *registry;
}

bool PlayerHandleManager::contains(const void* handle, HandleKind kind) const {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = handles_.find(handle);
    return it != handles_.end() && it->second == kind;
}

void PlayerHandleManager::add(const void* handle, HandleKind kind) {
    std::lock_guard<std::mutex> hold(lock_);
    // Overwrites an existing entry, so a reused address takes its new kind.
    handles_[handle] = kind;
}

void PlayerHandleManager::remove(const void* handle) {
    std::lock_guard<std::mutex> hold(lock_);
    handles_.erase(handle);
}
