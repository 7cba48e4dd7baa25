// The control's properties as a page sets them: address forms, the port, the
// folder properties with their settings file and folders, the process-wide
// settings, and the language of the status texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/control/object/component_fixture.h"

namespace control_test {
namespace {

namespace com = platform::com;
namespace fs = std::filesystem;
using com::Variant;

Variant I4(int32_t value) {
    return Variant::FromI4(value);
}
Variant Text(const std::u16string& text) {
    return Variant::FromBstr(com::Bstr(text));
}
// One UTF-16 unit per byte, so it suits the ASCII paths and Base64 texts of these tests and
// nothing beyond ASCII.
std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// The value of a key of an ini file's section; "<none>" when absent.
std::string IniValue(const std::string& path, const std::string& section, const std::string& key) {
    // The file is read afresh at each call, so a caller that polls sees a value as soon as it is
    // saved.
    std::istringstream lines(ReadFile(path));
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        // getline leaves the carriage return of a CRLF line in place; it would spoil both the
        // comparison with the section header and the value returned.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] == '[') {
            // Decided anew at each header, so a key of the same name in another section is passed
            // over.
            inside = line == "[" + section + "]";
        } else if (inside && line.rfind(key + "=", 0) == 0) {
            // The test above asks for the key and '=' at the very start of the line. For "PATH=/a"
            // the value begins after 4 + 1 characters, and the first match wins.
            return line.substr(key.size() + 1);
        }
    }
    return "<none>";
}

using PropertiesTest = ComponentTest;

TEST_F(PropertiesTest, ServerAddressForms) {
    std::unique_ptr<Control> control = NewControl();
    // Carriage returns go first, then outer spaces, then brackets. In the second row the line feed
    // is what ends the text once the '\r' is gone, so the space before it is not an outer one and
    // stays. Spaces inside brackets stay as well, and doubled brackets go together.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"192.168.1.10", u"192.168.1.10"},
        {u"  192.168.1.10 \r\n", u"192.168.1.10 \n"},  // only carriage returns go
        {u"[::1]", u"::1"},
        {u" [fe80::1%eth0] ", u"fe80::1%eth0"},
        {u"[ ::1 ]", u" ::1 "},
        {u"[[::1]]", u"::1"},
        {u"cam\r.example", u"cam.example"},
        {u"", u""},
        {u"\u6444\u50cf\u673a", u"\u6444\u50cf\u673a"},
    };
    for (const auto& [given, stored] : cases) {
        control->Put(olv::kDispServerIP, Text(given));
        EXPECT_EQ(control->GetText(olv::kDispServerIP), stored);
    }
}

TEST_F(PropertiesTest, PortKeepsItsLow16Bits) {
    std::unique_ptr<Control> control = NewControl();
    // 70000 - 65536 = 4464, and -1 has all 16 low bits set and reads back as 65535, so the stored
    // port is unsigned.
    const std::pair<int32_t, int32_t> cases[] = {{8000, 8000}, {0, 0},        {65535, 65535},
                                                 {65536, 0},   {70000, 4464}, {-1, 65535}};
    for (const auto& [given, stored] : cases) {
        control->Put(olv::kDispServerPort, I4(given));
        EXPECT_EQ(control->Get(olv::kDispServerPort), I4(stored)) << given;
    }
}

TEST_F(PropertiesTest, FolderPropertiesStoreSaveAndCreateTheirFolders) {
    std::unique_ptr<Control> control = NewControl();
    const std::string root = home().root();
    const std::string ini = home().settings_file("OlvPlayerV4.ini");
    // What a page sets, what the property then reads, and whether the settings file receives it.
    struct Case {
        std::string given;
        std::string stored;
        bool saved;
    };
    // Trailing white space goes, then a single slash or backslash, so "/e//" keeps one slash and
    // two backslashes become one. A text of nothing but spaces counts as empty and is not saved.
    const Case cases[] = {
        {root + "/a/b/", root + "/a/b", true},
        {root + "/c\\\\", root + "/c\\", true},
        {root + "/d \t \r\n", root + "/d", true},
        {root + "/e//", root + "/e/", true},
        {"   ", "", false},
        {"", "", false},
    };
    // The two properties follow the same rules and differ in the section that holds their PATH
    // key.
    for (const auto& [property, section, log] :
         {std::tuple{olv::kDispSnapshotPath, "CAPTURE", "SetSnapshotPath"},
          std::tuple{olv::kDispRecPath, "RECORD", "SetRecPath"}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(section + (" " + c.given));
            // Without this, a PATH saved by the row before could pass for the result of this one.
            fs::remove(ini);
            control->Put(property, Text(Wide(c.given)));
            EXPECT_EQ(control->GetText(property), Wide(c.stored));
            // The module's threads save the settings and make the folder.
            if (c.saved) {
                EXPECT_TRUE(PumpUntil([&] { return IniValue(ini, section, "PATH") == c.stored; }))
                    << IniValue(ini, section, "PATH");
            } else {
                EXPECT_EQ(IniValue(ini, section, "PATH"), "<none>");
            }
            // An empty setting names no folder, so there is nothing to wait for.
            if (!c.stored.empty()) {
                EXPECT_TRUE(PumpUntil([&] { return fs::is_directory(c.stored); }));
            }
        }
    }
}

