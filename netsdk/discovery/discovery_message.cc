/*
 * Builds discovery requests and takes answers apart, both as a 108-byte head followed by a body.
 * BuildDiscoveryRequest puts a fresh session string into the head, encrypted under a fixed key,
 * and encrypts the body under that string when asked. ParseDiscoveryMessage goes the other way and
 * recovers the session string through SessionKey before it decrypts the body. RC4 is its own
 * inverse, so Rc4Apply serves both directions.
 */
#include "netsdk/discovery/discovery_message.h"

#include <cstring>

#include "netsdk/wire/rc4.h"
#include "util/vprocess.h"
#include "util/vtext.h"

namespace NETSDK {
namespace {

constexpr uint8_t kPlainMode = 2;
constexpr uint8_t kEncryptedMode = 3;
constexpr uint8_t kAnswerMark = 0xFF;
constexpr uint32_t kConstant = 0x11332244;
constexpr uint32_t kLengthExtra = 80;
constexpr uint32_t kShortestMessage = 28;
constexpr size_t kSessionOffset = 68;
constexpr size_t kSessionLengthOffset = 102;
constexpr size_t kSessionLength = 4;
constexpr size_t kLongestSession = 16;
constexpr std::string_view kSessionKey = "mv_finder_tok";
constexpr std::string_view kRandomKey = "QX_DEMO";

void StoreBigU32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        // The shifts run 24, 16, 8, 0, so 0x11332244 is stored as 11 33 22 44 whatever the host's
        // byte order.
        p[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

uint32_t LoadBigU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

std::string FreshHex4() {
    std::string text;
    // The mask keeps the value within 16 bits, so the text has exactly four characters, the length
    // kSessionLength announces in the head.
    return VELDRA::v_format(text, "%04x", VELDRA::v_random16() & 0xFFFF);
}

// Writes the text RC4-encrypted under key at p.
void PutEncrypted(uint8_t* p, const std::string& text, std::string_view key) {
    Rc4Apply(key, reinterpret_cast<const uint8_t*>(text.data()), p, text.size());
}

// The key of an encrypted body: the session string up to its first zero byte.
std::string SessionKey(const uint8_t* head) {
    size_t length = head[kSessionLengthOffset];
    if (length < 1 || length > kLongestSession) {
        // A length outside 1 to 16 falls back to 4, which also keeps the decryption below within
        // the 16-byte buffer.
        length = kSessionLength;
    }
    uint8_t session[kLongestSession];
    Rc4Apply(kSessionKey, head + kSessionOffset, session, length);
    const auto* end = static_cast<const uint8_t*>(std::memchr(session, 0, length));
    return std::string(reinterpret_cast<const char*>(session), end ? end - session : length);
}

}  // namespace

const std::string_view kSearchBody =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?> "
    "<MulticastRequestCommand DeviceType=\"0\" />";

std::vector<uint8_t> BuildDiscoveryRequest(uint32_t command, std::string_view body, bool encrypted,
                                           const uint8_t* mac_tail) {
    const auto body_length = static_cast<uint32_t>(body.size());
    // The zero fill matters: head bytes that are not set below go out as zero.
    std::vector<uint8_t> message(kDiscoveryHeadSize + body_length, 0);
    uint8_t* head = message.data();
    head[0] = 0xFE;
    head[1] = 0x10;
    head[12] = encrypted ? kEncryptedMode : kPlainMode;
    if (mac_tail) {
        std::memcpy(head + 13, mac_tail, 3);
    }
    // The body length plus 80 is 28 less than the whole message: the 99-character search body
    // gives 179 here, for 207 bytes in all.
    StoreBigU32(head + 24, body_length + kLengthExtra);
    StoreBigU32(head + 28, kConstant);
    StoreBigU32(head + 32, command);
    head[36] = 1;
    PutEncrypted(head + 37, FreshHex4(), kRandomKey);
    const std::string session = FreshHex4();
    PutEncrypted(head + kSessionOffset, session, kSessionKey);
    head[100] = 1;
    head[kSessionLengthOffset] = kSessionLength;
    StoreBigU32(head + 104, body_length);
    uint8_t* out = head + kDiscoveryHeadSize;
    std::memcpy(out, body.data(), body_length);
    if (encrypted) {
        Rc4Apply(session, out, out, body_length);
    }
    return message;
}

uint64_t DiscoveryMessageLength(const uint8_t* head) {
    // The sum is made in 64 bits: a body length of 0xFFFFFFFF gives 4294967403 instead of wrapping
    // to 107 and passing the callers' size checks.
    return uint64_t{kDiscoveryHeadSize} + LoadBigU32(head + 104);
}

bool ParseDiscoveryMessage(const uint8_t* data, size_t length, DiscoveryMessage* message) {
    // The order protects the reads: more than 28 bytes must be present before the length at 24 to
    // 27 is loaded, and a full head before the one at 104. Requests start with 0xFE, so one that
    // comes back to the listener is refused by the first byte.
    if (length <= kShortestMessage || data[0] != kAnswerMark || LoadBigU32(data + 24) >= length ||
        length < kDiscoveryHeadSize || DiscoveryMessageLength(data) > length) {
        return false;
    }
    const uint32_t body_length = LoadBigU32(data + 104);
    message->command = LoadBigU32(data + 32);
    message->body.assign(reinterpret_cast<const char*>(data + kDiscoveryHeadSize), body_length);
    // Any mode other than 3 is taken as plain, not just mode 2.
    if (data[12] != kEncryptedMode) {
        return true;
    }
    // An empty key (a session string that starts with a zero byte) cannot
    // have encrypted anything: the answer is refused.
    const std::string key = SessionKey(data);
    if (key.empty()) {
        return false;
    }
    auto* body = reinterpret_cast<uint8_t*>(message->body.data());
    Rc4Apply(key, body, body, body_length);
    return true;
}

}  // namespace NETSDK
