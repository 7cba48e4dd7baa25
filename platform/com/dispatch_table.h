// A dispatch interface built from a table of members: each method declares
// its parameter kinds and result kind, each property its kind. Invoke checks
// the DISPID, the kind of call and the argument count, converts every
// argument to its declared kind (so an I1 switch arrives as a BOOL) and the
// result to the declared result kind, and turns a failing member into
// kException (or into the result of the DispatchFailure it throws).
//
// Fill the table before the first Invoke. From then on the table is only
// read: Invoke may run on any thread, also on several at once; the members
// themselves must then allow that.
#pragma once

#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "platform/base/export.h"
#include "platform/com/dispatch.h"

namespace platform::com {

// Thrown by a member to end its call with a result of its choosing, such as
// kNotImplemented for a member whose body does not exist yet.
class PLATFORM_EXPORT DispatchFailure : public std::exception {
public:
    explicit DispatchFailure(HResult result) : result_(result) {}
    HResult result() const { return result_; }
    const char* what() const noexcept override { return "dispatch member failed"; }

private:
    HResult result_;
};

// The arguments of one call, each of its declared kind.
class Arguments {
public:
    explicit Arguments(std::vector<Variant> values) : values_(std::move(values)) {}

    size_t size() const { return values_.size(); }
    const Variant& operator[](size_t index) const { return values_.at(index); }
    int32_t i4(size_t index) const { return values_.at(index).i4(); }
    int8_t i1(size_t index) const { return values_.at(index).i1(); }
    bool boolean(size_t index) const { return values_.at(index).boolean(); }
    double date(size_t index) const { return values_.at(index).date(); }
    const Bstr& bstr(size_t index) const { return values_.at(index).bstr(); }
    // The caller's variant behind a by-reference argument (never null).
    Variant& ref(size_t index) const { return *values_.at(index).ref(); }

private:
    std::vector<Variant> values_;
};

class PLATFORM_EXPORT DispatchTable final : public Dispatch {
public:
    // A method answers its result (an empty variant when it has none).
    using Method = std::function<Variant(const Arguments&)>;
    using Getter = std::function<Variant()>;
    using Setter = std::function<void(const Variant&)>;

    // Each throws std::invalid_argument when the DISPID or the name (in any
    // case) is already in the table. A result kind of kEmpty means none.
    void AddMethod(DispId id, std::string name, std::initializer_list<VarType> params,
                   VarType result, Method method);
    // A property without getter or setter refuses that kind of call.
    void AddProperty(DispId id, std::string name, VarType type, Getter get, Setter set);

    HResult Invoke(DispId id, InvokeKind kind, std::span<const Variant> args,
                   Variant* result) override;
    HResult GetIdOfName(std::string_view name, DispId* id) override;

private:
    struct Member {
        std::string name;
        bool is_property = false;
        std::vector<VarType> params;  // of a property: its kind
        VarType result = VarType::kEmpty;
        Method method;
        Getter get;
        Setter set;
    };

    void Add(DispId id, Member member);
    const Member* Find(DispId id) const;
    HResult CallMethod(const Member& member, std::span<const Variant> args, Variant* result) const;
    HResult GetProperty(const Member& member, std::span<const Variant> args, Variant* result) const;
    HResult SetProperty(const Member& member, std::span<const Variant> args) const;

    std::map<DispId, Member> members_;
};

}  // namespace platform::com
