/*
 * Formats one of four event kinds as a short text and hands it to a session's PushTarget; PushText
 * formats, PushEventCallback checks and delivers.
 */
#include "host/item/push_events.h"

#include "host/base/host_text.h"

std::string PushText(uint32_t type, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                     const char* text) {
    switch (type) {
        case kPushUpgradeSend:
            return "<Upgrade type='1'" + std::string(" send='") + IntToString(a) + "' totle='" +
                   IntToString(b) + "' />";
        case kPushUpgradePercent:
            return "<Upgrade type='2'" + std::string(" percent='") + IntToString(c) + "' />";
        case kPushUpgradeFinish:
            return "<Upgrade type='3'" + std::string(" success='") + IntToString(d) + "' reboot='" +
                   IntToString(e) + "' />";
        case kPushOsdText:
            // Building a std::string from a null pointer is undefined, so null becomes an empty
            // text.
            return text ? std::string(text) : std::string();
    }
    return {};
}

int PushEventCallback(uint32_t type, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                      const char* text, PushTarget* target) {
    // Without the type test an unknown type would push an empty text.
    if (type > kPushOsdText || !target) {
        return 0;
    }
    target->Push(PushText(type, a, b, c, d, e, text));
    return 0;
}
