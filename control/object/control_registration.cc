/*
 * Offers the control and its property page to the component layer. One table of two entries, each
 * with its class id, program id, factory and attributes, serves the lookup of factories, the
 * registration and its removal. Registration writes the class records before it marks the
 * control's categories; removal takes the marks away first and the records last.
 */
#include "control/object/control_registration.h"

#include <memory>

#include "control/object/ctrl_dispatch.h"
#include "control/object/olv_player_ctrl.h"
#include "control/object/olv_player_ids.h"
#include "control/object/prop_page.h"
#include "platform/com/class_registry.h"

namespace com = platform::com;

namespace {

class ControlFactory final : public com::ClassFactory {
public:
    com::HResult CreateInstance(std::shared_ptr<com::Unknown>* object) override {
        if (!object) {
            return com::kInvalidPointer;
        }
        auto control = std::make_shared<COlvPlayerV4Ctrl>();
        // The dispatch table is filled before the object is handed out, so no caller meets a
        // control without its methods.
        BuildDispatchTable(*control, control->dispatch_table());
        *object = control;
        return com::kOk;
    }
};

class PropPageFactory final : public com::ClassFactory {
public:
    com::HResult CreateInstance(std::shared_ptr<com::Unknown>* object) override {
        if (!object) {
            return com::kInvalidPointer;
        }
        *object = std::make_shared<COlvPlayerV4PropPage>();
        return com::kOk;
    }
};

// Toolbox bitmap 1; apartment threading; activate when visible, set the
// client site first, inside-out, can't link inside, recompose on resize.
const com::ClassAttributes kControlAttributes{
    olv::kTypeNameOlvPlayerV4, 1, "Apartment",
    com::kOleMiscActivateWhenVisible | com::kOleMiscSetClientSiteFirst | com::kOleMiscInsideOut |
        com::kOleMiscCantLinkInside | com::kOleMiscRecomposeOnResize};

// Factories live as long as the library: never destroyed.
const com::ClassEntry* Classes() {
    // A function-local static is built once, on first use, even when several threads ask for it
    // together.
    static const com::ClassEntry* classes = new com::ClassEntry[2]{
        {olv::kClsidOlvPlayerV4, olv::kProgIdOlvPlayerV4, new ControlFactory, kControlAttributes},
        {olv::kClsidOlvPlayerV4PropPage,
         olv::kProgIdOlvPlayerV4PropPage,
         new PropPageFactory,
         {olv::kTypeNameOlvPlayerV4PropPage}},
    };
    return classes;
}

std::span<const com::ClassEntry> ClassTable() {
    // The length must match the array in Classes: a class added there stays unknown to lookup and
    // registration until this number grows too.
    return {Classes(), 2};
}

}  // namespace

com::HResult GetControlClassObject(const com::Guid* clsid, com::ClassFactory** factory) noexcept {
    return com::GetClassObject(ClassTable(), clsid, factory);
}

com::HResult RegisterControlClasses(const void* address_in_module) noexcept {
    const com::HResult registered = com::RegisterClasses(ClassTable(), address_in_module);
    // No category is marked unless the classes were registered.
    if (registered != com::kOk) {
        return registered;
    }
    // The function is noexcept, so an exception that got past this block would end the process; it
    // becomes kFail instead.
    try {
        for (const com::Guid& category :
             {com::kCatidSafeForInitializing, com::kCatidSafeForScripting}) {
            const com::HResult marked = com::ImplementCategory(olv::kClsidOlvPlayerV4, category);
            // The first mark that fails ends the loop and becomes the answer; the class records
            // written above stay.
            if (marked != com::kOk) {
                return marked;
            }
        }
        return com::kOk;
    } catch (...) {
        return com::kFail;
    }
}

com::HResult UnregisterControlClasses() noexcept {
    try {
        const com::HResult removed =
            com::RemoveCategory(olv::kClsidOlvPlayerV4, com::kCatidSafeForInitializing);
        // Returning here skips UnregisterClasses, so both class records remain when the first mark
        // cannot be removed.
        if (removed != com::kOk) {
            return removed;
        }
        com::RemoveCategory(olv::kClsidOlvPlayerV4, com::kCatidSafeForScripting);
    } catch (...) {
        return com::kFail;
    }
    return com::UnregisterClasses(ClassTable());
}
