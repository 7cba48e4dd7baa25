/*
 * Keeps the running searches as bare pointers so that one call can ask them all to end, and
 * remembers per key the last value seen so that repeated answers can be dropped. The two halves
 * share no data and lock separately, so filtering an answer does not wait for a walk over the
 * searches. A remembered answer outlives the search that brought it and stays until
 * ClearAnswerFilter.
 */
#include "netsdk/discovery/search_registry.h"

#include <new>

#include "netsdk/discovery/search_obj.h"

namespace NETSDK {

CSearchRegistry& CSearchRegistry::Instance() {
    // Placement new into static bytes registers no destructor at exit, and the initialization of
    // the local static runs once even when threads race here.
    alignas(CSearchRegistry) static unsigned char storage[sizeof(CSearchRegistry)];
    static CSearchRegistry* const registry = new (storage) CSearchRegistry();
    return *registry;
}

void CSearchRegistry::Add(CSearchObj* search) {
    VELDRA::CVAutoLock hold(&lock_);
    searches_[search] = reinterpret_cast<void*>(1);
}

void CSearchRegistry::Remove(CSearchObj* search) {
    VELDRA::CVAutoLock hold(&lock_);
    searches_.RemoveKey(search);
}

void CSearchRegistry::StopAll() {
    VELDRA::CVAutoLock hold(&lock_);
    for (VELDRA::VPOSITION at = searches_.GetStartPosition(); at;) {
        void* key = nullptr;
        void* value = nullptr;
        searches_.GetNextAssoc(at, key, value);
        static_cast<CSearchObj*>(key)->RequestEnd();
    }
    searches_.RemoveAll();
}

void CSearchRegistry::SetReportRepeats(bool on) {
    VELDRA::CVAutoLock hold(&filter_lock_);
    report_repeats_ = on;
}

void CSearchRegistry::ClearAnswerFilter() {
    VELDRA::CVAutoLock hold(&filter_lock_);
    filter_.clear();
}

bool CSearchRegistry::IsRepeatedAnswer(const std::string& key, const std::string& value) {
    VELDRA::CVAutoLock hold(&filter_lock_);
    // Leaves before touching the filter, so answers seen while the switch is on are not
    // remembered.
    if (report_repeats_) {
        return false;
    }
    // emplace leaves an existing entry alone. For one key, value A is new, A again is a repeat, B
    // is new and replaces A, and a later A is new again, because only the last value is kept.
    auto [entry, inserted] = filter_.emplace(key, AnswerSource{value});
    if (!inserted && entry->second.host == value) {
        return true;
    }
    entry->second.host = value;
    return false;
}

}  // namespace NETSDK
