// Push messages: the upgrade and OSD events of an item's control, turned
// into short texts for the page whose session asked for them.
//
// Thread-safe; pushes are made on the UI thread, where the events fire.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A session that receives its item's pushes.
class PushTarget {
public:
    virtual ~PushTarget() = default;
    // Sends the text on the session's push connection, when it has one.
    virtual void Push(std::string_view text) = 0;
};

enum PushType : uint32_t {
    kPushUpgradeSend = 0,     // a: bytes sent, b: total bytes
    kPushUpgradePercent = 1,  // c: percent
    kPushUpgradeFinish = 2,   // d: success, e: reboot
    kPushOsdText = 3,         // text: the OSD XML, zero-terminated
};

using PushCallback = int (*)(uint32_t type, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                             const char* text, PushTarget* target);

// The text of a push; empty for a type outside 0..3.
std::string PushText(uint32_t type, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                     const char* text);
// Sends the push text to the target; 0.
int PushEventCallback(uint32_t type, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                      const char* text, PushTarget* target);
