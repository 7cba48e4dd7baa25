// How the control's scripting properties read the texts a page gives them:
// device addresses, the Base64 credentials of Auth and folders.
//
// Stateless; thread-safe.
#pragma once

#include <string>
#include <string_view>

// UTF-8 text of the control and the wide text of its scripting interface.
std::u16string Wide(std::string_view utf8);
std::string Utf8(std::u16string_view wide);

// Carriage returns removed, then blanks, then "[", then "]" trimmed from
// both ends: " [::1] " gives "::1", "[ ::1 ]" keeps both blanks.
std::string NormaliseAddress(std::u16string_view text);

struct Credentials {
    std::string user;
    std::string password;
};
// The Base64 text decodes (at most 256 characters, into at most 256 bytes, up
// to the first zero byte) to "anything:user:password"; the password keeps
// further colons. Both empty when the text is longer, or either colon is
// missing.
Credentials DecodeAuth(std::string_view utf8);

// A folder for the snapshot or recording path: white space trimmed on the
// right, then one trailing "\" or "/" removed. save: whether the settings are
// written (not for an empty folder that had no separator to remove).
struct FolderSetting {
    std::string folder;
    bool save = false;
};
FolderSetting NormaliseFolder(std::string_view utf8);
