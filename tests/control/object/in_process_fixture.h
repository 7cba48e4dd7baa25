// The control built into the test program instead of loaded from its
// library: the same object made by the same factory, so that a test can also
// post what the device session posts, and reach the C++ objects behind the
// control's windows.
#pragma once

#include "control/object/control_registration.h"
#include "control/object/module_lifetime.h"
#include "platform/ui/window.h"
#include "tests/control/object/component_fixture.h"

namespace control_test {

class InProcessTest : public ComponentTest {
protected:
    void PrepareClasses() override { ModuleUse::SetModuleFolder(module_folder()); }
    std::shared_ptr<platform::com::Unknown> CreateControlObject() override {
        platform::com::ClassFactory* factory = nullptr;
        EXPECT_EQ(GetControlClassObject(&olv::kClsidOlvPlayerV4, &factory), platform::com::kOk);
        std::shared_ptr<platform::com::Unknown> object;
        if (factory) {
            EXPECT_EQ(factory->CreateInstance(&object), platform::com::kOk);
        }
        return object;
    }

    // The C++ object of a window, when it is a T.
    template <class T>
    static T* ObjectOf(platform::ui::WindowHandle window) {
        return dynamic_cast<T*>(platform::ui::Window::FromHandle(window));
    }
};

}  // namespace control_test
