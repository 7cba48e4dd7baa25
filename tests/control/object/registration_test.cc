// Registration of the control library and creation of its classes through
// the component layer, with their attributes; the control's safety statements.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/com/class_registry.h"
#include "platform/com/component_loader.h"
#include "platform/com/event_source.h"
#include "platform/com/object_safety.h"
#include "tests/control/object/component_fixture.h"

namespace control_test {
namespace {

namespace com = platform::com;

using RegistrationTest = ComponentTest;

// Nothing here registers the library: the fixture has already done so by the time a test body
// runs. The record is therefore compared with library_path(), the same path that the later tests
// unregister.
TEST_F(RegistrationTest, BothClassesAreRecordedAndTheControlIsMarkedSafe) {
    std::optional<com::ClassRecord> control = com::FindClass(olv::kClsidOlvPlayerV4);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->prog_id, "OLVPLAYERV4.OlvPlayerV4Ctrl.307");
    EXPECT_EQ(control->library, library_path());
    // Vectors compare element by element, so the order of the two categories counts as well as
    // their presence.
    EXPECT_EQ(control->categories, (std::vector<com::Guid>{com::kCatidSafeForInitializing,
                                                           com::kCatidSafeForScripting}));
    // A prog id in lower case must find the same class. The comparison covers the whole record,
    // not just the class id.
    EXPECT_EQ(com::FindClass("olvplayerv4.olvplayerv4ctrl.307"), control);
    EXPECT_EQ(control->attributes,
              (com::ClassAttributes{"OlvPlayerV4 Control", 1, "Apartment", 0x20191}));

    // The property page carries no safety categories, and its attributes stay empty or zero apart
    // from the name.
    std::optional<com::ClassRecord> page = com::FindClass(olv::kClsidOlvPlayerV4PropPage);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->prog_id, "OLVPLAYERV4.OlvPlayerV4PropPage.1");
    EXPECT_EQ(page->library, library_path());
    EXPECT_TRUE(page->categories.empty());
    EXPECT_EQ(page->attributes, (com::ClassAttributes{"OlvPlayerV4 Property Page", 0, "", 0}));
}

// Creation accepts either a prog id string or a class id. Two calls must give two objects, so no
// instance is shared between hosts.
TEST_F(RegistrationTest, ControlIsCreatedByProgIdAndByClassId) {
    std::shared_ptr<com::Unknown> by_name;
    std::shared_ptr<com::Unknown> by_id;
    ASSERT_EQ(com::CreateInstance("OLVPLAYERV4.OlvPlayerV4Ctrl.307", &by_name), com::kOk);
    ASSERT_EQ(com::CreateInstance(olv::kClsidOlvPlayerV4, &by_id), com::kOk);
    EXPECT_NE(by_name, by_id);
    for (com::Unknown* object : {by_name.get(), by_id.get()}) {
        EXPECT_NE(com::Query<com::Dispatch>(*object), nullptr);
        // Both ids must yield the same pointer: a caller asking for the control's own interface
        // gets the one that the general dispatch id gives.
        EXPECT_EQ(object->QueryInterface(olv::kIidDOlvPlayerV4),
                  object->QueryInterface(com::Dispatch::kIid));
        EXPECT_NE(com::Query<com::ConnectionPoint>(*object), nullptr);
        EXPECT_NE(com::Query<com::ObjectSafety>(*object), nullptr);
        EXPECT_NE(com::Query<com::OleControl>(*object), nullptr);
    }
    std::shared_ptr<com::Unknown> page;
    ASSERT_EQ(com::CreateInstance(olv::kProgIdOlvPlayerV4PropPage, &page), com::kOk);
    EXPECT_EQ(com::Query<com::Dispatch>(*page), nullptr);
}

