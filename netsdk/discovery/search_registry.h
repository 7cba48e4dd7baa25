// The application's running discovery searches and the answer filter that
// reports each device once per search and answering address.
//
// Threading: any thread. The registry holds no reference: a search object's
// own thread removes it (taking the registry lock, so it cannot go while
// StopAll walks the registry) before it releases itself. The filter and the
// report-repeats switch have their own lock.
#pragma once

#include <map>
#include <string>

#include "util/vlock.h"
#include "util/vmap.h"

namespace NETSDK {

class CSearchObj;

class CSearchRegistry {
public:
    // The application's one registry. Never destroyed, like the application
    // object: search threads may still use it while the process exits.
    static CSearchRegistry& Instance();

    void Add(CSearchObj* search);
    void Remove(CSearchObj* search);
    // Ends every registered search (without waiting) and empties the registry.
    void StopAll();

    void SetReportRepeats(bool on);
    void ClearAnswerFilter();
    // False when the answer is to be reported: always with the report-repeats
    // switch on, otherwise unless the key was last seen with the same value.
    bool IsRepeatedAnswer(const std::string& key, const std::string& value);

private:
    // The address a device last answered from (a type of the library's own,
    // so that the map's code stays out of the exported symbols).
    struct AnswerSource {
        std::string host;
    };

    VELDRA::CVLock lock_;
    VELDRA::CVMapPtrToPtr searches_{17};  // lock
    VELDRA::CVLock filter_lock_;
    bool report_repeats_ = false;                 // filter lock
    std::map<std::string, AnswerSource> filter_;  // filter lock
};

}  // namespace NETSDK