TEST_F(PropertiesTest, ProcessWideSettingsReachEveryControlAndTheNextStart) {
    {
        // Both controls live in this inner block, because the settings file is checked after the
        // last of them has been destroyed.
        std::unique_ptr<Control> a = NewControl();
        std::unique_ptr<Control> b = NewControl();
        EXPECT_EQ(a->Get(olv::kDispStreamMode), I4(1));
        EXPECT_EQ(a->Get(olv::kDispPictureFormat), I4(1));
        a->Put(olv::kDispStreamMode, I4(3));
        a->Put(olv::kDispPictureFormat, I4(0));
        // Set through one control and read through the other: these two settings are shared by the
        // process.
        EXPECT_EQ(b->Get(olv::kDispStreamMode), I4(3));
        EXPECT_EQ(b->Get(olv::kDispPictureFormat), I4(0));
        a->Put(olv::kDispTransProtocol, I4(7));
        // A value that is not accepted is replaced and not kept: 7 reads back as 1 here, and as -1
        // for the stream number below.
        EXPECT_EQ(a->Get(olv::kDispTransProtocol), I4(1));
        a->Put(olv::kDispStreamNo, I4(7));
        EXPECT_EQ(a->Get(olv::kDispStreamNo), I4(-1));
        a->Put(olv::kDispLanguage, I4(3));
        EXPECT_EQ(a->Get(olv::kDispLanguage), I4(3));
        // The language belongs to the single control, so b still has 2 after a was set to 3.
        EXPECT_EQ(b->Get(olv::kDispLanguage), I4(2));
    }
    // The last control gone, the module ended and saved its settings.
    const std::string ini = home().settings_file("OlvPlayerV4.ini");
    EXPECT_EQ(IniValue(ini, "PLAY", "STREAMMODE"), "3");
    EXPECT_EQ(IniValue(ini, "CAPTURE", "FORMAT"), "0");
    // Replaces the whole file, which also removes the picture format saved a moment ago. The next
    // control therefore reads 5 from the file and falls back to 1, the value a fresh control had
    // above.
    WriteFile(ini, "[PLAY]\nSTREAMMODE=5\n");
    std::unique_ptr<Control> c = NewControl();
    EXPECT_EQ(c->Get(olv::kDispStreamMode), I4(5));
    EXPECT_EQ(c->Get(olv::kDispPictureFormat), I4(1));
}

// The log names the user; the password and the Base64 text that carries it
// stay out of it.
TEST_F(PropertiesTest, TheAuthLogLineKeepsThePasswordOut) {
    // Written before the first control exists, since the settings are read when the module starts.
    WriteFile(home().settings_file("OlvPlayerV4.ini"), "[SYSTEM]\nLOG=1\n");
    std::unique_ptr<Control> control = NewControl();
    const std::string auth = Base64("0:operator:s3cret-pw");
    control->Put(olv::kDispAuth, Text(Wide(auth)));
    // Keeping the password out concerns the log alone; the property gives back the text exactly as
    // it was set.
    EXPECT_EQ(control->GetText(olv::kDispAuth), Wide(auth));
    const std::string log = ReadFile(home().settings_file("OlvPlayerV4.log"));
    EXPECT_NE(log.find("user=operator"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret-pw"), std::string::npos);
    EXPECT_EQ(log.find(auth), std::string::npos);
}

TEST_F(PropertiesTest, StatusTextsInTheControlsLanguage) {
    // The section is the language number in three digits, the key is the English text and the
    // value its translation. The file is in place before the control is created.
    WriteFile(module_folder() + "/language.ini", "[003]\nLogin success!=Anmeldung erfolgreich!\n");
    std::unique_ptr<Control> control = NewControl();
    control->Put(olv::kDispLanguage, I4(3));
    control->Connect("127.0.0.1", sim_port());
    control->Call(olv::kDispSetPlayType, {I4(0)});
    EXPECT_EQ(control->CallI4(olv::kDispLogin), 0);
    // The status text starts with a space that is not part of the entry in the language file.
    EXPECT_TRUE(PumpUntil([&] { return control->MediaText() == " Anmeldung erfolgreich!"; }))
        << control->MediaText();

    // Language 4 has no such text: the English one, which is added to the file.
    control->Put(olv::kDispLanguage, I4(4));
    EXPECT_EQ(control->CallI4(olv::kDispStartPreview, {I4(0), I4(1)}), 0);
    EXPECT_TRUE(PumpUntil([&] { return control->MediaText() == " Preview success!"; }));
    // The added entry has the English text as both key and value, in section 004, where a
    // translation can later replace the value.
    EXPECT_EQ(IniValue(module_folder() + "/language.ini", "004", "Preview success!"),
              "Preview success!");
}

}  // namespace
}  // namespace control_test
