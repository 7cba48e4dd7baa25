/*
 * Checks conversions between UTF-8, UTF-16 and CP936, then the folders derived from environment
 * variables and from the addresses of loaded code. A conversion that cannot be done exactly
 * answers no value instead of a substitute. The path test changes variables step by step, so each
 * expectation depends on the settings made above it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "tests/support/scoped_env.h"

namespace platform {
namespace {

struct TextCase {
    const char* utf8;
    std::u16string utf16;
    const char* cp936;  // null when not representable
};

TEST(TextTest, ConversionTable) {
    const TextCase cases[] = {
        {"", u"", ""},
        {"abc", u"abc", "abc"},
        {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
        {"caf\xC3\xA9", u"caf\u00E9", "caf\xA8\xA6"},
        {"\xF0\x9F\x98\x80", u"\U0001F600", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(Utf16ToUtf8(c.utf16), std::string(c.utf8));
        // A null entry demands a refusal: U+1F600 has no CP936 form and must not turn into a
        // replacement character.
        if (c.cp936) {
            EXPECT_EQ(Utf8ToCp936(c.utf8), std::string(c.cp936));
            EXPECT_EQ(Cp936ToUtf8(c.cp936), std::string(c.utf8));
        } else {
            EXPECT_FALSE(Utf8ToCp936(c.utf8));
        }
    }
}

TEST(TextTest, InvalidInputIsRefused) {
    // Truncated input: 0xC3 opens a two-byte UTF-8 sequence that never ends. Below, 0xD800 is a
    // high surrogate without its partner and 0xD6 a CP936 lead byte without its second byte.
    EXPECT_FALSE(Utf8ToUtf16("\xC3"));
    EXPECT_FALSE(
        Utf8ToUtf16("a\xFF"
                    "b"));
    EXPECT_FALSE(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))));
    EXPECT_FALSE(Cp936ToUtf8("\xD6"));
}

TEST(TextTest, LongTextGrowsBuffer) {
    std::string utf8;
    // Each round adds one three-byte character, so 15000 bytes become 5000 UTF-16 units.
    for (int i = 0; i < 5000; ++i) {
        utf8 += "\xE4\xB8\xAD";
    }
    auto wide = Utf8ToUtf16(utf8);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size(), 5000u);
    EXPECT_EQ(Utf16ToUtf8(*wide), utf8);
}

// Supplies an address inside the test program, to set against one inside the shared library.
void ProgramMarker() {}

TEST(PathsTest, FoldersComeFromEnvironmentAndModule) {
    test_support::ScopedEnv data("XDG_DATA_HOME", "/tmp/xdg-test");
    EXPECT_EQ(LocalAppDataFolder(), "/tmp/xdg-test");
    // With the variable unset, the folder is derived from HOME.
    data.Put(nullptr);
    test_support::ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(LocalAppDataFolder(), "/home/someone/.local/share");
    test_support::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(ConfigFolder(), "/home/someone/.config");
    config.Put("/tmp/xdg-config");
    EXPECT_EQ(ConfigFolder(), "/tmp/xdg-config");
    test_support::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1234");
    EXPECT_EQ(RuntimeFolder(), "/run/user/1234");
    runtime.Put(nullptr);
    // Stands in for the runtime folder once XDG_RUNTIME_DIR is unset.
    test_support::ScopedEnv temp("TMPDIR", "/tmp/own");
    EXPECT_EQ(RuntimeFolder(), "/tmp/own");
    const void* in_program = reinterpret_cast<const void*>(&ProgramMarker);
    const void* in_library = reinterpret_cast<const void*>(&LocalAppDataFolder);
    EXPECT_EQ(ModuleFile(in_program), ProgramFolder() + "/platform_base_tests");
    EXPECT_EQ(ModuleFile(in_library), ProgramFolder() + "/libplatform_base.so");
    EXPECT_EQ(ModuleFolder(in_library), ProgramFolder());
    EXPECT_EQ(ProgramFolder(), LUMO_BINARY_DIR "/bin");
}

}  // namespace
}  // namespace platform
