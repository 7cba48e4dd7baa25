/*
 * Lays out the fixed head of a configuration request. Type and channel come first in both forms; a
 * session string adds its encrypted text, its length and the encrypted flag, and raises the form's
 * length from 4 to 84.
 */
#include "netsdk/wire/config_form.h"

#include <algorithm>

#include "netsdk/wire/byte_order.h"
#include "netsdk/wire/message_header.h"
#include "netsdk/wire/rc4.h"

namespace NETSDK {
namespace {

constexpr const char* kSetupKey = "qx_setup_word";
constexpr uint32_t kStringOffset = 4;
constexpr uint32_t kStringField = 16;
constexpr uint32_t kStringLengthOffset = 20;

}  // namespace

ConfigForm MakeConfigForm(uint32_t type, uint32_t channel, const std::string& session_string) {
    ConfigForm form;
    StoreU16(form.bytes.data(), static_cast<uint16_t>(type));
    StoreU16(form.bytes.data() + 2, static_cast<uint16_t>(channel));
    if (session_string.empty()) {
        return form;
    }
    // The text fills bytes 4 to 19 at most: a 20-character string is cut to 16, while a
    // 6-character one stores length 6 and leaves the other ten bytes zero.
    const uint32_t length =
        static_cast<uint32_t>(std::min<size_t>(session_string.size(), kStringField));
    Rc4Apply(kSetupKey, reinterpret_cast<const uint8_t*>(session_string.data()),
             form.bytes.data() + kStringOffset, length);
    StoreU16(form.bytes.data() + kStringLengthOffset, static_cast<uint16_t>(length));
    form.length = ConfigForm::kSessionSize;
    form.flags = kFlagEncrypted;
    return form;
}

}  // namespace NETSDK
