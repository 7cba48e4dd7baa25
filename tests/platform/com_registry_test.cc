/*
 * Checks the per-user registry of component classes and the loading of component libraries from
 * it. A registration writes one text file per class below the configuration folder; creating an
 * object looks the class up by id or name, loads the library named there and asks it for the
 * object. The fixture gives each test an empty configuration folder through XDG_CONFIG_HOME, which
 * must be set before the registry is used. Later tests cover damaged records, simultaneous writers
 * and file systems that refuse to replace a file for a while.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/debug_output.h"
#include "platform/base/paths.h"
#include "platform/com/class_registry.h"
#include "platform/com/component_loader.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/event_source.h"
#include "platform/com/object_safety.h"
#include "tests/platform/com_test_component.h"
#include "tests/support/busy_rename.h"
#include "tests/support/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/smb_share.h"

namespace platform::com {
namespace {

namespace fs = std::filesystem;
using namespace test;  // NOLINT(google-build-using-namespace): the component's names

// A class the test component does not make, used for records written by the tests themselves.
const Guid kOtherClsid{0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 5, 5, 5, 5}};

// Resolves links, because the tests compare this path with the text stored in the record. If it
// cannot be resolved, the path is used as given.
std::string RealPath(const char* path) {
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? resolved : path;
}

// Each test gets its own configuration folder.
class ClassRegistryTest : public ::testing::Test {
protected:
    // mkdtemp fills in the X characters in place, so `pattern` holds the real name afterwards. The
    // variable must point there before the first registry call, or the test would work on the
    // user's own records.
    void SetUp() override {
        std::string pattern = fs::temp_directory_path() / "lumo-com-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        config_ = pattern;
        config_home_.Put(config_.c_str());
    }
    void TearDown() override { fs::remove_all(config_); }

    // Leaves categories and attributes empty; tests that need them fill them in afterwards.
    ClassRecord Record(const Guid& clsid, std::string prog_id, std::string library) {
        return ClassRecord{clsid, std::move(prog_id), std::move(library), {}};
    }

    static std::string RecordName(const Guid& clsid) {
        // ToString gives 38 characters with the braces; taking 36 from position 1 drops both.
        return clsid.ToString().substr(1, 36) + ".class";
    }
    static std::string RecordFile(const Guid& clsid) {
        return ClassRegistryFolder() + "/" + RecordName(clsid);
    }
    // Goes round RegisterClass to plant text it would refuse to write. The folder is created here
    // since no registration may have made it yet.
    void WriteRecordFile(const Guid& clsid, const std::string& text) {
        fs::create_directories(ClassRegistryFolder());
        std::ofstream(RecordFile(clsid)) << text;
    }

    std::string config_;
    // Starts unset; SetUp then points it at the folder it has created.
    test_support::ScopedEnv config_home_{"XDG_CONFIG_HOME", nullptr};
    const std::string component_ = RealPath(COM_TEST_COMPONENT);
};

TEST_F(ClassRegistryTest, RecordLivesUnderTheConfigurationFolder) {
    EXPECT_EQ(ClassRegistryFolder(), config_ + "/lumo/com-classes");
    ASSERT_EQ(RegisterLibrary(component_), kOk);
    std::ifstream file(ClassRegistryFolder() + "/5A0C1E33-7B21-4F0D-9E64-213D8A11C042.class");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Compared as a whole, which fixes the order of the lines as well: class, name, library,
    // category. Attributes that were not given have no line.
    EXPECT_EQ(text,
              "clsid={5A0C1E33-7B21-4F0D-9E64-213D8A11C042}\n"
              "progid=LumoComTest.Widget.1\n"
              "library=" +
                  component_ +
                  "\n"
                  "category={7DD95801-9882-11CF-9FA9-00AA006C42C4}\n");
}

TEST_F(ClassRegistryTest, ComponentIsRegisteredCreatedAndUnregistered) {
    ASSERT_EQ(RegisterLibrary(component_), kOk);
    std::optional<ClassRecord> record = FindClass(kWidgetClsid);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record,
              (ClassRecord{kWidgetClsid, kWidgetProgId, component_, {kCatidSafeForScripting}}));
    // Names are found without regard to case.
    EXPECT_EQ(FindClass("lumocomtest.widget.1"), record);

    std::shared_ptr<Unknown> by_id, by_name;
    ASSERT_EQ(CreateInstance(kWidgetClsid, &by_id), kOk);
    ASSERT_EQ(CreateInstance("LUMOCOMTEST.WIDGET.1", &by_name), kOk);
    ASSERT_TRUE(by_id && by_name);
    EXPECT_NE(by_id, by_name);  // one object per creation
    EXPECT_NE(Query<Dispatch>(*by_id), nullptr);
    // An interface the object does not offer is answered with null.
    EXPECT_EQ(by_id->QueryInterface(kIidPersistStorage), nullptr);

    ASSERT_EQ(UnregisterLibrary(component_), kOk);
    EXPECT_FALSE(FindClass(kWidgetClsid));
    std::shared_ptr<Unknown> gone;
    EXPECT_EQ(CreateInstance(kWidgetClsid, &gone), kClassNotRegistered);
    // By name the failure has another code than by id, because the name can no longer be turned
    // into a class at all.
    EXPECT_EQ(CreateInstance(kWidgetProgId, &gone), kInvalidClassString);
    EXPECT_FALSE(gone);
    // Objects made before stay usable: the library stays loaded.
    Variant result;
    EXPECT_EQ(Query<Dispatch>(*by_id)->Call(kAdd, InvokeKind::kMethod,
                                            {Variant::FromI4(2), Variant::FromI4(3)}, &result),
              kOk);
    EXPECT_EQ(result, Variant::FromI4(5));
}

// Adds to the fresh registry one registered component and an object created from it by name.
class ComponentTest : public ClassRegistryTest {
protected:
    void SetUp() override {
        // Must come first: it sets up the folder into which the component is then registered.
        ClassRegistryTest::SetUp();
        ASSERT_EQ(RegisterLibrary(component_), kOk);
        ASSERT_EQ(CreateInstance(kWidgetProgId, &object_), kOk);
        widget_ = Query<Dispatch>(*object_);
        ASSERT_NE(widget_, nullptr);
    }

    Variant Call(DispId id, std::initializer_list<Variant> args) {
        // A value the component is not expected to answer, so a call that stores nothing stands
        // out.
        Variant result = Variant::FromI4(-999);
        EXPECT_EQ(widget_->Call(id, InvokeKind::kMethod, args, &result), kOk) << id;
        return result;
    }

    std::shared_ptr<Unknown> object_;
    // Does not own anything: it points into the object that `object_` keeps alive.
    Dispatch* widget_ = nullptr;
};

TEST_F(ComponentTest, EveryVariantKindCrossesTheLibrary) {
    EXPECT_EQ(Call(kAdd, {Variant::FromI4(40), Variant::FromI4(2)}), Variant::FromI4(42));
    EXPECT_EQ(Call(kEnable, {Variant::FromI1(1)}), Variant::FromI4(1));
    EXPECT_EQ(Call(kEnable, {Variant::FromI1(0)}), Variant::FromI4(0));
    EXPECT_EQ(Call(kSigned, {Variant::FromI1(-100)}), Variant::FromI4(-100));
    // A date counts days, with the time as the fraction: one day after 36526.25 is 36527.25, at
    // the same quarter of the day.
    EXPECT_EQ(Call(kNextDay, {Variant::FromDate(36526.25)}), Variant::FromDate(36527.25));
    EXPECT_EQ(Call(kEcho, {Variant::FromBstr(Bstr(u"\u4E2D\u6587"))}),
              Variant::FromBstr(Bstr(u"\u4E2D\u6587")));
    // A null string and an empty one must arrive back as what they were, not merged into one.
    EXPECT_TRUE(Call(kEcho, {Variant::FromBstr(Bstr())}).bstr().is_null());
    Bstr empty = Call(kEcho, {Variant::FromBstr(Bstr(u""))}).bstr();
    EXPECT_FALSE(empty.is_null());
    EXPECT_EQ(empty.size(), 0u);

    // Out-arguments: four initialised variants by reference, filled as I4 ...
    Variant rect[4];
    // Asked with 1, the component fills the four references with 10, 20, 30 and 40; asked with 64
    // further down, it must leave them empty.
    EXPECT_EQ(Call(kGetRect, {Variant::FromI4(1), Variant::Ref(&rect[0]), Variant::Ref(&rect[1]),
                              Variant::Ref(&rect[2]), Variant::Ref(&rect[3])}),
              Variant());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rect[i], Variant::FromI4((i + 1) * 10));
    }
    // ... or left alone.
    Variant untouched[4];
    Call(kGetRect, {Variant::FromI4(64), Variant::Ref(&untouched[0]), Variant::Ref(&untouched[1]),
                    Variant::Ref(&untouched[2]), Variant::Ref(&untouched[3])});
    for (const Variant& v : untouched) {
        EXPECT_EQ(v.type(), VarType::kEmpty);
    }
}

TEST_F(ComponentTest, PropertiesKeepTheirValues) {
    Variant value;
    ASSERT_EQ(
        widget_->Call(kText, InvokeKind::kPropertyPut, {Variant::FromBstr(Bstr(u"cam"))}, nullptr),
        kOk);
    // Stored from an I1 and read back as I4, the property's declared type.
    ASSERT_EQ(widget_->Call(kNumber, InvokeKind::kPropertyPut, {Variant::FromI1(9)}, nullptr), kOk);
    ASSERT_EQ(widget_->Call(kText, InvokeKind::kPropertyGet, {}, &value), kOk);
    EXPECT_EQ(value.bstr().view(), u"cam");
    ASSERT_EQ(widget_->Call(kNumber, InvokeKind::kPropertyGet, {}, &value), kOk);
    EXPECT_EQ(value, Variant::FromI4(9));
    DispId id = 0;
    ASSERT_EQ(widget_->GetIdOfName("version", &id), kOk);
    EXPECT_EQ(id, kVersion);
}

TEST_F(ComponentTest, CallErrorsComeBackAcrossTheLibrary) {
    Variant result;
    EXPECT_EQ(widget_->Call(999, InvokeKind::kMethod, {}, &result), kMemberNotFound);
    EXPECT_EQ(widget_->Call(kAdd, InvokeKind::kMethod, {Variant::FromI4(1)}, &result),
              kBadParamCount);
    EXPECT_EQ(widget_->Call(kAdd, InvokeKind::kMethod,
                            {Variant::FromI4(1), Variant::FromBstr(Bstr(u"2"))}, &result),
              kTypeMismatch);
    // 200 is outside the signed 8-bit range of -128 to 127, so the value is refused and not
    // wrapped to -56.
    EXPECT_EQ(widget_->Call(kSigned, InvokeKind::kMethod, {Variant::FromI4(200)}, &result),
              kOverflow);
    EXPECT_EQ(widget_->Call(kVersion, InvokeKind::kPropertyPut, {Variant::FromI4(1)}, nullptr),
              kMemberNotFound);
    // The component's failure arrives as a result code; no exception may reach the caller.
    EXPECT_EQ(widget_->Call(kFailing, InvokeKind::kMethod, {}, &result), kException);
    // The name is unknown as well, yet the missing output pointer is what gets reported.
    EXPECT_EQ(widget_->GetIdOfName("NoSuchMember", nullptr), kInvalidPointer);
}

// The host's sink: records every event it declares as text.
class HostSink {
public:
    HostSink() : table_(std::make_shared<DispatchTable>()) {
        using enum VarType;
        Handle(kOnAlarm, "OnAlarm", {kI4, kDate, kI4, kBool});
        Handle(kOnSend, "OnUpdateSend", {kI4, kI4});
        Handle(kOnFinish, "OnUpdateFinish", {kBool, kBool});
        Handle(kOnPercent, "OnUpdatePercent", {kI4});
        Handle(kOnMinimize, "OnWindowMinimize", {kI4});
        table_->AddMethod(kOnOsd, "OnOsdParamChange", {kBstr}, kEmpty, [this](const Arguments& a) {
            // The size in units is kept beside the unpacked text, so the padding can be checked
            // apart from the content.
            osd_units.push_back(a.bstr(0).size());
            osd.push_back(a.bstr(0).UnpackBytes());
            return Variant();
        });
    }

    std::shared_ptr<Dispatch> dispatch() const { return table_; }

    std::vector<std::string> events;
    std::vector<std::string> osd;
    std::vector<size_t> osd_units;

private:
    void Handle(DispId id, std::string name, std::initializer_list<VarType> kinds) {
        // The name is copied into the handler, which lives on in the table after this call. Dates
        // are printed with six decimals, other arguments through I4. A true BOOL therefore shows
        // as -1, and "OnAlarm 5 45000.500000 -1 -1" ends in an I4 of -1 followed by a true BOOL.
        // An argument that does not convert is left out.
        table_->AddMethod(id, name, kinds, VarType::kEmpty, [this, name](const Arguments& a) {
            std::string text = name;
            for (size_t i = 0; i < a.size(); ++i) {
                Variant number;
                if (a[i].type() == VarType::kDate) {
                    text += " " + std::to_string(a.date(i));
                } else if (a[i].ChangeType(VarType::kI4, &number) == kOk) {
                    text += " " + std::to_string(number.i4());
                }
            }
            events.push_back(text);
            return Variant();
        });
    }

    std::shared_ptr<DispatchTable> table_;
};

TEST_F(ComponentTest, EventsReachConnectedSinks) {
    ConnectionPoint* point = Query<ConnectionPoint>(*object_);
    ASSERT_NE(point, nullptr);
    // Each sink is connected for one of the two rounds. Both must end with exactly one full list,
    // so a missed disconnection would show as a doubled one.
    HostSink sink, late;
    uint32_t cookie = 0, late_cookie = 0;
    ASSERT_EQ(point->Advise(sink.dispatch(), &cookie), kOk);
    Call(kFireAll, {});
    ASSERT_EQ(point->Advise(late.dispatch(), &late_cookie), kOk);
    ASSERT_EQ(point->Unadvise(cookie), kOk);
    Call(kFireAll, {});
    EXPECT_EQ(point->Unadvise(cookie), kNoConnection);

    // The host does not handle event 2 (OnMDInfo); the rest arrive in order.
    const std::vector<std::string> expected = {"OnAlarm 5 45000.500000 -1 -1",
                                               "OnUpdateSend 1024 65536", "OnUpdateFinish -1 0",
                                               "OnUpdatePercent 42", "OnWindowMinimize 0"};
    EXPECT_EQ(sink.events, expected);
    EXPECT_EQ(late.events, expected);
}

TEST_F(ComponentTest, OsdTextPackedIntoTheEventStringArrivesByteForByte) {
    ConnectionPoint* point = Query<ConnectionPoint>(*object_);
    ASSERT_NE(point, nullptr);
    HostSink sink;
    uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(sink.dispatch(), &cookie), kOk);
    // Covers no text, odd and even lengths, and the whole sample with and without its last byte,
    // since padding depends on parity.
    std::vector<size_t> lengths = {0, 1, 5, 6, kOsdText.size() - 1, kOsdText.size()};
    for (size_t n : lengths) {
        Call(kFireOsd, {Variant::FromI4(static_cast<int32_t>(n))});
    }
    ASSERT_EQ(sink.osd.size(), lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i) {
        SCOPED_TRACE(lengths[i]);
        EXPECT_EQ(sink.osd[i], kOsdText.substr(0, lengths[i]));
        // Packed size for n bytes: 0 gives 1 unit, 5 gives 3 and 6 gives 4.
        EXPECT_EQ(sink.osd_units[i], (lengths[i] + 2) / 2);
    }
}

TEST_F(ComponentTest, SafetyOptionsAreAnsweredByTheComponent) {
    ObjectSafety* safety = Query<ObjectSafety>(*object_);
    ASSERT_NE(safety, nullptr);
    uint32_t supported = 0, enabled = 0;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(Dispatch::kIid, &supported, &enabled), kOk);
    EXPECT_EQ(supported, kSafeForUntrustedCaller | kSafeForUntrustedData);
    // The component is able to offer both options but has just the first one switched on.
    EXPECT_EQ(enabled, kSafeForUntrustedCaller);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(kIidPersistMemory, &supported, &enabled),
              kNoInterface);
}

TEST_F(ClassRegistryTest, CreationErrorsNameTheirCause) {
    std::shared_ptr<Unknown> object;
    EXPECT_EQ(CreateInstance(kOtherClsid, &object), kClassNotRegistered);
    EXPECT_EQ(CreateInstance("No.Such.Class", &object), kInvalidClassString);
    EXPECT_EQ(CreateInstance("", &object), kInvalidClassString);
    // The class is not registered either; the missing output pointer is noticed first.
    EXPECT_EQ(CreateInstance(kOtherClsid, nullptr), kInvalidPointer);

    // The loader's own words say why a library was not used.
    const std::string missing = config_ + "/missing.so";
    const std::string empty = RealPath(COM_TEST_EMPTY);
    // Registering does not open the library, so a path to nothing is accepted here and fails at
    // creation.
    ASSERT_EQ(RegisterClass(Record(kOtherClsid, "", missing)), kOk);
    EXPECT_EQ(CreateInstance(kOtherClsid, &object), kLibraryNotFound);
    EXPECT_EQ(LastLoadError(),
              missing + ": cannot open shared object file: No such file or directory");
    // Replaces the record above, as a class has one record.
    ASSERT_EQ(RegisterClass(Record(kOtherClsid, "", empty)), kOk);
    EXPECT_EQ(CreateInstance(kOtherClsid, &object), kErrorInLibrary);
    EXPECT_EQ(LastLoadError(), empty + " lacks DllGetClassObject");
    // The component library does not make this class.
    ASSERT_EQ(RegisterClass(Record(kOtherClsid, "Other.Class", component_)), kOk);
    // The library loads and has the entry point but declines the class. The loader did its part,
    // so its last error is empty again and not left over from the case before.
    EXPECT_EQ(CreateInstance("Other.Class", &object), kClassNotAvailable);
    EXPECT_FALSE(object);
    EXPECT_EQ(LastLoadError(), "");

    EXPECT_EQ(RegisterLibrary(missing), kLibraryNotFound);
    EXPECT_EQ(LastLoadError(),
              missing + ": cannot open shared object file: No such file or directory");
    EXPECT_EQ(RegisterLibrary(empty), kErrorInLibrary);
    EXPECT_EQ(UnregisterLibrary(empty), kErrorInLibrary);
    // The text belongs to the latest call: registering this library had failed too, but the
    // message now names the entry point needed to unregister.
    EXPECT_EQ(LastLoadError(), empty + " lacks DllUnregisterServer");
}

TEST_F(ClassRegistryTest, UnwritableRegistryFailsRegistration) {
    // A plain file with the folder's name blocks the registry for root as well, which permission
    // bits would not.
    std::ofstream(config_ + "/lumo") << "a file where the folder should be";
    EXPECT_EQ(RegisterLibrary(component_), kRegisterClassFailed);
    EXPECT_EQ(RegisterClass(Record(kOtherClsid, "", component_)), kRegisterClassFailed);
    EXPECT_FALSE(FindClass(kWidgetClsid));
    EXPECT_TRUE(fs::is_regular_file(config_ + "/lumo"));  // left as it was
}

TEST_F(ClassRegistryTest, InvalidRecordsAreRefused) {
    const std::string library = component_;
    struct Case {
        const char* prog_id;
        std::string library;
    };
    // Each case breaks one rule and leaves the other field valid. Line breaks matter because a
    // record is stored line by line, and a value containing one could forge a further line. The
    // overlong name has 41 characters.
    const Case cases[] = {
        {"1Starts.With.Digit", library},
        {"Has Space", library},
        {"Has\nNewline", library},
        {"A.Very.Long.ProgId.That.Exceeds.The.Limit", library},
        {"Good.Name", "relative/lib.so"},
        {"Good.Name", ""},
        {"Good.Name", "/path/with\nbreak.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prog_id);
        EXPECT_EQ(RegisterClass(Record(kOtherClsid, c.prog_id, c.library)), kInvalidArgument);
    }
    EXPECT_FALSE(FindClass(kOtherClsid));
    // Shows that a name of nearly that length is accepted with the same class and library, so the
    // refusals above came from the name or path.
    EXPECT_EQ(RegisterClass(Record(kOtherClsid, "Exactly_39_characters.Is.The.Limit.123", library)),
              kOk);
}

TEST_F(ClassRegistryTest, DamagedRecordFilesCountAsUnregistered) {
    // The valid rest of a record, so that a case differs from a usable one in a single respect.
    const std::string good_tail = "progid=Other.Class\nlibrary=" + component_ + "\n";
    // The last text is a complete record followed by 70000 filler characters; being readable at
    // the start must not be enough.
    const std::string texts[] = {
        "garbage without equals\n",
        "clsid={not a guid}\n" + good_tail,
        // A record filed under another class's name.
        "clsid=" + kWidgetClsid.ToString() + "\n" + good_tail,
        "clsid=" + kOtherClsid.ToString() + "\nprogid=Other.Class\n",  // no library
        "clsid=" + kOtherClsid.ToString() + "\n" + good_tail + std::string(70000, '#'),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        WriteRecordFile(kOtherClsid, text);
        EXPECT_FALSE(FindClass(kOtherClsid));
        EXPECT_FALSE(FindClass("Other.Class"));
        std::shared_ptr<Unknown> object;
        // To a caller a damaged record looks the same as a missing one.
        EXPECT_EQ(CreateInstance(kOtherClsid, &object), kClassNotRegistered);
    }
    // Keys it does not know are skipped.
    WriteRecordFile(kOtherClsid,
                    "clsid=" + kOtherClsid.ToString() + "\nthreading=any\n" + good_tail);
    EXPECT_TRUE(FindClass("Other.Class"));
}

TEST_F(ClassRegistryTest, AttributesAreRecordedKeptAndChecked) {
    ClassRecord record = Record(kOtherClsid, "Other.Class", component_);
    record.attributes = {"Other Control", 1, "Apartment", 0x20191};
    ASSERT_EQ(RegisterClass(record), kOk);
    ASSERT_EQ(ImplementCategory(kOtherClsid, kCatidSafeForScripting), kOk);  // rewrites the record
    record.categories = {kCatidSafeForScripting};
    EXPECT_EQ(FindClass(kOtherClsid), record);

    // Refused before anything is written: a type name that would break the line format, and a
    // threading model that is not a known one.
    const ClassAttributes refused[] = {
        {"Two\nLines", 0, "", 0},
        {"", 0, "Sometimes", 0},
    };
    for (const ClassAttributes& attributes : refused) {
        SCOPED_TRACE(attributes.type_name + attributes.threading_model);
        ClassRecord bad = Record(kWidgetClsid, "", component_);
        bad.attributes = attributes;
        EXPECT_EQ(RegisterClass(bad), kInvalidArgument);
    }
    const std::string head = "clsid=" + kOtherClsid.ToString() + "\nlibrary=" + component_ + "\n";
    // The head is the same each time, so the last line decides. Numbers must be plain decimal:
    // hexadecimal, a sign and 99999999999, which exceeds 32 bits, make the whole record unusable.
    // The threading model is matched with its exact case.
    for (const char* line : {"miscstatus=0x20191", "toolboxbitmap=99999999999",
                             "threadingmodel=apartment", "miscstatus=-1"}) {
        SCOPED_TRACE(line);
        WriteRecordFile(kOtherClsid, head + line + "\n");
        EXPECT_FALSE(FindClass(kOtherClsid));
    }
}

TEST_F(ClassRegistryTest, AProgIdNamesOneClass) {
    // The other class takes the name first. Registering the component must move the name over, not
    // leave two records claiming it.
    ASSERT_EQ(RegisterClass(Record(kOtherClsid, kWidgetProgId, component_)), kOk);
    ASSERT_EQ(RegisterLibrary(component_), kOk);
    EXPECT_EQ(FindClass(kWidgetProgId)->clsid, kWidgetClsid);
    std::optional<ClassRecord> other = FindClass(kOtherClsid);
    ASSERT_TRUE(other);  // still registered, without the name
    EXPECT_EQ(other->prog_id, "");
}

// The program and a component library it loaded write records at the same
// time: one registry for the process serialises them, and each is written whole.
TEST_F(ClassRegistryTest, TheProgramAndAComponentRegisterAtOnce) {
    constexpr int kRounds = 300;
    // Atomic because the second thread adds to it; the main thread's own count needs no such care.
    // Each comparison adds 1 for a failed round.
    std::atomic<int> component_failures{0};
    std::thread component([&] {
        for (int i = 0; i < kRounds; ++i) {
            component_failures += RegisterLibrary(component_) != kOk;
        }
    });
    int program_failures = 0;
    for (int i = 0; i < kRounds; ++i) {
        // Writes the same class as the other thread, so both keep replacing one file.
        program_failures += RegisterClass(Record(kWidgetClsid, kWidgetProgId, component_)) != kOk;
    }
    component.join();
    EXPECT_EQ(component_failures, 0);
    EXPECT_EQ(program_failures, 0);
    std::optional<ClassRecord> record = FindClass(kWidgetProgId);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->library, component_);
}

TEST_F(ClassRegistryTest, CategoryMarksComeAndGo) {
    // Marking a class needs its record, while removing a mark from a class without one succeeds,
    // as there is nothing left to remove.
    EXPECT_EQ(ImplementCategory(kOtherClsid, kCatidSafeForScripting), kClassNotRegistered);
    EXPECT_EQ(RemoveCategory(kOtherClsid, kCatidSafeForScripting), kOk);
    ASSERT_EQ(RegisterClass(Record(kOtherClsid, "", component_)), kOk);
    ASSERT_EQ(ImplementCategory(kOtherClsid, kCatidSafeForInitializing), kOk);
    ASSERT_EQ(ImplementCategory(kOtherClsid, kCatidSafeForScripting), kOk);
    ASSERT_EQ(ImplementCategory(kOtherClsid, kCatidSafeForScripting), kOk);  // once only
    // Marks keep the order in which they were added, and the repeated one is stored once.
    EXPECT_EQ(FindClass(kOtherClsid)->categories,
              (std::vector<Guid>{kCatidSafeForInitializing, kCatidSafeForScripting}));
    ASSERT_EQ(RemoveCategory(kOtherClsid, kCatidSafeForInitializing), kOk);
    ASSERT_EQ(RemoveCategory(kOtherClsid, kCatidSafeForScripting), kOk);
    EXPECT_TRUE(FindClass(kOtherClsid)->categories.empty());
}

// A file system that refuses for a while to replace a record, as a network
// share does while another program reads it: a registration and a
// category's mark keep their change, also when refused for two seconds.
// Refused throughout, the registration fails and says so in the debug
// output, the record stays as it was and nothing is left beside it; where
// the share's client took the record away first, the new one stays beside
// it.
TEST_F(ClassRegistryTest, ARecordReplacementRefusedForAMomentKeepsTheChange) {
    using test_support::BusyRename;
    for (const BusyRename::Client client :
         {BusyRename::Client::kKeepsTarget, BusyRename::Client::kRemovesTarget}) {
        SCOPED_TRACE(int(client));
        // The previous round may have left a record, which must not count in this one.
        fs::remove_all(ClassRegistryFolder());
        const std::string file = RecordFile(kOtherClsid);
        ClassRecord record = Record(kOtherClsid, "Other.Class", component_);
        ASSERT_EQ(RegisterClass(Record(kOtherClsid, "", component_)), kOk);
        {
            // Three refusals and then success: the count shows that the registration tried again
            // after each refusal and did not give up early.
            BusyRename busy(file, 3, client);
            EXPECT_EQ(RegisterClass(record), kOk);
            EXPECT_EQ(busy.refused(), 3);
        }
        {
            BusyRename busy(file, 1, client);
            // A mark rewrites the whole record, so it meets the same refusal and must hold on to
            // the name stored just before.
            EXPECT_EQ(ImplementCategory(kOtherClsid, kCatidSafeForScripting), kOk);
            EXPECT_EQ(busy.refused(), 1);
        }
        record.categories = {kCatidSafeForScripting};
        {
            // Refuses by time instead of by number, so the registration has to keep trying for the
            // full two seconds.
            BusyRename busy(file, BusyRename::kAlways, client, std::chrono::seconds(2));
            record.attributes.type_name = "Slow Control";
            EXPECT_EQ(RegisterClass(record), kOk);
            EXPECT_GT(busy.refused(), 1) << "tried again";
        }
        // The name, the mark and the type name came in through three separate writes, and none may
        // have undone another.
        EXPECT_EQ(FindClass(kOtherClsid), record);
        // The raw text, to tell later whether the failed registration touched the file.
        const std::optional<std::string> before = test_support::textIfThere(file);
        ClassRecord renamed = record;
        renamed.attributes.type_name = "Renamed Control";
        std::vector<std::string> output;
        SetDebugSink([&](std::string_view text) { output.emplace_back(text); });
        {
            // This time the refusal has no end, so the registration must give up by itself.
            BusyRename busy(file, BusyRename::kAlways, client);
            EXPECT_EQ(RegisterClass(renamed), kRegisterClassFailed);
            EXPECT_GT(busy.refused(), 1) << "tried again";
        }
        // The sink refers to `output`, so it is removed before that goes out of scope.
        SetDebugSink({});
        // One message for the whole attempt, however often the replacement was tried.
        EXPECT_EQ(output, std::vector<std::string>{"class record not written: " + file +
                                                   " (Device or resource busy)\n"});
        const std::vector<std::string> files = test_support::filesIn(ClassRegistryFolder());
        ASSERT_EQ(files.size(), 1u);
        // Where the old record survived, it must be unchanged and without a leftover beside it.
        // Where it was removed, the temporary file is the last copy: it must hold the complete new
        // record, so that renaming it by hand restores the class.
        if (client == BusyRename::Client::kKeepsTarget) {
            EXPECT_EQ(files[0], RecordName(kOtherClsid));
            EXPECT_EQ(test_support::textIfThere(file), before);
        } else {
            EXPECT_TRUE(files[0].starts_with(RecordName(kOtherClsid) + ".tmp")) << files[0];
            EXPECT_FALSE(FindClass(kOtherClsid));
            fs::rename(ClassRegistryFolder() + "/" + files[0], file);  // as a person would
            EXPECT_EQ(FindClass(kOtherClsid), renamed);
        }
    }
}

// The registry on a network share, another program reading the record every
// 30 ms: each of fifty registrations arrives, as the server's own folder
// shows, and the reader never finds a record empty or cut. (The share's
// client replaces a file by removing it first, so the reader may find none
// for a moment.)
TEST_F(ClassRegistryTest, RegistrationsOnAShareWhileAnotherProgramReadsTheRecordAllArrive) {
    constexpr int kRegistrations = 50;
    constexpr auto kReadEvery = std::chrono::milliseconds(30);
    constexpr char kTypeName[] = "typename=Control ";
    test_support::SmbShare share;
    // A machine without the means for a share skips the test, whereas a share that should have
    // worked but failed is an error.
    if (!share.missing().empty()) {
        GTEST_SKIP() << share.missing();
    }
    ASSERT_EQ(share.failed(), "") << "network share";
    // Takes the place of the fixture's folder for this test, so the registry paths worked out
    // below lie on the share.
    test_support::ScopedEnv config_home("XDG_CONFIG_HOME", share.path());
    const std::string file = RecordFile(kOtherClsid);
    // The same record seen from the server's side, where what the client merely holds back would
    // not show.
    const std::string served = share.served() + "/lumo/com-classes/" + RecordName(kOtherClsid);
    // The record with the type name "Control <number>", and its text.
    auto record_of = [&](int number) {
        ClassRecord record = Record(kOtherClsid, "Other.Class", component_);
        record.attributes.type_name = "Control " + std::to_string(number);
        return record;
    };
    auto text_of = [&](int number) {
        return "clsid=" + kOtherClsid.ToString() + "\nprogid=Other.Class\nlibrary=" + component_ +
               "\n" + kTypeName + std::to_string(number) + "\n";
    };
    // Accepts a record of whichever number: it reads the number from the text, rebuilds the full
    // record and compares. If "Control 12" is cut after the 1, the rebuilt text ends in a line
    // break that the cut one lacks, so they differ. The `- 1` leaves out the terminator counted by
    // sizeof.
    auto whole = [&](const std::string& text) {
        const size_t name = text.find(kTypeName);
        return name != std::string::npos &&
               text == text_of(std::atoi(text.c_str() + name + sizeof kTypeName - 1));
    };
    // Written before the reader starts, so there is a record to find from the beginning.
    ASSERT_EQ(RegisterClass(record_of(0)), kOk);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> broken{0};
    std::thread reader([&] {
        while (!stop) {
            // A file missing for a moment is passed over; just the text of a file that was there
            // can count as broken.
            if (const std::optional<std::string> text = test_support::textIfThere(file)) {
                ++reads;
                broken += !whole(*text);
            }
            std::this_thread::sleep_for(kReadEvery);
        }
    });
    int arrived = 0;
    for (int i = 1; i <= kRegistrations; ++i) {
        // Counts a registration if it reported success and the server already holds exactly its
        // text, before the next one overwrites it.
        arrived +=
            RegisterClass(record_of(i)) == kOk && test_support::textIfThere(served) == text_of(i);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(arrived, kRegistrations);
    // Without a single read, the zero for broken records would mean nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(broken.load(), 0) << "of " << reads.load() << " reads";
    // No temporary file may be left beside the record after fifty replacements.
    EXPECT_EQ(test_support::filesIn(share.served() + "/lumo/com-classes"),
              std::vector<std::string>{RecordName(kOtherClsid)});
}

TEST(GuidTest, TextRoundTripsAndBadTextIsRefused) {
    const Guid guid{0x7DD95801, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
    // The first three fields print as numbers, the eight bytes in order, split after the second:
    // 9FA9, then 00AA006C42C4.
    EXPECT_EQ(guid.ToString(), "{7DD95801-9882-11CF-9FA9-00AA006C42C4}");
    EXPECT_EQ(Guid::Parse("{7dd95801-9882-11cf-9fa9-00aa006c42c4}"), guid);
    EXPECT_EQ(Guid::Parse("7DD95801-9882-11CF-9FA9-00AA006C42C4"), guid);
    // The braces may be left out together, but one alone is refused. The other cases lack a digit,
    // have a plus for a hyphen or contain G, which is not a hexadecimal digit.
    const char* bad[] = {"",
                         "{}",
                         "{7DD95801-9882-11CF-9FA9-00AA006C42C}",
                         "{7DD95801-9882-11CF-9FA9-00AA006C42C4",
                         "{7DD95801+9882-11CF-9FA9-00AA006C42C4}",
                         "{7DD9580G-9882-11CF-9FA9-00AA006C42C4}"};
    for (const char* text : bad) {
        EXPECT_FALSE(Guid::Parse(text)) << text;
    }
}

}  // namespace
}  // namespace platform::com
