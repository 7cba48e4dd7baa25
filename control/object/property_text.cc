/*
 * Converts between the wide text of scripting and UTF-8, and cuts addresses, credentials and
 * folders into the form the control keeps. Malformed input raises no error here: it comes out as
 * empty or merely trimmed text.
 */
#include "control/object/property_text.h"

#include <cstring>

#include "control/base/base64_codecs.h"
#include "control/base/text_convert.h"

namespace {

constexpr size_t kAuthBytes = 256;
constexpr std::string_view kRightSpace = " \t\r\n\v\f";

}  // namespace

std::u16string Wide(std::string_view utf8) {
    std::u16string wide;
    FromUtf8(utf8, &wide);
    return wide;
}

std::string Utf8(std::u16string_view wide) {
    std::string utf8;
    ToUtf8(wide, &utf8);
    return utf8;
}

std::string NormaliseAddress(std::u16string_view text) {
    std::string utf8;
    ToUtf8(text, &utf8);
    // The innermost call runs first. Blanks have to go before the brackets, since a bracket behind
    // a blank is not yet at the end of the text.
    return TrimText(TrimText(TrimText(utf8, " "), "["), "]");
}

Credentials DecodeAuth(std::string_view utf8) {
    // Zero-filled, so that a skipped decode reads as empty text, finds no colon and gives empty
    // credentials.
    uint8_t decoded[kAuthBytes] = {};
    if (!utf8.empty() && utf8.size() <= kAuthBytes) {
        int capacity = int(sizeof decoded);
        Base64Codecs::base64Decode(int(utf8.size()), utf8.data(), decoded, &capacity);
    }
    const std::string_view text(reinterpret_cast<const char*>(decoded),
                                strnlen(reinterpret_cast<const char*>(decoded), sizeof decoded));
    const size_t first = text.find(':');
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t second = text.find(':', first + 1);
    if (second == std::string_view::npos) {
        return {};
    }
    // For "x:admin:a:b" the colons are at 1 and 7: the user is "admin", the password "a:b".
    return {std::string(text.substr(first + 1, second - first - 1)),
            std::string(text.substr(second + 1))};
}

FolderSetting NormaliseFolder(std::string_view utf8) {
    const size_t end = utf8.find_last_not_of(kRightSpace);
    std::string folder(end == std::string_view::npos ? std::string_view()
                                                     : utf8.substr(0, end + 1));
    // A lone "/" becomes an empty folder that is still saved.
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) {
        folder.pop_back();
        return {folder, true};
    }
    // Taken before the return moves the folder's text away.
    const bool save = !folder.empty();
    return {std::move(folder), save};
}
