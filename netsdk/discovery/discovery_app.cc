/*
 * Turns a discovery call into one short-lived CSearchObj per local address. OpenSearchObj creates
 * the object with its listener; a search is then registered and left to its own thread, while a
 * configuration command is sent at once and the object discarded. The creation reference passes
 * along this path: SendConfig and a failed start give it back through Discard, a running search
 * gives it back when its thread ends.
 */
#include "netsdk/discovery/discovery_app.h"

#include <new>
#include <string>
#include <vector>

#include "netsdk/discovery/adapter_list.h"
#include "netsdk/discovery/discovery_message.h"
#include "netsdk/discovery/search_obj.h"
#include "netsdk/discovery/search_registry.h"
#include "netsdk/session/net_app.h"

namespace NETSDK {
namespace {

struct SearchSettings {
    uint32_t duration_ms;
    uint32_t resend_ms;
    bool raw_xml;
    void* user;
    bool encrypted;
};

// Closed, its listener's receive thread ended, the creation reference given back.
void Discard(CSearchObj* search) {
    // The listener goes before the reference, so that the receive thread has ended by the time the
    // object may be deleted.
    search->Close();
    search->DropListener();
    search->Release();
}

// A search object with its listener open on address; null when either fails
// (*result says why).
CSearchObj* OpenSearchObj(const char* address, int* result) {
    auto* search = new (std::nothrow) CSearchObj();
    if (!search) {
        *result = NETERR_NO_MEMORY;
        return nullptr;
    }
    *result = search->OpenListener(address);
    if (*result != 0) {
        // A failed OpenListener has already closed and released its listener, so only the creation
        // reference is left to give back.
        search->Release();
        return nullptr;
    }
    return search;
}

// Uses up the caller's reference: search must not be touched after this call, whatever it returns.
int SendConfig(CSearchObj* search, const NetSearchDeviceInfo& record, uint32_t command,
               bool encrypted) {
    const int result = search->SendBroadcastConfig(record, command, encrypted);
    Discard(search);
    return result;
}

void StartOneSearch(const char* address, const SearchSettings& settings) {
    int opened = 0;
    CSearchObj* search = OpenSearchObj(address, &opened);
    if (!search) {
        return;
    }
    // Registered before its thread runs, so that a thread that ends at once
    // finds itself in the registry to take out.
    CSearchRegistry& registry = CSearchRegistry::Instance();
    registry.Add(search);
    // With a duration of 0 StartSearch returns 0 without starting a thread, so no OnThreadEnd
    // would ever unregister and release the object; that case is cleaned up here like a failure.
    if (search->StartSearch(settings.duration_ms, settings.resend_ms, settings.raw_xml,
                            settings.user, settings.encrypted) != 0 ||
        settings.duration_ms == 0) {
        registry.Remove(search);
        Discard(search);
    }
}

}  // namespace

int StartSearch(const char* local_address, uint32_t duration_ms, uint32_t resend_ms, bool raw_xml,
                bool report_repeats, void* user, bool encrypted) {
    CSearchRegistry& registry = CSearchRegistry::Instance();
    // Comes before the new objects are registered, so that it cannot stop the searches this call
    // starts.
    registry.StopAll();
    registry.SetReportRepeats(report_repeats);
    const SearchSettings settings{duration_ms, resend_ms, raw_xml, user, encrypted};
    if (local_address) {
        StartOneSearch(local_address, settings);
        return 0;
    }
    std::vector<std::string> addresses;
    if (!ReadAdapterAddresses(&addresses)) {
        return NETERR_NO_ADAPTERS;
    }
    for (const std::string& address : addresses) {
        StartOneSearch(address.c_str(), settings);
    }
    return 0;
}

int BroadcastOnAdapters(const NetSearchDeviceInfo& record, uint32_t command, bool encrypted) {
    std::vector<std::string> addresses;
    if (!ReadAdapterAddresses(&addresses)) {
        return NETERR_NO_ADAPTERS;
    }
    for (const std::string& address : addresses) {
        int opened = 0;
        if (CSearchObj* search = OpenSearchObj(address.c_str(), &opened)) {
            // The result is dropped, so an adapter that fails does not keep the command from the
            // remaining ones.
            SendConfig(search, record, command, encrypted);
        }
    }
    return 0;
}

int ConfigDeviceFrom(const char* local_address, const NetSearchDeviceInfo& record, bool encrypted) {
    int result = 0;
    CSearchObj* search = OpenSearchObj(local_address, &result);
    // OpenListener stores a null address as an empty one, which makes the object send from all
    // adapters.
    return search ? SendConfig(search, record, kDiscoveryNetwork, encrypted) : result;
}

}  // namespace NETSDK
