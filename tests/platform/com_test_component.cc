// A component library for the component layer's tests: one class with a
// member of every kind the control's scripting interface uses, and events.
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/com/class_factory.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/event_source.h"
#include "platform/com/object_safety.h"
#include "tests/platform/com_test_component.h"

namespace platform::com::test {
namespace {

// Reaches its callers through four interfaces: it implements Unknown and ObjectSafety itself and
// hands out its dispatch table and its event source as members. Calls by DispId go through table_
// into the lambdas bound in the constructor, and the firing methods send fixed values out through
// events_.
class Widget final : public Unknown, public ObjectSafety {
public:
    // The lambdas that use the widget's state capture this, so the table is bound to the address
    // where the widget was built. A copied or moved widget would carry lambdas that still act on
    // the first one.
    Widget() {
        AddProperties();
        AddMethods();
    }

    // The result is an untyped pointer, so each branch first casts to the exact interface the
    // caller will cast back to. With two base classes and two members involved, returning plain
    // this for all of them would give wrong addresses. An unknown id yields null.
    void* QueryInterface(const Guid& iid) override {
        if (iid == Unknown::kIid) {
            return static_cast<Unknown*>(this);
        }
        if (iid == Dispatch::kIid) {
            return static_cast<Dispatch*>(&table_);
        }
        if (iid == ConnectionPoint::kIid) {
            return static_cast<ConnectionPoint*>(&events_);
        }
        if (iid == ObjectSafety::kIid) {
            return static_cast<ObjectSafety*>(this);
        }
        return nullptr;
    }

    HResult GetInterfaceSafetyOptions(const Guid& iid, uint32_t* supported,
                                      uint32_t* enabled) override {
        // Both pointers are checked before either is written, so a call refused here changes
        // nothing.
        if (!supported || !enabled) {
            return kInvalidPointer;
        }
        *supported = kSafeForUntrustedCaller | kSafeForUntrustedData;
        *enabled = 0;
        // By now both outputs are set: for an interface other than Dispatch the caller gets
        // kNoInterface, the full supported mask and zero enabled options.
        if (iid != Dispatch::kIid) {
            return kNoInterface;
        }
        *enabled = kSafeForUntrustedCaller;
        return kOk;
    }

    HResult SetInterfaceSafetyOptions(const Guid& iid, uint32_t mask, uint32_t options) override {
        // Succeeds only for Dispatch and only when every option in the mask is being switched on:
        // mask 3 with options 3 passes, mask 3 with options 1 fails. Nothing is stored, so
        // GetInterfaceSafetyOptions reports the same values afterwards.
        return iid == Dispatch::kIid && mask == options ? kOk : kFail;
    }

private:
    void AddProperties() {
        table_.AddProperty(
            kText, "Text", VarType::kBstr, [this] { return Variant::FromBstr(text_); },
            [this](const Variant& value) { text_ = value.bstr(); });
        table_.AddProperty(
            kNumber, "Number", VarType::kI4, [this] { return Variant::FromI4(number_); },
            [this](const Variant& value) { number_ = value.i4(); });
        // The null setter is what makes this property read only; the getter needs no widget state
        // and captures nothing.
        table_.AddProperty(
            kVersion, "Version", VarType::kI4, [] { return Variant::FromI4(307); }, nullptr);
    }

