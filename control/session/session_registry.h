// The process-wide registry of device sessions, keyed by the registry key of
// the connection parameters (CDeviceBaseInfo::GetRegistryKey). The registry
// owns the sessions and hands out shared references: a control keeps the
// session it uses alive, and a removed session is closed (streams, readers,
// talk, logins) before the registry lets go of it.
//
// Threading: every operation may be called from any thread. The registry lock
// is held only inside the operations, never while a session closes (closing
// waits for network threads that may be looking a session up).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "control/session/device_obj.h"

class CSessionRegistry {
public:
    // The one registry of the process; it is never destroyed.
    static CSessionRegistry& Instance();

    // A new session from the control's parameters, entered under its key
    // (replacing nothing: an existing session under the key is answered instead).
    std::shared_ptr<CDeviceObj> CreateSession(const CDeviceBaseInfo& info);
    // Null when no session has the key.
    std::shared_ptr<CDeviceObj> FindSession(const std::string& key) const;
    // The live session that a network record's user value names; null when none.
    std::shared_ptr<CDeviceObj> FromUser(const void* user) const;
    // Removes the session under the key and closes it.
    void RemoveSession(const std::string& key);
    // Removes and closes every session (module end).
    void ClearSessions();
    size_t Count() const;

private:
    CSessionRegistry() = default;

    mutable std::mutex lock_;
    std::map<std::string, std::shared_ptr<CDeviceObj>> sessions_;  // lock_
};