// The two refusals differ because a prog id must first be resolved to a class. With the records
// gone the name itself is invalid, while a class id is well formed but not registered.
TEST_F(RegistrationTest, UnregisteringRemovesMarksAndRecordsAndCreationIsRefused) {
    ASSERT_EQ(com::UnregisterLibrary(library_path()), com::kOk);
    EXPECT_FALSE(com::FindClass(olv::kClsidOlvPlayerV4));
    EXPECT_FALSE(com::FindClass(olv::kClsidOlvPlayerV4PropPage));
    // With an error code is_empty does not throw but returns false on failure, so the folder must
    // still exist and hold nothing.
    std::error_code no_folder;
    EXPECT_TRUE(std::filesystem::is_empty(com::ClassRegistryFolder(), no_folder));
    std::shared_ptr<com::Unknown> object;
    EXPECT_EQ(com::CreateInstance(olv::kClsidOlvPlayerV4, &object), com::kClassNotRegistered);
    EXPECT_EQ(com::CreateInstance(olv::kProgIdOlvPlayerV4, &object), com::kInvalidClassString);
    EXPECT_EQ(object, nullptr);

    // Registering again brings the control back, marks included.
    ASSERT_EQ(com::RegisterLibrary(library_path()), com::kOk);
    // Dereferencing the result relies on the registration asserted just above; FindClass gives an
    // empty optional for a class without a record.
    EXPECT_EQ(com::FindClass(olv::kClsidOlvPlayerV4)->categories.size(), 2u);
    EXPECT_EQ(com::FindClass(olv::kClsidOlvPlayerV4)->attributes.misc_status, 0x20191u);
    EXPECT_EQ(com::CreateInstance(olv::kClsidOlvPlayerV4, &object), com::kOk);
}

// Unregistering may be repeated: the second call finds nothing to remove and still succeeds. A
// class id that was never registered gets the same answer as one whose registration was removed.
TEST_F(RegistrationTest, UnregisteringTwiceAndUnknownClassesAreHarmless) {
    ASSERT_EQ(com::UnregisterLibrary(library_path()), com::kOk);
    EXPECT_EQ(com::UnregisterLibrary(library_path()), com::kOk);
    const com::Guid other{0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 5, 5, 5, 5}};
    std::shared_ptr<com::Unknown> object;
    EXPECT_EQ(com::CreateInstance(other, &object), com::kClassNotRegistered);
}

TEST_F(RegistrationTest, SafetyIsStatedForTheDispatchInterfaceOnly) {
    std::unique_ptr<Control> control = NewControl();
    auto* safety = com::Query<com::ObjectSafety>(control->object());
    ASSERT_NE(safety, nullptr);
    struct Case {
        const char* name;
        com::Guid iid;
        com::HResult result;
        uint32_t enabled;
    };
    // The last column is what must be written to enabled. The refused ids expect 0 there, so the
    // output is set even when the call returns kNoInterface.
    const Case cases[] = {
        {"dispatch", com::Dispatch::kIid, com::kOk, com::kSafeForUntrustedCaller},
        {"the control's dispatch interface", olv::kIidDOlvPlayerV4, com::kOk,
         com::kSafeForUntrustedCaller},
        {"unknown", com::Unknown::kIid, com::kNoInterface, 0},
        {"persistence the control lacks", com::kIidPersistPropertyBag, com::kNoInterface, 0},
        {"other", olv::kClsidOlvPlayerV4, com::kNoInterface, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at 99, which no row expects, exposes a call that leaves an output untouched.
        uint32_t supported = 99;
        uint32_t enabled = 99;
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(c.iid, &supported, &enabled), c.result);
        EXPECT_EQ(supported, com::kSafeForUntrustedCaller | com::kSafeForUntrustedData);
        EXPECT_EQ(enabled, c.enabled);
    }
    // Each output pointer is required on its own; passing one valid pointer does not excuse the
    // other being null.
    uint32_t value = 0;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(com::Dispatch::kIid, nullptr, &value),
              com::kInvalidPointer);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(com::Dispatch::kIid, &value, nullptr),
              com::kInvalidPointer);

    struct SetCase {
        com::Guid iid;
        uint32_t mask;
        uint32_t options;
        com::HResult result;
    };
    // The mask picks the flags a caller cares about and options gives their wanted values; the
    // call succeeds only if these match what is enabled. Dispatch has just the caller flag, 1:
    // mask 1 with options 1 agrees, options 0 would switch it off and fails, and mask 2 with
    // options 2 wants the data flag and fails, although supported lists it. A mask of 0 asks for
    // nothing and succeeds.
    const SetCase sets[] = {
        {com::kIidPersistMemory, 0, 0, com::kOk},    {com::Dispatch::kIid, 1, 1, com::kOk},
        {com::Dispatch::kIid, 1, 0, com::kFail},     {com::Dispatch::kIid, 2, 2, com::kFail},
        {com::kIidPersistStorage, 2, 2, com::kFail}, {com::Unknown::kIid, 1, 1, com::kFail},
    };
    for (const SetCase& s : sets) {
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(s.iid, s.mask, s.options), s.result)
            << s.iid.ToString() << " " << s.mask << " " << s.options;
    }
}

}  // namespace
}  // namespace control_test
