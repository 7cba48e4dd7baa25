/*
 * Builds the parts of a recording's file name by plain text work, touching no file; a name that
 * cannot be formed comes back as nullopt.
 */
#include "control/record/record_file_name.h"

#include <cstdio>
#include <cstring>

#include "platform/base/text.h"

namespace record {

std::string FileNameAddress(std::string_view address) {
    std::string name(address);
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        // The control-character test also catches NUL, which strchr would otherwise match as its
        // terminator. Bytes from 0x80 up pass, so UTF-8 text survives.
        if (u < 0x20 || u == 0x7F || std::strchr("/\\:*?\"<>|", c)) {
            c = '_';
        }
    }
    return name;
}

std::string TimeStampText(const platform::LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

std::optional<std::u16string> NumberedFileName(std::u16string_view base,
                                               std::u16string_view lower_extension,
                                               std::u16string_view upper_extension, int number) {
    // The last match keeps earlier ones in the name: "a.mp4.mp4" gives "a.mp4-3.mp4". Text after
    // the match is dropped, and a mixed-case ".Mp4" matches neither search.
    size_t at = base.rfind(lower_extension);
    if (at == std::u16string_view::npos) {
        at = base.find(upper_extension);
    }
    if (at == std::u16string_view::npos) {
        return std::nullopt;
    }
    std::u16string name(base.substr(0, at));
    name += u'-';
    for (char c : std::to_string(number)) {
        name += static_cast<char16_t>(c);
    }
    name += lower_extension;
    return name;
}

std::optional<std::string> PathOf(std::u16string_view name) {
    if (name.empty()) {
        return std::nullopt;
    }
    return platform::Utf16ToUtf8(name);
}

}  // namespace record
