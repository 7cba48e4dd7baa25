// One discovery search or broadcast configuration from one local address: a
// UDP listener on port 60002 (joined to the discovery group) whose datagrams
// become answer events, and a thread that repeats the search request until
// its time runs out or it is asked to stop.
//
// Threading: OpenListener, StartSearch and SendBroadcastConfig run on the
// caller's thread; OnRawData on the listener's receive thread (one datagram
// at a time); the resend loop on the object's own thread, which releases the
// creation reference when it ends. RequestEnd may come from any thread. Lock
// A guards the search state, lock C one broadcast at a time; neither is held
// while an event is raised.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "netsdk/session/abstract_obj.h"
#include "util/vdelay.h"
#include "util/vevent.h"
#include "util/vlock.h"
#include "util/vthread.h"

namespace NETSDK {

class CAppSimpleUdpClient;

class CSearchObj : public CAbstractObj, public VELDRA::CVThread {
public:
    static constexpr const char* kClassName = "CSearchObj";
    static constexpr uint16_t kListenPort = 60002;
    static constexpr uint16_t kDevicePort = 60005;
    static constexpr uint32_t kMinResendMs = 500;
    static constexpr uint32_t kLoopStepMs = 100;
    static constexpr int kListenerBuffer = 1048576;
    // Sources whose partial messages are held at once.
    static constexpr size_t kMaxPartialSources = 8;

    CSearchObj();
    ~CSearchObj() override;

    // 0; NETERR_NO_MEMORY; NETERR_NO_ANSWER when there is a listener already
    // or the endpoint cannot be opened or the group not joined.
    int OpenListener(const char* local_address);
    // 0 (also for duration 0, which sends nothing); NETERR_BUSY while a search
    // runs; the send's result (NETERR_NO_ADAPTERS, NETERR_NO_LOCAL_ENDPOINT); the thread's start
    // error.
    int StartSearch(uint32_t duration_ms, uint32_t resend_ms, bool raw_xml, void* user,
                    bool encrypted);
    // 0; NETERR_BUSY while another broadcast runs; NETERR_BAD_INPUT for an
    // inner command other than 25, 26 or 27.
    int SendBroadcastConfig(const NetSearchDeviceInfo& record, uint32_t command, bool encrypted);
    // The search stops reporting; the listener stays until DropListener.
    int Close() override;
    // Ends a running search without waiting: reports stop at once, the thread
    // within one loop step.
    void RequestEnd();
    // Closes the listener; its receive thread has ended when this returns.
    void DropListener();
    void OnRawData(const uint8_t* data, uint32_t length,
                   const VELDRA::CVIPAddress& source) override;

    // Search objects in existence (tests wait for their threads to finish).
    static int LiveCount() { return live_count_; }

protected:
    int OnThreadLoop(void* argument) override;
    void OnThreadEnd(void* argument, int exit_code) override;

private:
    struct Partial {
        std::vector<uint8_t> bytes;
        uint64_t expected = 0;
    };

    int Send(const std::vector<uint8_t>& message);
    int SendOnAllAdapters(const std::vector<uint8_t>& message);
    int SendFromLocalAddress(const std::vector<uint8_t>& message);
    // Completes the source's held message with the datagram's first bytes;
    // how many bytes it took (the whole datagram while still incomplete).
    size_t CompletePartial(const std::string& source_key, const uint8_t* data, size_t length,
                           const VELDRA::CVIPAddress& source);
    void HoldPartial(const std::string& source_key, const uint8_t* data, size_t length,
                     uint64_t expected);
    bool HandleMessage(const uint8_t* data, size_t length, const VELDRA::CVIPAddress& source);
    void HandleAnswer(const std::string& body, const VELDRA::CVIPAddress& source);
    void ReportAnswer(NetSearchDeviceInfo* record, const VELDRA::CVIPAddress& source);
    void ReportAnswerXml(const std::string& body, const VELDRA::CVIPAddress& source);
    // Whether the answer of the device with that MAC is to be reported now.
    bool ShouldReport(const uint8_t mac[6], const VELDRA::CVIPAddress& source, void** user);
    bool IsSearching();

    static std::atomic<int> live_count_;

    VELDRA::CVLock lock_a_;
    bool running_ = false;  // lock A
    void* user_ = nullptr;
    bool raw_xml_ = false;
    bool encrypted_ = false;
    std::string local_address_;  // empty: every adapter
    VELDRA::CVLock lock_c_;
    bool busy_ = false;  // lock C
    VELDRA::CVDelay resend_;
    VELDRA::CVDelay duration_;
    VELDRA::CVEvent wake_;
    std::map<std::string, Partial> partials_;  // receive thread; by source
    CAppSimpleUdpClient* listener_ = nullptr;  // one reference held
};

}  // namespace NETSDK
