/*
 * Runs calls by DISPID against a table of callbacks. Invoke finds the member, checks that it
 * supports the kind of call, and hands over to CallMethod, GetProperty or SetProperty. These
 * convert arguments before the callback runs and its answer afterwards, so callbacks see declared
 * kinds only. Exceptions from a callback end in Invoke, which turns them into result codes.
 */
#include "platform/com/dispatch_table.h"

#include <exception>
#include <stdexcept>

#include "platform/base/debug_output.h"
#include "platform/com/ascii.h"

namespace platform::com {
namespace {

// Converts every argument to its declared kind.
HResult ConvertArguments(std::span<const Variant> args, const std::vector<VarType>& kinds,
                         std::vector<Variant>* converted) {
    // The count must match exactly; there are no optional arguments. A call without arguments to a
    // member without parameters passes and converts nothing.
    if (args.size() != kinds.size()) {
        return kBadParamCount;
    }
    converted->resize(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        // The first argument that does not convert ends the call with its own code, before the
        // member has run.
        HResult hr = args[i].ChangeType(kinds[i], &(*converted)[i]);
        if (!Succeeded(hr)) {
            return hr;
        }
    }
    return kOk;
}

// Stores the member's answer, converted to its declared kind.
HResult StoreResult(const Variant& answer, VarType kind, Variant* result) {
    // Stays empty for a declared kind of kEmpty, so whatever such a member answers is dropped.
    Variant converted;
    if (kind != VarType::kEmpty) {
        HResult hr = answer.ChangeType(kind, &converted);
        if (!Succeeded(hr)) {
            return hr;
        }
    }
    // Written only after the conversion succeeded, so a failed one leaves *result as it was. With
    // a null result the conversion still runs, and its failure is still reported.
    if (result) {
        *result = std::move(converted);
    }
    return kOk;
}

}  // namespace

void DispatchTable::AddMethod(DispId id, std::string name, std::initializer_list<VarType> params,
                              VarType result, Method method) {
    Member member;
    member.name = std::move(name);
    member.params = params;
    member.result = result;
    member.method = std::move(method);
    Add(id, std::move(member));
}

void DispatchTable::AddProperty(DispId id, std::string name, VarType type, Getter get, Setter set) {
    Member member;
    member.name = std::move(name);
    member.is_property = true;
    // The property's kind doubles as a parameter list of one, so a write goes through the same
    // conversion as a method call and must bring exactly one value.
    member.params = {type};
    member.result = type;
    member.get = std::move(get);
    member.set = std::move(set);
    Add(id, std::move(member));
}

void DispatchTable::Add(DispId id, Member member) {
    DispId existing;
    // GetIdOfName ignores case, so "Value" and "VALUE" collide. The identifier it stores is not
    // needed here. Throwing before the insertion leaves the table unchanged.
    if (members_.count(id) || GetIdOfName(member.name, &existing) == kOk) {
        throw std::invalid_argument("member already in the dispatch table: " + member.name);
    }
    members_.emplace(id, std::move(member));
}

const DispatchTable::Member* DispatchTable::Find(DispId id) const {
    auto it = members_.find(id);
    return it == members_.end() ? nullptr : &it->second;
}

HResult DispatchTable::Invoke(DispId id, InvokeKind kind, std::span<const Variant> args,
                              Variant* result) {
    const Member* member = Find(id);
    if (!member) {
        return kMemberNotFound;
    }
    try {
        switch (kind) {
            case InvokeKind::kMethod:
                // A property cannot be called as a method. The reverse is refused too, since
                // AddMethod leaves the getter and setter empty.
                return member->is_property ? kMemberNotFound : CallMethod(*member, args, result);
            case InvokeKind::kPropertyGet:
                return member->get ? GetProperty(*member, args, result) : kMemberNotFound;
            case InvokeKind::kPropertyPut:
                return member->set ? SetProperty(*member, args) : kMemberNotFound;
        }
        // Reached when kind holds a number that is none of the three enumerators, such as 3 cast
        // to InvokeKind.
        return kMemberNotFound;
    } catch (const DispatchFailure& failure) {
        // DispatchFailure derives from std::exception, so its handler has to come first; otherwise
        // the chosen result would turn into kException.
        return failure.result();
    } catch (const std::exception& e) {
        DebugOutput(std::string("dispatch member ") + member->name + " failed: " + e.what() + "\n");
        return kException;
    } catch (...) {
        DebugOutput("dispatch member " + member->name + " failed\n");
        return kException;
    }
}

HResult DispatchTable::CallMethod(const Member& member, std::span<const Variant> args,
                                  Variant* result) const {
    std::vector<Variant> converted;
    HResult hr = ConvertArguments(args, member.params, &converted);
    if (!Succeeded(hr)) {
        return hr;
    }
    Variant answer = member.method(Arguments(std::move(converted)));
    return StoreResult(answer, member.result, result);
}

HResult DispatchTable::GetProperty(const Member& member, std::span<const Variant> args,
                                   Variant* result) const {
    if (!args.empty()) {
        return kBadParamCount;
    }
    return StoreResult(member.get(), member.result, result);
}

HResult DispatchTable::SetProperty(const Member& member, std::span<const Variant> args) const {
    std::vector<Variant> converted;
    HResult hr = ConvertArguments(args, member.params, &converted);
    if (!Succeeded(hr)) {
        return hr;
    }
    // Index 0 exists because the conversion accepted exactly as many values as params holds, which
    // is one for a property.
    member.set(converted[0]);
    return kOk;
}

HResult DispatchTable::GetIdOfName(std::string_view name, DispId* id) {
    if (!id) {
        return kInvalidPointer;
    }
    // The map is keyed by DISPID, so a name needs a scan. Add keeps names unique regardless of
    // case, so at most one member matches.
    for (const auto& [member_id, member] : members_) {
        if (EqualsIgnoringAsciiCase(member.name, name)) {
            *id = member_id;
            return kOk;
        }
    }
    return kUnknownName;
}

}  // namespace platform::com
