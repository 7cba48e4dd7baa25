/*
 * Keeps the sessions in a map under one lock and answers lookups with shared references. Removal
 * takes a session out of the map first and closes it after the lock is released, so from then on
 * lookups no longer find it.
 */
#include "control/session/session_registry.h"

CSessionRegistry& CSessionRegistry::Instance() {
    static CSessionRegistry* registry = new CSessionRegistry;  // no work at process exit
    return *registry;
}

// The session is built before the lock is taken. When the key exists, emplace leaves the map as it
// is and the new object is destroyed on return, after the lock is released.
std::shared_ptr<CDeviceObj> CSessionRegistry::CreateSession(const CDeviceBaseInfo& info) {
    auto session = std::make_shared<CDeviceObj>(info);
    const std::string key = session->BaseInfo().GetRegistryKey();
    std::lock_guard<std::mutex> hold(lock_);
    return sessions_.emplace(key, session).first->second;
}

std::shared_ptr<CDeviceObj> CSessionRegistry::FindSession(const std::string& key) const {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = sessions_.find(key);
    return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<CDeviceObj> CSessionRegistry::FromUser(const void* user) const {
    if (!user) {
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(lock_);
    // Compares addresses without dereferencing the user value, so one left over from a removed
    // session is not followed.
    for (const auto& [key, session] : sessions_) {
        if (session.get() == user) {
            return session;
        }
    }
    return nullptr;
}

void CSessionRegistry::RemoveSession(const std::string& key) {
    std::shared_ptr<CDeviceObj> session;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const auto it = sessions_.find(key);
        if (it == sessions_.end()) {
            return;
        }
        session = std::move(it->second);
        sessions_.erase(it);
    }
    session->CloseAll();
}

void CSessionRegistry::ClearSessions() {
    std::map<std::string, std::shared_ptr<CDeviceObj>> removed;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // A session created after this swap enters the emptied map and is not closed here.
        removed.swap(sessions_);
    }
    for (auto& [key, session] : removed) {
        session->CloseAll();
    }
}

size_t CSessionRegistry::Count() const {
    std::lock_guard<std::mutex> hold(lock_);
    return sessions_.size();
}
