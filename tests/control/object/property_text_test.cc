// The text rules of the control's properties, as tables: addresses, the Auth
// credentials, folders, and device addresses in file names.
#include <gtest/gtest.h>

#include "control/object/property_text.h"
#include "tests/control/object/component_fixture.h"

namespace control_test {
namespace {

// Runs DecodeAuth without a control or a simulator. A text that cannot be used gives an empty user
// and password, with no other sign of failure.
TEST(PropertyTextTest, AuthTextsDecodeToUserAndPassword) {
    struct Case {
        const char* name;
        std::string auth;  // Base64 of it unless raw
        bool raw;
        std::string user, password;
    };
    const std::string long_text = Base64("x:user:" + std::string(200, 'p'));  // 280 characters
    // The first two colons split the text, so "0:op:a:b:c" gives the user "op" and the password
    // "a:b:c", and fewer than two colons give nothing. The row with a zero byte passes its length,
    // 11, because a plain literal would end at that byte.
    const Case cases[] = {
        {"three fields", "0:admin:123456", false, "admin", "123456"},
        {"password with colons", "0:op:a:b:c", false, "op", "a:b:c"},
        {"empty fields", "::", false, "", ""},
        {"two fields", "admin:123456", false, "", ""},
        {"no colon", "admin", false, "", ""},
        {"zero byte ends the text", std::string("0:u:pw\0rest", 11), false, "u", "pw"},
        {"UTF-8 user", "0:\xE7\x94\xA8\xE6\x88\xB7:pw", false, "\xE7\x94\xA8\xE6\x88\xB7", "pw"},
        {"not Base64", "%%%%", true, "", ""},
        {"empty", "", true, "", ""},
        {"longer than 256 characters", long_text, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Credentials credentials = DecodeAuth(c.raw ? c.auth : Base64(c.auth));
        EXPECT_EQ(credentials.user, c.user);
        EXPECT_EQ(credentials.password, c.password);
    }
    // The longest text that is accepted: 4 + 188 = 192 bytes make 64 groups of four, exactly 256
    // characters.
    EXPECT_EQ(DecodeAuth(Base64("x:u:" + std::string(188, 'p'))).password.size(), 188u);
}

TEST(PropertyTextTest, AddressesAndFolders) {
    const std::pair<std::u16string, std::string> addresses[] = {
        {u" [::1] ", "::1"}, {u"[ ::1 ]", " ::1 "}, {u"\r1.2.3.4\r", "1.2.3.4"}, {u"[]", ""}};
    for (const auto& [given, stored] : addresses) {
        EXPECT_EQ(NormaliseAddress(given), stored);
    }
    struct Folder {
        std::string given, folder;
        bool save;
    };
    // Whether to save depends on the text after its trailing white space is cut, not on the final
    // folder: "/" loses its slash and is saved as empty, while a blank text is not saved. Leading
    // spaces stay, as " /a b " shows.
    const Folder folders[] = {{"/a/", "/a", true}, {"/a\\\\", "/a\\", true}, {"/a \t", "/a", true},
                              {"/a", "/a", true},  {" \t", "", false},       {"", "", false},
                              {"/", "", true},     {" /a b ", " /a b", true}};
    for (const Folder& f : folders) {
        const FolderSetting setting = NormaliseFolder(f.given);
        EXPECT_EQ(setting.folder, f.folder) << f.given;
        EXPECT_EQ(setting.save, f.save) << f.given;
    }
}

}  // namespace
}  // namespace control_test