    void AddMethods() {
        using enum VarType;
        table_.AddMethod(kAdd, "Add", {kI4, kI4}, kI4,
                         [](const Arguments& a) { return Variant::FromI4(a.i4(0) + a.i4(1)); });
        // Returns 1 for true, not the -1 that converting a BOOL variant to I4 gives, so the result
        // shows that the method received a real boolean.
        table_.AddMethod(kEnable, "Enable", {kBool}, kI4,
                         [](const Arguments& a) { return Variant::FromI4(a.boolean(0) ? 1 : 0); });
        // Widening to I4 keeps the sign: an argument of -5 must come back as -5, not 251.
        table_.AddMethod(kSigned, "Signed", {kI1}, kI4,
                         [](const Arguments& a) { return Variant::FromI4(a.i1(0)); });
        // Dates count in days, so adding 1 keeps the time of day: 45000.5 becomes 45001.5.
        table_.AddMethod(kNextDay, "NextDay", {kDate}, kDate,
                         [](const Arguments& a) { return Variant::FromDate(a.date(0) + 1); });
        table_.AddMethod(kEcho, "Echo", {kBstr}, kBstr,
                         [](const Arguments& a) { return Variant::FromBstr(a.bstr(0)); });
        table_.AddMethod(kGetRect, "GetRect",
                         {kI4, kVariantRef, kVariantRef, kVariantRef, kVariantRef}, kEmpty,
                         [](const Arguments& a) {
                             // Type 64 leaves the four targets as the caller set them, which lets
                             // a test see that nothing was written.
                             if (a.i4(0) != 64) {
                                 for (size_t i = 1; i <= 4; ++i) {
                                     // Argument 0 is the type, so i is both the argument index and
                                     // the source of the value: the targets receive 10, 20, 30 and
                                     // 40, all different, so swapped references show up.
                                     a.ref(i) = Variant::FromI4(static_cast<int32_t>(i * 10));
                                 }
                             }
                             return Variant();
                         });
        table_.AddMethod(kFireAll, "FireAll", {}, kEmpty, [this](const Arguments&) {
            FireAll();
            return Variant();
        });
        table_.AddMethod(kFireOsd, "FireOsd", {kI4}, kEmpty, [this](const Arguments& a) {
            // A count beyond the end is cut to the whole text by substr, and so is a negative one,
            // which turns into a huge size_t. A count of 4 sends "<Osd".
            std::string_view text = kOsdText.substr(0, static_cast<size_t>(a.i4(0)));
            events_.Fire(kOnOsd, {Variant::FromBstr(Bstr::PackBytes(text))});
            return Variant();
        });
        // The return type is spelled out because a body that only throws would be deduced as void.
        table_.AddMethod(kFailing, "Fail", {}, kEmpty, [](const Arguments&) -> Variant {
            throw std::runtime_error("asked to fail");
        });
    }

    // The order and the values match the list in the header, so a change here must be made there
    // too. The values expose marshalling slips: 65536 does not fit in 16 bits, -1 needs its sign,
    // and true followed by false reveals swapped arguments.
    void FireAll() {
        events_.Fire(kOnAlarm, {Variant::FromI4(5), Variant::FromDate(kAlarmDate),
                                Variant::FromI4(-1), Variant::FromBool(true)});
        events_.Fire(kOnMd, {Variant::FromI4(7)});
        events_.Fire(kOnSend, {Variant::FromI4(1024), Variant::FromI4(65536)});
        events_.Fire(kOnFinish, {Variant::FromBool(true), Variant::FromBool(false)});
        events_.Fire(kOnPercent, {Variant::FromI4(42)});
        events_.Fire(kOnMinimize, {Variant::FromI4(0)});
    }

    DispatchTable table_;
    EventSource events_;
    Bstr text_;
    int32_t number_ = 0;
};

class WidgetFactory final : public ClassFactory {
public:
    HResult CreateInstance(std::shared_ptr<Unknown>* object) override {
        *object = std::make_shared<Widget>();
        return kOk;
    }
};

// The class table holds a plain pointer to this object, so it has static storage and stays valid
// while the library is loaded.
WidgetFactory widget_factory;
// Lookup, registration and unregistration all read this one table, so they agree on the set of
// classes.
const ClassEntry kClasses[] = {{kWidgetClsid, kWidgetProgId, &widget_factory}};

}  // namespace
}  // namespace platform::com::test

using platform::com::ClassFactory;
using platform::com::Guid;
using platform::com::HResult;
namespace test = platform::com::test;

// C linkage keeps the name unmangled and default visibility exports it, so that a loader can find
// the function by name.
extern "C" __attribute__((visibility("default"))) HResult DllGetClassObject(
    const Guid* clsid, ClassFactory** factory) {
    return platform::com::GetClassObject(test::kClasses, clsid, factory);
}

extern "C" __attribute__((visibility("default"))) HResult DllRegisterServer() {
    // The function passes its own address, which lies inside this library and not in the program
    // that loaded it.
    HResult hr = platform::com::RegisterClasses(test::kClasses,
                                                reinterpret_cast<const void*>(&DllRegisterServer));
    if (hr != platform::com::kOk) {
        return hr;
    }
    // The category is added only once the class is registered. The catch keeps exceptions from
    // crossing the C interface and turns them into a result code.
    try {
        return platform::com::ImplementCategory(test::kWidgetClsid,
                                                platform::com::kCatidSafeForScripting);
    } catch (...) {
        return platform::com::kFail;
    }
}

extern "C" __attribute__((visibility("default"))) HResult DllUnregisterServer() {
    // Undoes registration in reverse: the category goes first, and the class entries are removed
    // only if that did not throw.
    try {
        platform::com::RemoveCategory(test::kWidgetClsid, platform::com::kCatidSafeForScripting);
    } catch (...) {
        return platform::com::kFail;
    }
    return platform::com::UnregisterClasses(test::kClasses);
}
